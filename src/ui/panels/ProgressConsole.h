#pragma once

#include "state/SyncAppState.h"

#include <QFrame>

class QLabel;
class QTreeView;
class QAbstractItemView;
class QStackedWidget;

namespace corvane {

class ConsoleLogModel;
class ElidedLabel;
class ProgressStrip;
class SpinnerRing;

// The strip at the bottom of the window: status row, progress bar and the
// console lines (a model and a view, so a log of hundreds of thousands of
// lines costs only the rows on screen).
//
// The lines are shown by a flat tree view with uniform row heights: unlike a
// list view, which lays out every row again after each insertion, it finds
// the rows to paint by division and takes new rows with one array move, so a
// line added to a console of 200,000 costs about what it costs to a short one.
class ProgressConsole : public QFrame {
    Q_OBJECT
public:
    explicit ProgressConsole(QWidget* parent = nullptr);

    void showState(const SyncAppState& state);

    // What tests and the benchmark look at.
    QString statusText() const;
    QString progressText() const;
    QAbstractItemView* lineView() const;
    ConsoleLogModel* lineModel() const { return m_model; }
    bool showsEmptyText() const;
    bool showsSpinner() const;

private:
    SpinnerRing* m_spinner;
    QLabel* m_terminalIcon;
    ElidedLabel* m_status;
    QLabel* m_progress;
    ProgressStrip* m_bar;
    QStackedWidget* m_body;
    QLabel* m_empty;
    QTreeView* m_view;
    ConsoleLogModel* m_model;
    bool m_paused = false;
};

}  // namespace corvane
