#include "ui/panels/IncidentDrawer.h"

#include "ui/panels/IncidentCard.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ButtonLook.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

IncidentDrawer::IncidentDrawer(QWidget* parent)
    : QFrame(parent),
      m_closeIcon(new QPushButton),
      m_close(new QPushButton(QStringLiteral("Cerrar"))),
      m_body(new QStackedWidget),
      m_allClear(new QWidget),
      m_listPage(new QWidget),
      m_list(new QVBoxLayout)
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
    auto* clearColumn = new QVBoxLayout(m_allClear);
    clearColumn->addStretch();
    clearColumn->addWidget(check);
    clearColumn->addWidget(clearTitle);
    clearColumn->addWidget(clearText);
    clearColumn->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listHolder = new QWidget;
    listHolder->setObjectName(QStringLiteral("transparent"));
    auto* listColumn = new QVBoxLayout(listHolder);
    listColumn->setContentsMargins(0, 0, 4, 0);
    listColumn->setSpacing(8);
    listColumn->addLayout(m_list);
    listColumn->addStretch();
    m_list->setSpacing(8);
    scroll->setWidget(listHolder);
    auto* pageColumn = new QVBoxLayout(m_listPage);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->addWidget(scroll);

    m_body->addWidget(m_allClear);
    m_body->addWidget(m_listPage);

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

void IncidentDrawer::showIncidents(const QList<SyncTaskPtr>& incidents, bool rebuild)
{
    // During a run the list only grows (every event hands over a copy of it):
    // add the new cards and keep the rest.
    const bool grows = !rebuild && incidents.size() >= m_shown.size()
        && (m_shown.isEmpty() || (incidents.first() == m_shown.first() && incidents[m_shown.size() - 1] == m_shown.last()));
    if (!grows) {
        for (IncidentCard* card : std::as_const(m_cards))
            delete card;
        m_cards.clear();
        m_shown.clear();
    }
    for (qsizetype i = m_shown.size(); i < incidents.size(); ++i) {
        auto* card = new IncidentCard(*incidents[i]);
        m_list->addWidget(card);
        m_cards.append(card);
    }
    m_shown = incidents;
    m_body->setCurrentWidget(incidents.isEmpty() ? m_allClear : m_listPage);
}

bool IncidentDrawer::showsAllClear() const
{
    return m_body->currentWidget() == m_allClear;
}

}  // namespace corvane
