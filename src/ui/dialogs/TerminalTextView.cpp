/*
 * Shows text held as UTF-8 bytes plus the byte offset where each line starts; a line is decoded
 * when it is drawn, measured or copied. setContent replaces the text, clears the selection and
 * recomputes the scroll ranges, and setPlainText builds the line index before calling it. Scroll
 * bars count in pixels, and painting, hit-testing and the visible-line methods convert pixels to
 * lines with the same line height and padding. Mouse and key handlers turn input into two places,
 * m_anchor and m_end, which painting and copying read in sorted order.
 */
#include "ui/dialogs/TerminalTextView.h"

#include "ui/dialogs/DialogStyle.h"
#include "ui/shell/FontLoader.h"
#include "ui/shell/Theme.h"

#include "ui/widgets/LongText.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {
// Room in pixels on every side of the text. Scroll ranges, painting and placeAt all count it, so
// they must keep using the same value or clicks land beside the drawn text.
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
    // Has to follow setFont, because lineHeight() reads the metrics of the widget's current font.
    verticalScrollBar()->setSingleStep(lineHeight() * 3);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TerminalTextView::setContent(QByteArray utf8, QList<qsizetype> lineStarts, qsizetype longestLine)
{
    m_utf8 = std::move(utf8);
    m_lineStarts = std::move(lineStarts);
    m_longestLine = longestLine;
    // The old places index lines and columns of the replaced text and could lie outside the new
    // one.
    m_anchor = m_end = Place{};
    m_dragging = false;
    updateScrollBars();
    viewport()->update();
}

void TerminalTextView::setPlainText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The first line starts at 0 even for an empty text, which therefore has one empty line. A
    // closing line break likewise opens an empty last line: "ab\n" gives the starts 0 and 3.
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
    // The last line has no line break after it, so the loop has not measured it.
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
    // Estimates the width from the longest line's bytes, without measuring any text. A UTF-16 unit
    // takes at least one byte in UTF-8, so text outside ASCII gets more room to scroll than its
    // unit count asks for.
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
    // A drag upwards or to the left leaves m_end before m_anchor; sorting lets the code below
    // treat both directions alike.
    const Place from = std::min(m_anchor, m_end);
    const Place to = std::max(m_anchor, m_end);
    QColor selection = QColor::fromRgba(theme::primary);
    selection.setAlpha(70);
    for (qsizetype i = firstVisibleLine(); i >= 0 && i <= lastVisibleLine(); ++i) {
        // Computed in 64 bits because the line number times the height can exceed an int in a long
        // text; after the scroll offset is taken off, a visible line's y is small again.
        const qint64 y = padding + qint64(i) * height - scrollTop;
        const QString shown = line(i);
        if (hasSelection() && i >= from.line && i <= to.line) {
            const int left = i == from.line ? columnX(shown, from.column) : 0;
            // A line break inside the selection shows as a little room after its line.
            const int right = i == to.line ? columnX(shown, to.column)
                                           : columnX(shown, shown.size()) + fontMetrics().averageCharWidth();
            p.fillRect(QRect(x + left, int(y), right - left, height), selection);
        }
        p.drawText(x, int(y) + ascent, shown);
    }
}

int TerminalTextView::columnX(const QString& text, qsizetype column) const
{
    return fontMetrics().horizontalAdvance(text.left(column));
}

TerminalTextView::Place TerminalTextView::placeAt(const QPoint& viewportPos) const
{
    if (m_lineStarts.isEmpty())
        return {};
    const qint64 y = qint64(verticalScrollBar()->value()) + viewportPos.y() - padding;
    // A point above the text gives its very start, and one below the last line gives the very end,
    // so a drag past either edge selects up to it.
    if (y < 0)
        return {0, 0};
    const qsizetype index = qsizetype(y / lineHeight());
    if (index >= m_lineStarts.size())
        return {m_lineStarts.size() - 1, lineLength(m_lineStarts.size() - 1)};
    const QString text = line(index);
    const int x = viewportPos.x() + horizontalScrollBar()->value() - padding;
    // The first column whose middle lies right of the point.
    qsizetype low = 0;
    // Binary search, which measures a few prefixes and not every column. With characters 8 wide
    // the middles lie at 4, 12 and 20: x = 11 gives column 1 and x = 13 gives column 2. A point
    // past the line's end gives its length.
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        const int middle = (columnX(text, mid) + columnX(text, mid + 1)) / 2;
        if (middle < x)
            low = mid + 1;
        else
            high = mid;
    }
    // A character outside the basic plane takes two UTF-16 units; stepping past the second keeps a
    // selection from cutting the pair in half.
    if (low > 0 && low < text.size() && text.at(low).isLowSurrogate())
        ++low;
    return {index, low};
}

