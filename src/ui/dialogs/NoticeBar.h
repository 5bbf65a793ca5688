#pragma once

#include <QLabel>
#include <QTimer>

#include <chrono>

namespace corvane {

// The red notice at the bottom of a dialog: shows one text for a while, then
// hides. A new notice replaces the shown one and starts its time again.
class NoticeBar : public QLabel {
    Q_OBJECT
public:
    explicit NoticeBar(QWidget* parent = nullptr);

    void showNotice(const QString& text);
    // Four seconds unless a test asks for a shorter time.
    void setDuration(std::chrono::milliseconds duration) { m_timer.setInterval(duration); }

private:
    QTimer m_timer;
};

}  // namespace corvane
