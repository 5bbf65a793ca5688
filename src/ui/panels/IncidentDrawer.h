#pragma once

#include "engine/SyncTask.h"

#include <QFrame>

class QPushButton;
class QStackedWidget;

namespace corvane {

class CopyableRowsView;
class IncidentListModel;

// "Registro de Alertas": the panel over the right edge that lists the
// conflicts and locked files, one card per incident drawn by a delegate (a
// model and a view, so tens of thousands of incidents cost only the cards in
// view). The two close controls ask the screen to close it; the screen owns
// the open flag.
class IncidentDrawer : public QFrame {
    Q_OBJECT
public:
    explicit IncidentDrawer(QWidget* parent = nullptr);

    // While open the list is followed by inserting the rows of new incidents.
    void showIncidents(const QList<SyncTaskPtr>& incidents);

    IncidentListModel* incidentModel() const { return m_model; }
    CopyableRowsView* incidentView() const;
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
    CopyableRowsView* m_view;
    IncidentListModel* m_model;
};

}  // namespace corvane
