#pragma once

#include "ui/dashboard/FrameTexts.h"

#include <QWidget>

class QPushButton;

namespace corvane {

class FolderCard;

// "Carpeta A", the direction control and "Carpeta B" side by side.
class FolderPanels : public QWidget {
    Q_OBJECT
public:
    explicit FolderPanels(QWidget* parent = nullptr);

    void showJob(const SyncJob& job, bool running);

    FolderCard* cardA() const { return m_a; }
    FolderCard* cardB() const { return m_b; }
    QPushButton* directionButton() const { return m_direction; }
    QString directionIcon() const { return m_iconName; }

Q_SIGNALS:
    void directionPressed();
    void browseRequested(corvane::dashboard::FolderCardSide side);

private:
    FolderCard* m_a;
    FolderCard* m_b;
    QPushButton* m_direction;
    QString m_iconName;
};

}  // namespace corvane
