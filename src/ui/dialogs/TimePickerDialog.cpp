/*
 * Builds a dialog around one QTimeEdit and hands back the chosen time. pick runs the whole
 * exchange: it creates the dialog, blocks in exec, reads the time and deletes the dialog. The
 * buttons only end exec through accept and reject; the value stays in the editor until pick reads
 * it.
 */
#include "ui/dialogs/TimePickerDialog.h"

#include "ui/dialogs/DialogStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace corvane {

TimePickerDialog::TimePickerDialog(QTime initial, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Seleccionar hora"));
    dialogStyle::applyTo(this);
    // setStyleSheet replaces the whole sheet, so these rules are appended to the present one and
    // applyTo has to run before.
    setStyleSheet(styleSheet() + QStringLiteral(R"(
QTimeEdit {
    background: #141726; color: #FFFFFF; border: 1px solid #2E3350; border-radius: 8px;
    padding: 6px 10px; selection-background-color: #00E5FF; selection-color: #000000;
}
QTimeEdit:focus { border: 1px solid #00E5FF; }
QTimeEdit::up-button, QTimeEdit::down-button { width: 22px; border: none; background: transparent; }
QTimeEdit::up-arrow { image: url(%1); width: 14px; height: 14px; }
QTimeEdit::down-arrow { image: url(%2); width: 14px; height: 14px; }
)").arg(dialogStyle::arrowImage(true), dialogStyle::arrowImage(false)));

    auto* title = new QLabel(QStringLiteral("Seleccionar hora"));
    title->setFont(dialogStyle::titleFont(16));

    m_editor = new QTimeEdit(initial);
    m_editor->setObjectName(QStringLiteral("timeEditor"));
    m_editor->setDisplayFormat(QStringLiteral("HH:mm"));
    // Stepping up from hour 23 goes on to 00 instead of stopping there.
    m_editor->setWrapping(true);
    m_editor->setAlignment(Qt::AlignCenter);
    QFont big = dialogStyle::titleFont(34);
    m_editor->setFont(big);
    m_editor->setMinimumHeight(64);

    auto* cancel = dialogStyle::textButton(QStringLiteral("Cancelar"));
    auto* accept = dialogStyle::filledButton(QStringLiteral("Aceptar"));
    accept->setObjectName(QStringLiteral("accept"));
    // Enter in the dialog presses this button.
    accept->setDefault(true);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(cancel);
    actions->addWidget(accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 16);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(m_editor);
    layout->addLayout(actions);
    setFixedSize(280, 210);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
}

QTime TimePickerDialog::time() const
{
    return m_editor->time();
}

std::optional<QTime> TimePickerDialog::pick(QWidget* parent, QTime initial)
{
    // On the heap and watched: the parent may go away while the picker is
    // open, and then takes the picker with it.
    QPointer<TimePickerDialog> picker = new TimePickerDialog(initial, parent);
    const int answer = picker->exec();
    // The pointer turns null if the dialog was destroyed during exec; the answer then counts for
    // nothing and the editor must not be touched.
    if (!picker)
        return std::nullopt;
    // Read before the delete, which destroys the editor too. Deleting ahead of the answer check
    // frees the dialog on both acceptance and cancelling.
    const QTime chosen = picker->time();
    delete picker;
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return chosen;
}

}  // namespace corvane
