/*
 * Lays out an icon, a fixed label and a changeable value, and reports clicks through tapped(). The
 * texts live in the child labels, which value() and label() read back. The `tappable` flag sets
 * the cursor and a dynamic property that style sheets can match, and decides whether a release
 * emits the signal.
 */
#include "ui/widgets/InfoTag.h"

#include "ui/shell/Theme.h"
#include "ui/widgets/ElidedLabel.h"
#include "ui/widgets/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace corvane {

InfoTag::InfoTag(const QString& iconName, const QString& label, bool tappable, QWidget* parent)
    : QFrame(parent), m_label(new QLabel(label)), m_value(new ElidedLabel), m_tappable(tappable)
{
    setObjectName(QStringLiteral("infoTag"));
    setProperty("tappable", tappable);
    if (tappable)
        setCursor(Qt::PointingHandCursor);
    auto* icon = new QLabel;
    icon->setPixmap(icons::pixmap(iconName, QColor::fromRgba(theme::primary), 20));
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);

    m_label->setObjectName(QStringLiteral("infoTagLabel"));
    m_value->setObjectName(QStringLiteral("infoTagValue"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_label);
    texts->addWidget(m_value);

    // The labels are created without a parent; this layout hands them to the tag, which then owns
    // them.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(icon);
    row->addLayout(texts, 1);
}

void InfoTag::setValue(const QString& value)
{
    m_value->setText(value);
}

QString InfoTag::value() const
{
    return m_value->text();
}

QString InfoTag::label() const
{
    return m_label->text();
}

void InfoTag::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the tag cancels the click. The base handler runs after the signal, so a
    // slot must not delete the tag directly.
    if (m_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
    QFrame::mouseReleaseEvent(event);
}

}  // namespace corvane
