#pragma once

#include "state/SyncAppState.h"

#include <QFrame>

class QLabel;
class QStackedWidget;

namespace corvane {

class ConsoleLineView;
class ConsoleLogModel;
class ElidedLabel;
class ProgressStrip;
class SpinnerRing;

// The strip at the bottom of the window: status row, progress bar and the
// console lines (a model and a view, so a log of hundreds of thousands of
// lines costs only the rows on screen; see ConsoleLineView).
class ProgressConsole : public QFrame {
    Q_OBJECT
public:
    explicit ProgressConsole(QWidget* parent = nullptr);

    void showState(const SyncAppState& state);

    // What tests and the benchmark look at.
    QString statusText() const;
    QString progressText() const;
    // "1,2 GiB de 3,4 GiB - quedan ~2 min" while a sync copies; empty otherwise.
    QString transferText() const;
    ConsoleLineView* lineView() const;
    ConsoleLogModel* lineModel() const { return m_model; }
    bool showsEmptyText() const;
    bool showsSpinner() const;

private:
    SpinnerRing* m_spinner;
    QLabel* m_terminalIcon;
    ElidedLabel* m_status;
    QLabel* m_transfer;
    QLabel* m_progress;
    ProgressStrip* m_bar;
    QStackedWidget* m_body;
    QLabel* m_empty;
    ConsoleLineView* m_view;
    ConsoleLogModel* m_model;
    bool m_paused = false;
};

}  // namespace corvane
