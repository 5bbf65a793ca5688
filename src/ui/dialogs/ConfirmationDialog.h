#pragma once

#include "ui/dialogs/Confirmation.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

// Asks a Confirmation. "Cancelar" is the button that has the focus and
// Escape cancels too, so only a deliberate press on the other button goes ahead.
class ConfirmationDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConfirmationDialog(const Confirmation& question, QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The text as shown (paths may break at their separators).
    QString shownText() const;

private:
    QLabel* m_text;
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};

// Opens the question window-modal over `parent` (application-modal without
// one) and returns at once; `onConfirmed` runs only when the person goes
// ahead, never on cancel or close. The dialog deletes itself when closed.
ConfirmationDialog* askToConfirm(QWidget* parent, const Confirmation& question, std::function<void()> onConfirmed);

}  // namespace corvane
