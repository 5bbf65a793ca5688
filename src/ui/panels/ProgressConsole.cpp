/*
 * Shows the state of a run as a status row, a progress bar and a log. Everything passes through
 * showState, which the constructor also calls once with a default state. It derives each text from
 * the given state and mostly touches a widget only when its content differs, because it is called
 * often during a run. The query methods read back from the widgets themselves, so they report what
 * is displayed.
 */
#include "ui/panels/ProgressConsole.h"

#include "state/TransferTexts.h"
#include "ui/panels/ConsoleLineView.h"
#include "ui/panels/ConsoleLogModel.h"
#include "ui/panels/PanelTexts.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/ProgressStrip.h"
#include "ui/widgets/SpinnerRing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

ProgressConsole::ProgressConsole(QWidget* parent)
    : QFrame(parent),
      m_spinner(new SpinnerRing(QColor::fromRgba(theme::primary), 14)),
      m_terminalIcon(new QLabel),
      m_status(new ElidedLabel),
      m_transfer(new QLabel),
      m_progress(new QLabel),
      m_bar(new ProgressStrip),
      m_body(new QStackedWidget),
      m_empty(new QLabel(QStringLiteral("Sin actividad reciente en esta sesión."))),
      m_view(new ConsoleLineView),
      m_model(new ConsoleLogModel(this))
{
    setObjectName(QStringLiteral("progressConsole"));
    m_terminalIcon->setPixmap(icons::pixmap(QStringLiteral("terminal"), QColor::fromRgba(theme::neutral), 16));
    // Spinner and terminal icon trade places, so one must start hidden; showState later flips them
    // as a pair.
    m_spinner->hide();
    m_status->setObjectName(QStringLiteral("consoleStatus"));
    m_transfer->setObjectName(QStringLiteral("consoleTransfer"));
    m_transfer->hide();
    m_progress->setObjectName(QStringLiteral("consoleProgress"));
    m_empty->setObjectName(QStringLiteral("consoleEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);

    m_view->setModel(m_model);

    m_body->addWidget(m_empty);
    m_body->addWidget(m_view);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(m_spinner);
    statusRow->addWidget(m_terminalIcon);
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_transfer);
    statusRow->addWidget(m_progress);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 8);
    column->setSpacing(8);
    column->addLayout(statusRow);
    column->addWidget(m_bar);
    column->addWidget(m_body, 1);

    // Must stay last, since showState uses the widgets, the model and the stack's pages set up
    // above.
    showState(SyncAppState{});
}

void ProgressConsole::showState(const SyncAppState& state)
{
    const bool busy = state.isAnalyzing || state.isSyncing;
    // isVisibleTo(this) ignores whether the console itself is on screen. isVisible() would be
    // false in a window not yet shown and would misreport the spinner.
    if (m_spinner->isVisibleTo(this) != busy) {
        m_spinner->setVisible(busy);
        m_terminalIcon->setVisible(!busy);
    }
    m_status->setText(panels::consoleStatusText(state));
    // m_paused starts false, just like the default state, so comparing it alone would skip the
    // first colouring. The "styled" property forces that first pass; afterwards the palette and
    // bar colour change only when pause does.
    if (m_paused != state.isPaused || !m_status->property("styled").toBool()) {
        m_paused = state.isPaused;
        const QColor colour = QColor::fromRgba(m_paused ? theme::warning : theme::primary);
        QPalette palette = m_status->palette();
        palette.setColor(QPalette::WindowText, colour);
        m_status->setPalette(palette);
        m_status->setProperty("styled", true);
        m_bar->setFillColour(colour);
    }
    // The state changes at most once a frame during a run; the text only
    // when a figure it shows does (the time left at most twice a second).
    const QString transfer = state.isSyncing ? TransferTexts::transfer(state.byteProgress, state.isPaused) : QString();
    // The label starts empty and hidden, and visibility changes only along with the text, so an
    // empty text always means a hidden label.
    if (m_transfer->text() != transfer) {
        m_transfer->setText(transfer);
        m_transfer->setVisible(!transfer.isEmpty());
    }
    const QString progress = panels::progressText(state.globalProgress);
    if (m_progress->text() != progress)
        m_progress->setText(progress);
    // globalProgress is a percentage and the strip takes a fraction: 42 becomes 0.42.
    m_bar->setFraction(state.globalProgress / 100.0);

    // The model gets the log before the page is chosen, so the view already has its lines when it
    // appears.
    m_model->setLog(state.consoleLogs);
    QWidget* body = state.consoleLogs.isEmpty() ? static_cast<QWidget*>(m_empty) : m_view;
    if (m_body->currentWidget() != body)
        m_body->setCurrentWidget(body);
}

ConsoleLineView* ProgressConsole::lineView() const
{
    return m_view;
}

QString ProgressConsole::statusText() const
{
    return m_status->text();
}

QString ProgressConsole::progressText() const
{
    return m_progress->text();
}

QString ProgressConsole::transferText() const
{
    return m_transfer->text();
}

bool ProgressConsole::showsEmptyText() const
{
    return m_body->currentWidget() == m_empty;
}

bool ProgressConsole::showsSpinner() const
{
    return m_spinner->isVisibleTo(this);
}

}  // namespace corvane