void TerminalTextView::select(Place anchor, Place end)
{
    m_anchor = anchor;
    m_end = end;
    viewport()->update();
}

void TerminalTextView::selectAll()
{
    if (m_lineStarts.isEmpty())
        return;
    select({0, 0}, {m_lineStarts.size() - 1, lineLength(m_lineStarts.size() - 1)});
}

QString TerminalTextView::selectedText() const
{
    if (!hasSelection())
        return {};
    const Place from = std::min(m_anchor, m_end);
    const Place to = std::max(m_anchor, m_end);
    if (from.line == to.line)
        return line(from.line).mid(from.column, to.column - from.column);
    // The bytes between the two places, decoded once.
    const qsizetype firstStart = m_lineStarts[from.line];
    // Columns count UTF-16 units while line starts count bytes, so the end lines are cut after
    // decoding. For "ab\ncd\nef" from (0,1) to (2,1), first is "b", middle from its first line
    // break is "\ncd\n" and the last part is "e", giving "b\ncd\ne".
    const qsizetype lastStart = m_lineStarts[to.line];
    const QString first = line(from.line).mid(from.column);
    const QString middle = QString::fromUtf8(QByteArrayView(m_utf8).sliced(firstStart, lastStart - firstStart));
    const qsizetype firstLineEnd = middle.indexOf(QLatin1Char('\n'));
    return first + middle.mid(firstLineEnd) + line(to.line).left(to.column);
}

QMenu* TerminalTextView::makeContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QStringLiteral("Copiar"));
    // Enabled states are fixed when the menu is built, but the text to copy is fetched when an
    // entry is triggered.
    copy->setEnabled(hasSelection());
    connect(copy, &QAction::triggered, this, [this] { longText::copyToClipboard(selectedText()); });
    QAction* copyAll = menu->addAction(QStringLiteral("Copiar todo"));
    copyAll->setEnabled(!m_utf8.isEmpty());
    connect(copyAll, &QAction::triggered, this, [this] { longText::copyToClipboard(text()); });
    return menu;
}

void TerminalTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Place place = placeAt(event->position().toPoint());
    // Shift keeps the earlier anchor and moves only the end; a plain click puts both on one place,
    // which clears the selection.
    select(event->modifiers() & Qt::ShiftModifier ? m_anchor : place, place);
    m_dragging = true;
    event->accept();
}

void TerminalTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Scrolls first, so that placeAt below already works with the new scroll position and the
    // selection reaches the line just brought into view.
    followDrag(event->position().toPoint());
    select(m_anchor, placeAt(event->position().toPoint()));
    event->accept();
}

void TerminalTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TerminalTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click takes the whole line.
    if (event->button() != Qt::LeftButton || m_lineStarts.isEmpty()) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Place place = placeAt(event->position().toPoint());
    select({place.line, 0}, {place.line, lineLength(place.line)});
    // Without a drag in progress, a small move before the button is released cannot replace the
    // line selection.
    m_dragging = false;
    event->accept();
}

void TerminalTextView::followDrag(const QPoint& viewportPos)
{
    // Moves one line for each mouse move outside the viewport; setValue holds the result within
    // the scroll range.
    if (viewportPos.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - lineHeight());
    else if (viewportPos.y() >= viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + lineHeight());
}

void TerminalTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        if (hasSelection())
            longText::copyToClipboard(selectedText());
        // Accepted even with nothing selected: the clipboard keeps its content and the key goes no
        // further.
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TerminalTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // popup returns at once while the menu stays open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TerminalTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Both the ranges and the page steps depend on the viewport's size.
    updateScrollBars();
}

}  // namespace corvane
