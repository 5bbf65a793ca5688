#pragma once

#include <QWidget>

namespace corvane {

// What the main area shows without a selected job.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);
};

}  // namespace corvane
