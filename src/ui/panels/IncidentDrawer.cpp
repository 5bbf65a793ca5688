/*
 * Builds the alert panel: a title row, an introduction, a body with two pages and a close button.
 * The body shows either the "all clear" page or the list of cards, and showIncidents picks the
 * page after handing the list to the model. Cards are drawn by the delegate from the model's
 * roles, so no widget is made per incident. Both close buttons only emit closeRequested; the
 * drawer never hides itself.
 */
#include "ui/panels/IncidentDrawer.h"

#include "ui/panels/IncidentCardDelegate.h"
#include "ui/panels/IncidentListModel.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ButtonLook.h"
#include "ui/widgets/CopyableRowsView.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

// The widgets are created without a parent and get one when a layout or the stack takes them in.
// The model is given this drawer as parent because a view does not own its model.
IncidentDrawer::IncidentDrawer(QWidget* parent)
    : QFrame(parent),
      m_closeIcon(new QPushButton),
      m_close(new QPushButton(QStringLiteral("Cerrar"))),
      m_body(new QStackedWidget),
      m_allClear(new QWidget),
      m_view(new CopyableRowsView(IncidentListModel::CopyTextRole, QStringLiteral("Copiar incidencia"))),
      m_model(new IncidentListModel(this))
{
    setObjectName(QStringLiteral("incidentDrawer"));
    auto* title = new QLabel(QStringLiteral("Registro de Alertas"));
    title->setObjectName(QStringLiteral("drawerTitle"));
    m_closeIcon->setObjectName(QStringLiteral("iconButton"));
    m_closeIcon->setIcon(icons::icon(QStringLiteral("close"), QColor::fromRgba(theme::onSurface), 18));
    m_closeIcon->setCursor(Qt::PointingHandCursor);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title, 1);
    titleRow->addWidget(m_closeIcon);

    auto* intro = new QLabel(QStringLiteral("Se detectaron los siguientes archivos bloqueados, ocupados o en colisión "
                                            "independiente de marcas de tiempo:"));
    intro->setObjectName(QStringLiteral("drawerIntro"));
    intro->setWordWrap(true);

    auto* check = new QLabel;
    check->setPixmap(icons::pixmap(QStringLiteral("check-circle"), QColor::fromRgba(theme::success), 56));
    check->setAlignment(Qt::AlignCenter);
    auto* clearTitle = new QLabel(QStringLiteral("¡Todo despejado!"));
    clearTitle->setObjectName(QStringLiteral("allClearTitle"));
    clearTitle->setAlignment(Qt::AlignCenter);
    auto* clearText = new QLabel(QStringLiteral("No hay colisiones ni incidencias activas."));
    clearText->setObjectName(QStringLiteral("mutedText"));
    clearText->setAlignment(Qt::AlignCenter);
    clearText->setWordWrap(true);
    // Giving the page to the constructor installs the layout on it; the stretches at both ends
    // keep the message vertically centred.
    auto* clearColumn = new QVBoxLayout(m_allClear);
    clearColumn->addStretch();
    clearColumn->addWidget(check);
    clearColumn->addWidget(clearTitle);
    clearColumn->addWidget(clearText);
    clearColumn->addStretch();

    // Like the console: rows of one height, only the cards in view drawn;
    // incidents are selected and copied ("Copiar incidencia", "Copiar todo").
    m_view->setObjectName(QStringLiteral("incidentList"));
    m_view->setModel(m_model);
    // setItemDelegate does not take ownership, so the view is also passed as the delegate's
    // parent. The delegate copies the drawer's font as it is now; a later font change does not
    // reach the cards.
    m_view->setItemDelegate(new IncidentCardDelegate(font(), m_view));
    m_view->setFrameShape(QFrame::NoFrame);

    // The first page added to a QStackedWidget becomes current, so the drawer reports all clear
    // until showIncidents brings something.
    m_body->addWidget(m_allClear);
    m_body->addWidget(m_view);

    buttons::setOutlined(m_close, theme::primary);
    m_close->setCursor(Qt::PointingHandCursor);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);
    column->addLayout(titleRow);
    column->addWidget(intro);
    column->addWidget(m_body, 1);
    column->addWidget(m_close);

    connect(m_closeIcon, &QPushButton::clicked, this, &IncidentDrawer::closeRequested);
    connect(m_close, &QPushButton::clicked, this, &IncidentDrawer::closeRequested);
}

void IncidentDrawer::showIncidents(const QList<SyncTaskPtr>& incidents)
{
    m_model->setIncidents(incidents);
    // The cast gives both branches of the conditional the common type QWidget*.
    QWidget* page = incidents.isEmpty() ? m_allClear : static_cast<QWidget*>(m_view);
    if (m_body->currentWidget() != page)
        m_body->setCurrentWidget(page);
}

bool IncidentDrawer::showsAllClear() const
{
    return m_body->currentWidget() == m_allClear;
}

CopyableRowsView* IncidentDrawer::incidentView() const
{
    return m_view;
}

}  // namespace corvane
