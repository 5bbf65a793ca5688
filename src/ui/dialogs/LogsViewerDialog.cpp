/*
 * Shows the report log in a dialog whose body is a stack of two pages, a spinner and the text
 * view. The constructor builds both and starts a read on a worker thread; the result comes back to
 * the UI thread, fills the view and starts the scroll to the end. Emptying the log takes the same
 * route once confirmed. The two can overlap, so they share m_generation, which tells a finished
 * read whether a clear has overtaken it.
 */
#include "ui/dialogs/LogsViewerDialog.h"

#include "engine/SyncLogger.h"
#include "ui/dialogs/ConfirmationDialog.h"
#include "ui/dialogs/DialogIcons.h"
#include "ui/dialogs/DialogStyle.h"
#include "ui/dialogs/ReportLogFile.h"
#include "ui/dialogs/TerminalTextView.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/SpinnerRing.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

// Stands for both a log file that does not exist and one just emptied here, so the two look the
// same.
const QString noRecords = QStringLiteral("No hay registros de sincronización disponibles aún.");

}  // namespace

LogsViewerDialog::LogsViewerDialog(QWidget* parent) : LogsViewerDialog(SyncLogger::reportLogPath(), parent) {}

LogsViewerDialog::LogsViewerDialog(const QString& logPath, QWidget* parent) : QDialog(parent), m_path(logPath)
{
    setWindowTitle(QStringLiteral("Registro de Respaldos"));
    dialogStyle::applyTo(this);

    auto* icon = new QLabel;
    icon->setPixmap(dialogIconPixmap(DialogIcon::receipt, QColor(theme::primary), 22));
    auto* title = new QLabel(QStringLiteral("Registro de Respaldos"));
    title->setFont(dialogStyle::titleFont(18));
    auto* clear = iconButton(DialogIcon::deleteBin, QColor(theme::error), QStringLiteral("clearButton"));
    clear->setToolTip(QStringLiteral("Limpiar Logs"));
    clear->setAccessibleName(QStringLiteral("Limpiar Logs"));
    auto* close = iconButton(DialogIcon::close, QColor(dialogStyle::muted), QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Cerrar"));
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(clear);
    header->addWidget(close);

    auto* spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new SpinnerRing(QColor::fromRgba(theme::primary), 40), 0, Qt::AlignCenter);
    m_view = new TerminalTextView;
    m_view->setObjectName(QStringLiteral("logText"));
    m_body = new QStackedWidget;
    // A QStackedWidget shows the first page added to it, so the spinner is visible until a result
    // switches to m_view.
    m_body->addWidget(spinnerPage);
    m_body->addWidget(m_view);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);
    setFixedSize(820, 600);

    connect(clear, &QToolButton::clicked, this, &LogsViewerDialog::askToClear);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    // Comes last because the handler of the finished read uses m_view and m_body.
    _loadLogs();
}

Confirmation LogsViewerDialog::clearQuestion()
{
    return {.title = QStringLiteral("¿Vaciar el registro de respaldos?"),
            .text = QStringLiteral("Se borrarán los informes de todas las sincronizaciones anteriores. "
                                   "Esta acción no se puede deshacer."),
            .confirmLabel = QStringLiteral("Vaciar registro")};
}

QString LogsViewerDialog::logContent() const
{
    return m_view->text();
}

bool LogsViewerDialog::isScrolling() const
{
    // The animation deletes itself when it stops, which resets this QPointer; a null m_scroll
    // therefore means no scroll is running.
    return m_scroll && m_scroll->state() == QAbstractAnimation::Running;
}

void LogsViewerDialog::_loadLogs()
{
    using reportLogFile::Reading;
    // A read started at generation 0 that ends after a clear has raised it to 1 is dropped, and
    // `loaded` is not emitted. Showing it would bring back text the file no longer holds.
    const int generation = m_generation;
    auto* watcher = new QFutureWatcher<Reading>(this);
    // Connected before setFuture, so that a read that ends at once is not missed.
    connect(watcher, &QFutureWatcher<Reading>::finished, this, [this, watcher, generation] {
        // The watcher is the sender of the signal being handled, so it is freed later, from the
        // event loop; result() below can still be called.
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        Reading reading = watcher->result();
        _isLoading = false;
        switch (reading.kind) {
        case Reading::Kind::text:
            m_view->setContent(std::move(reading.utf8), std::move(reading.lineStarts), reading.longestLine);
            m_body->setCurrentWidget(m_view);
            Q_EMIT loaded();
            // After the text has been drawn once, glide to the newest report.
            QTimer::singleShot(0, this, &LogsViewerDialog::_scrollToEnd);
            return;
        case Reading::Kind::missing:
            _showText(noRecords);
            break;
        case Reading::Kind::error:
            _showText(QStringLiteral("Error al cargar los logs: ") + reading.error);
            break;
        }
        Q_EMIT loaded();
    });
    // The worker gets its own copy of the path and touches no member, so the dialog may be
    // destroyed while the read runs: the watcher goes with it and the result reaches no one.
    watcher->setFuture(QtConcurrent::run([path = m_path] { return reportLogFile::read(path); }));
}

void LogsViewerDialog::_showText(const QString& text)
{
    m_view->setPlainText(text);
    m_body->setCurrentWidget(m_view);
}

void LogsViewerDialog::_scrollToEnd()
{
    QScrollBar* bar = m_view->verticalScrollBar();
    // A text that fits the view, or one already at its end, needs no animation.
    if (bar->maximum() == bar->value())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    m_scroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LogsViewerDialog::askToClear()
{
    // The history is gone for good once emptied: one stray click on the bin
    // must not do it.
    askToConfirm(this, clearQuestion(), [alive = QPointer<LogsViewerDialog>(this)] {
                     // The answer is handled through a QPointer, so a confirmation that outlives
                     // this dialog does nothing.
                     if (alive)
                         alive->_clearLogs();
                 });
}

void LogsViewerDialog::_clearLogs()
{
    using reportLogFile::Clearing;
    auto* watcher = new QFutureWatcher<Clearing>(this);
    connect(watcher, &QFutureWatcher<Clearing>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // With `missing` or `failed` the shown text and the generation stay as they are, so a read
        // still under way is shown when it ends.
        if (watcher->result() == Clearing::cleared) {
            ++m_generation;
            _isLoading = false;
            // A scroll still running would go on moving the bar after the text has been replaced.
            if (m_scroll)
                m_scroll->stop();
            _showText(noRecords);
        }
        Q_EMIT clearFinished();
    });
    watcher->setFuture(QtConcurrent::run([path = m_path] { return reportLogFile::clear(path); }));
}

}  // namespace corvane
