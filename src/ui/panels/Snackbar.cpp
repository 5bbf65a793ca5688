/*
 * Shows a notice over the bottom of its parent and hides it when a single-shot timer runs out; a
 * new message restarts the full interval.
 */
#include "ui/panels/Snackbar.h"

namespace corvane {

Snackbar::Snackbar(QWidget* parent, std::chrono::milliseconds shownFor) : QLabel(parent)
{
    setObjectName(QStringLiteral("snackbar"));
    setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    m_hide.setSingleShot(true);
    m_hide.setInterval(shownFor);
    connect(&m_hide, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void Snackbar::showMessage(const QString& text)
{
    setText(text);
    place();
    show();
    raise();
    m_hide.start();
}

void Snackbar::place()
{
    if (!parentWidget())
        return;
    const QWidget* area = parentWidget();
    // At least 360 wide, but the parent's margin wins: a parent 300 wide gives 252.
    const int width = qMin(area->width() - 48, qMax(360, sizeHint().width() + 8));
    const int height = sizeHint().height();
    setGeometry((area->width() - width) / 2, area->height() - height - 24, width, height);
}

}  // namespace corvane
