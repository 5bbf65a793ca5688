#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace corvane {

// The notice for a store that failed: a window-modal box the person has to
// acknowledge, with the whole text selectable. Opened without waiting (the
// event loop goes on: runs, triggers, tests); deletes itself when closed.
QMessageBox* showStoreFailureNotice(QWidget* parent, const QString& text);

}  // namespace corvane
