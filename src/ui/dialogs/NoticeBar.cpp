/*
 * A label that starts hidden and hides itself through a single-shot timer each showNotice starts.
 */
#include "ui/dialogs/NoticeBar.h"

#include "ui/shell/Theme.h"

namespace corvane {

NoticeBar::NoticeBar(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("notice"));
    setWordWrap(true);
    // The selector matches the object name set above; the style is lost if only one changes.
    setStyleSheet(QStringLiteral("QLabel#notice { background: %1; color: #FFFFFF; border-radius: 6px;"
                                 " padding: 10px 14px; font-weight: 600; }")
                      .arg(QColor(theme::error).name()));
    hide();
    m_timer.setSingleShot(true);
    m_timer.setInterval(std::chrono::seconds(4));
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
}

void NoticeBar::showNotice(const QString& text)
{
    setText(text);
    show();
    // Restarts a running timer: notices at 0 and 3 seconds hide at 7.
    m_timer.start();
}

}  // namespace corvane
