#pragma once

#include "engine/SyncTask.h"

#include <QFrame>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class IncidentCard;

// "Registro de Alertas": the panel over the right edge that lists the
// conflicts and locked files. The two close controls ask the screen to close
// it; the screen owns the open flag.
class IncidentDrawer : public QFrame {
    Q_OBJECT
public:
    explicit IncidentDrawer(QWidget* parent = nullptr);

    // While open the list is followed by adding the cards of new incidents;
    // `rebuild` makes every card again (the drawer is opened: a task's
    // message may have been written since its card was made).
    void showIncidents(const QList<SyncTaskPtr>& incidents, bool rebuild = false);

    QList<IncidentCard*> cards() const { return m_cards; }
    bool showsAllClear() const;
    QPushButton* closeIconButton() const { return m_closeIcon; }
    QPushButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

private:
    QPushButton* m_closeIcon;
    QPushButton* m_close;
    QStackedWidget* m_body;
    QWidget* m_allClear;
    QWidget* m_listPage;
    QVBoxLayout* m_list;
    QList<SyncTaskPtr> m_shown;
    QList<IncidentCard*> m_cards;
};

}  // namespace corvane
