#pragma once

#include "ui/dashboard/FrameTexts.h"

#include <QWidget>

class QAction;
class QMenu;
class QPushButton;

namespace corvane {

class FolderCard;

// "Carpeta A", the direction control and "Carpeta B" side by side. The
// control opens a menu of the three directions, the present one checked;
// a choice is only a request: the screen asks first when it exchanges the
// folders.
class FolderPanels : public QWidget {
    Q_OBJECT
public:
    explicit FolderPanels(QWidget* parent = nullptr);

    void showJob(const SyncJob& job, bool running);

    FolderCard* cardA() const { return m_a; }
    FolderCard* cardB() const { return m_b; }
    QPushButton* directionButton() const { return m_direction; }
    QString directionIcon() const { return m_iconName; }
    QMenu* directionMenu() const { return m_directionMenu; }
    QAction* directionAction(dashboard::DirectionChoice choice) const;

Q_SIGNALS:
    void directionChosen(corvane::dashboard::DirectionChoice choice);
    void browseRequested(corvane::dashboard::FolderCardSide side);

private:
    FolderCard* m_a;
    FolderCard* m_b;
    QPushButton* m_direction;
    QMenu* m_directionMenu;
    dashboard::DirectionChoice m_shownChoice = dashboard::DirectionChoice::aToB;
    QString m_iconName;
};

}  // namespace corvane
