#pragma once

#include <QDialog>
#include <QTime>

#include <optional>

class QTimeEdit;

namespace corvane {

// A small time picker in the dark scheme: one 24-hour hour and minute field,
// "Cancelar" and "Aceptar".
class TimePickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit TimePickerDialog(QTime initial, QWidget* parent = nullptr);

    QTime time() const;
    QTimeEdit* editor() const { return m_editor; }

    // Asks for a time preset to `initial`; nothing when the person cancels.
    static std::optional<QTime> pick(QWidget* parent, QTime initial);

private:
    QTimeEdit* m_editor;
};

}  // namespace corvane
