#pragma once

#include "ui/dashboard/FrameTexts.h"

#include <QFrame>

class QLabel;
class QPushButton;

namespace corvane {

class ElidedLabel;

// "Carpeta A" or "Carpeta B": the folder the card shows, its status line and
// the button that opens the folder picker.
class FolderCard : public QFrame {
    Q_OBJECT
public:
    explicit FolderCard(dashboard::FolderCardSide side, QWidget* parent = nullptr);

    void showJob(const SyncJob& job, bool running);

    dashboard::FolderCardSide side() const { return m_side; }
    QString path() const;
    QString statusLine() const;
    QPushButton* browseButton() const { return m_browse; }

Q_SIGNALS:
    void browseRequested(corvane::dashboard::FolderCardSide side);

private:
    dashboard::FolderCardSide m_side;
    QPushButton* m_browse;
    ElidedLabel* m_path;
    QLabel* m_status;
};

}  // namespace corvane
