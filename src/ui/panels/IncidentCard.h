#pragma once

#include "engine/SyncTask.h"

#include <QFrame>

namespace corvane {

// One conflict or locked file in the incident drawer: name, source path and
// the reason, outlined in red.
class IncidentCard : public QFrame {
    Q_OBJECT
public:
    explicit IncidentCard(const SyncTask& task, QWidget* parent = nullptr);

    QString fileName() const { return m_fileName; }
    QString reason() const { return m_reason; }

private:
    QString m_fileName;
    QString m_reason;
};

}  // namespace corvane
