/*
 * Builds the question window from a Confirmation and opens it without blocking the caller. The
 * constructor makes the text and the two buttons, lays them out, and then fixes the size from the
 * finished layout. askToConfirm wraps this for callers: it sets the dialog to delete itself, ties
 * the callback to the accepted signal and opens it. Both buttons end in QDialog's own accept or
 * reject, so the callback depends on that one signal.
 */
#include "ui/dialogs/ConfirmationDialog.h"

#include "ui/dialogs/DialogStyle.h"
#include "ui/shell/Theme.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int dialogWidth = 500;

// A path has no spaces to wrap at: a zero-width space after each separator
// lets a long one break there instead of widening the dialog past the screen.
QString breakableAtSeparators(QString text)
{
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\u200B"));
    return text;
}

}  // namespace

ConfirmationDialog::ConfirmationDialog(const Confirmation& question, QWidget* parent)
    : QDialog(parent),
      m_text(new QLabel(breakableAtSeparators(question.text))),
      m_confirm(dialogStyle::filledButton(question.confirmLabel)),
      m_cancel(dialogStyle::textButton(QStringLiteral("Cancelar")))
{
    setObjectName(QStringLiteral("confirmationDialog"));
    setWindowTitle(question.title);
    dialogStyle::applyTo(this);

    auto* icon = new QLabel;
    icon->setPixmap(icons::pixmap(QStringLiteral("warning"), QColor(dialogStyle::amber), 24));
    icon->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(question.title);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    title->setFont(dialogStyle::titleFont(17));
    title->setWordWrap(true);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(icon, 0, Qt::AlignTop);
    heading->addWidget(title, 1);

    m_text->setObjectName(QStringLiteral("confirmationText"));
    m_text->setWordWrap(true);
    // A folder name that happens to look like markup is shown as typed, not interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(dialogStyle::bodyFont(14));

    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    // What it does is lost for good: the program's error colour, not the
    // cyan of an ordinary "Guardar".
    m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; }"
                                            "QPushButton:hover { background: #FF4F6F; }")
                                 .arg(QColor(theme::error).name()));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    // The labels and buttons were created without a parent; adding their layouts to the one
    // installed on the dialog hands them over to it.
    layout->addLayout(heading);
    layout->addWidget(m_text);
    layout->addLayout(buttons);

    // The width comes first because the height depends on it: with side margins of 24 the text
    // wraps at 500 - 48 = 452 pixels.
    setFixedWidth(dialogWidth);
    // The height the wrapped lines need at that width, so no line is cut.
    setFixedHeight(layout->totalHeightForWidth(dialogWidth));

    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_cancel->setFocus();
}

QString ConfirmationDialog::shownText() const
{
    // Takes out what breakableAtSeparators put in: "C:\Data" is held in the label as 8 characters
    // and comes back as 7.
    return m_text->text().remove(QChar(0x200B));
}

// The returned pointer is good only until the dialog closes. `onConfirmed` must hold something
// callable, since calling an empty std::function throws.
ConfirmationDialog* askToConfirm(QWidget* parent, const Confirmation& question, std::function<void()> onConfirmed)
{
    auto* dialog = new ConfirmationDialog(question, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The dialog is the connection's context, so the stored callback is released together with it.
    QObject::connect(dialog, &QDialog::accepted, dialog, [onConfirmed = std::move(onConfirmed)] { onConfirmed(); });
    dialog->open();
    return dialog;
}

}  // namespace corvane
