#include "ui/dialogs/TerminalTextView.h"

#include "ui/dialogs/DialogStyle.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/Theme.h"

#include <QPainter>
#include <QScrollBar>

#include <limits>

namespace corvane {

namespace {
constexpr int padding = 12;
}

TerminalTextView::TerminalTextView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // With the shell's fallbacks: the application font's family list would
    // otherwise win over a single family.
    QFont font = fonts::font(theme::codeFamily);
    font.setPixelSize(13);
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Base, Qt::black);
    colours.setColor(QPalette::Window, Qt::black);
    viewport()->setPalette(colours);
    viewport()->setBackgroundRole(QPalette::Base);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: #000000; border-radius: 6px; }"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(lineHeight() * 3);
}

void TerminalTextView::setContent(QByteArray utf8, QList<qsizetype> lineStarts, qsizetype longestLine)
{
    m_utf8 = std::move(utf8);
    m_lineStarts = std::move(lineStarts);
    m_longestLine = longestLine;
    updateScrollBars();
    viewport()->update();
}

void TerminalTextView::setPlainText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QList<qsizetype> starts{0};
    qsizetype longest = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n') {
            longest = qMax(longest, i - start);
            start = i + 1;
            starts.append(start);
        }
    }
    longest = qMax(longest, utf8.size() - start);
    setContent(utf8, starts, longest);
}

int TerminalTextView::lineHeight() const
{
    return fontMetrics().lineSpacing();
}

QString TerminalTextView::line(qsizetype index) const
{
    const qsizetype start = m_lineStarts[index];
    const qsizetype end = index + 1 < m_lineStarts.size() ? m_lineStarts[index + 1] - 1 : m_utf8.size();
    return QString::fromUtf8(QByteArrayView(m_utf8).sliced(start, end - start));
}

void TerminalTextView::updateScrollBars()
{
    // Pixels, capped to what a scroll bar can hold.
    const qint64 contentHeight = qint64(m_lineStarts.size()) * lineHeight() + 2 * padding;
    const qint64 maxV = qMax<qint64>(0, contentHeight - viewport()->height());
    verticalScrollBar()->setRange(0, int(qMin<qint64>(maxV, std::numeric_limits<int>::max())));
    verticalScrollBar()->setPageStep(viewport()->height());
    const qint64 contentWidth = qint64(m_longestLine) * fontMetrics().horizontalAdvance(QLatin1Char('M')) + 2 * padding;
    const qint64 maxH = qMax<qint64>(0, contentWidth - viewport()->width());
    horizontalScrollBar()->setRange(0, int(qMin<qint64>(maxH, std::numeric_limits<int>::max())));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

qsizetype TerminalTextView::firstVisibleLine() const
{
    if (m_lineStarts.isEmpty())
        return -1;
    const qint64 top = verticalScrollBar()->value() - padding;
    return qBound<qsizetype>(0, qsizetype(qMax<qint64>(0, top) / lineHeight()), m_lineStarts.size() - 1);
}

qsizetype TerminalTextView::lastVisibleLine() const
{
    if (m_lineStarts.isEmpty())
        return -1;
    const qint64 bottom = qint64(verticalScrollBar()->value()) + viewport()->height() - padding - 1;
    return qBound<qsizetype>(0, qsizetype(qMax<qint64>(0, bottom) / lineHeight()), m_lineStarts.size() - 1);
}

void TerminalTextView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::black);
    if (m_lineStarts.isEmpty())
        return;
    p.setPen(QColor(dialogStyle::terminalGreen));
    p.setFont(font());
    const int height = lineHeight();
    const int ascent = fontMetrics().ascent();
    const qint64 scrollTop = verticalScrollBar()->value();
    const int x = padding - horizontalScrollBar()->value();
    for (qsizetype i = firstVisibleLine(); i >= 0 && i <= lastVisibleLine(); ++i) {
        const qint64 y = padding + qint64(i) * height - scrollTop;
        p.drawText(x, int(y) + ascent, line(i));
    }
}

void TerminalTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

}  // namespace corvane
