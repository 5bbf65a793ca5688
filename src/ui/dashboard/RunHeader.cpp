/*
 * Shows the selected job's heading and the buttons that control a run, in two groups that stand
 * side by side or stacked. showState sets texts, visibility and enabling from the app state, then
 * calls arrange, since the groups' widths may have changed. Button clicks only emit signals; the
 * look changes when the next state arrives. m_paused links the two, deciding what a click on the
 * pause button asks for.
 */
#include "ui/dashboard/RunHeader.h"

#include "ui/dashboard/AlertsButton.h"
#include "ui/dashboard/FrameTexts.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ButtonLook.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/SpinnerRing.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

// m_run has to be built before m_runSpinner, which takes it as parent; members are built in the
// header's order.
RunHeader::RunHeader(QWidget* parent)
    : QFrame(parent),
      m_left(new QWidget),
      m_right(new QWidget),
      m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      m_title(new ElidedLabel),
      m_subtitle(new QLabel),
      m_alerts(new AlertsButton),
      m_pauseResume(new QPushButton),
      m_cancel(new QPushButton(icons::icon(QStringLiteral("stop"), QColor::fromRgba(theme::onError), 16),
                               QStringLiteral("Cancelar"))),
      m_run(new QPushButton),
      m_runSpinner(new SpinnerRing(QColor::fromRgba(theme::onPrimary), 16, m_run))
{
    setObjectName(QStringLiteral("runHeader"));
    m_title->setObjectName(QStringLiteral("jobTitle"));
    // The title takes the room its name needs and gives way to the window:
    // a long name is cut, whole in the tooltip.
    m_title->setHintsTextWidth(true);
    m_title->setTooltipFollowsText(true);
    m_subtitle->setObjectName(QStringLiteral("jobSubtitle"));
    auto* leftRow = new QHBoxLayout(m_left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(14);
    leftRow->addWidget(m_title, 0, Qt::AlignBaseline);
    leftRow->addWidget(m_subtitle, 0, Qt::AlignBaseline);

    for (QPushButton* b : {m_pauseResume, m_cancel, m_run}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setIconSize(QSize(16, 16));
    }
    buttons::setFilled(m_cancel, theme::error, theme::onError);
    buttons::setFilled(m_run, theme::primary, theme::onPrimary);
    m_runSpinner->hide();

    auto* rightRow = new QHBoxLayout(m_right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(10);
    rightRow->addWidget(m_alerts, 0, Qt::AlignBottom);
    rightRow->addWidget(m_pauseResume, 0, Qt::AlignBottom);
    rightRow->addWidget(m_cancel, 0, Qt::AlignBottom);
    rightRow->addWidget(m_run, 0, Qt::AlignBottom);

    // Maximum lets a group shrink but not grow past its hint; the stretch between them takes the
    // spare width.
    m_left->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_right->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(12);
    m_layout->addWidget(m_left);
    m_layout->addStretch(1);
    m_layout->addWidget(m_right);

    connect(m_alerts, &AlertsButton::clicked, this, &RunHeader::alertsToggled);
    connect(m_run, &QPushButton::clicked, this, &RunHeader::runRequested);
    connect(m_cancel, &QPushButton::clicked, this, &RunHeader::cancelRequested);
    // One button serves both requests; m_paused is read at the click, so it follows the state last
    // shown.
    connect(m_pauseResume, &QPushButton::clicked, this, [this] {
        if (m_paused)
            Q_EMIT resumeRequested();
        else
            Q_EMIT pauseRequested();
    });
    // Puts the header in a defined state before a real one comes; it uses the widgets built above,
    // so it stays last.
    showState(SyncAppState{}, SyncJob{});
}

void RunHeader::showState(const SyncAppState& state, const SyncJob& job)
{
    if (m_title->text() != job.name())
        m_title->setText(job.name());
    const QString subtitle = dashboard::headerSubtitle(job);
    if (m_subtitle->text() != subtitle)
        m_subtitle->setText(subtitle);
    m_alerts->showIncidentCount(int(state.incidents.size()));

    m_pauseResume->setVisible(state.isSyncing);
    m_cancel->setVisible(state.isSyncing);
    m_run->setVisible(!state.isSyncing);
    if (state.isSyncing) {
        // m_paused starts false, so a first run that is not paused would look unchanged; the empty
        // text forces the button to be filled in that once.
        if (m_paused != state.isPaused || m_pauseResume->text().isEmpty()) {
            m_paused = state.isPaused;
            if (m_paused) {
                m_pauseResume->setText(QStringLiteral("Reanudar"));
                m_pauseResume->setIcon(icons::icon(QStringLiteral("play"), QColor::fromRgba(theme::onPrimary), 16));
                buttons::setFilled(m_pauseResume, theme::primary, theme::onPrimary);
            } else {
                m_pauseResume->setText(QStringLiteral("Pausar"));
                m_pauseResume->setIcon(icons::icon(QStringLiteral("pause"), QColor::fromRgba(theme::onPrimary), 16));
                buttons::setFilled(m_pauseResume, theme::warning, theme::onPrimary);
            }
        }
    }
    // Busy also covers the sync, when the run button is hidden, so its text and blank icon carry
    // over from the analysis and change back only when both have ended.
    const bool busy = state.isAnalyzing || state.isSyncing;
    const QString runText = busy ? QStringLiteral("Analizando...") : QStringLiteral("Analizar y Sincronizar");
    if (m_run->text() != runText) {
        m_run->setText(runText);
        if (busy) {
            // A blank icon keeps the room where the ring spins.
            QPixmap blank(16, 16);
            blank.fill(Qt::transparent);
            m_run->setIcon(QIcon(blank));
        } else {
            m_run->setIcon(icons::icon(QStringLiteral("bolt"), QColor::fromRgba(theme::onPrimary), 16));
        }
    }
    m_run->setEnabled(!busy);
    m_runSpinner->setVisible(busy && !state.isSyncing);
    // isVisibleTo asks whether the ring would show if the button did, so it is placed even before
    // the window appears. A ring 16 high in a button 36 high goes to y = 10.
    if (m_runSpinner->isVisibleTo(m_run))
        m_runSpinner->move(16, (m_run->height() - m_runSpinner->height()) / 2);
    arrange();
}

QString RunHeader::title() const
{
    return m_title->text();
}

QString RunHeader::subtitle() const
{
    return m_subtitle->text();
}

bool RunHeader::showsRunSpinner() const
{
    return m_runSpinner->isVisibleTo(m_run);
}

void RunHeader::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    arrange();
    // A resize can change the button's height, and the ring is not in a layout, so it is centred
    // again.
    if (m_runSpinner->isVisibleTo(m_run))
        m_runSpinner->move(16, (m_run->height() - m_runSpinner->height()) / 2);
}

void RunHeader::arrange()
{
    // Too narrow for both groups side by side: the controls go below the title.
    const int needed = m_left->sizeHint().width() + m_right->sizeHint().width() + m_layout->spacing() * 2;
    // With hints of 300 and 250 and a spacing of 12, needed is 574: at that width the groups share
    // a row, at 573 they stack.
    const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

}  // namespace corvane
