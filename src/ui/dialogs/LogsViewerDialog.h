#pragma once

#include "ui/dialogs/Confirmation.h"

#include <QDialog>
#include <QPointer>

class QPropertyAnimation;
class QStackedWidget;

namespace corvane {

class TerminalTextView;

// Shows the whole report log like a terminal and lets the person empty it,
// after a confirmation.
// The file is read once, off the UI thread, when the dialog opens; the view
// then glides to the newest report.
class LogsViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogsViewerDialog(QWidget* parent = nullptr);
    // For tests and benchmarks: the dialog on another report log.
    LogsViewerDialog(const QString& logPath, QWidget* parent);

    // What the bin asks before it empties the log.
    static Confirmation clearQuestion();

    bool isLoading() const { return _isLoading; }
    // The text in the body (decoded on each call).
    QString logContent() const;
    TerminalTextView* view() const { return m_view; }
    // True while the scroll to the newest report is under way.
    bool isScrolling() const;

Q_SIGNALS:
    // The file has been read and shown (before the scroll to its end).
    void loaded();
    // "Limpiar Logs", once confirmed, has finished, whatever it found.
    void clearFinished();

private:
    void _loadLogs();
    void askToClear();
    void _clearLogs();
    void _showText(const QString& text);
    void _scrollToEnd();

    QString m_path;
    bool _isLoading = true;
    // A clear that finishes first makes a later-arriving read stale.
    int m_generation = 0;
    QStackedWidget* m_body;
    TerminalTextView* m_view;
    QPointer<QPropertyAnimation> m_scroll;
};

}  // namespace corvane
