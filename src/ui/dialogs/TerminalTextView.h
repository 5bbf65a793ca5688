#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QList>
#include <QString>

class QMenu;

namespace corvane {

// A read-only terminal-like text box: green monospaced text on black. It draws
// only the lines in view, from a line index built beforehand, so a history of
// a million lines shows and scrolls without laying the whole text out.
//
// Text is selected with the mouse (press and drag, Shift+click extends,
// Ctrl+A takes everything) and copied with Ctrl+C or the context menu
// ("Copiar" for the selection, "Copiar todo"). A selection runs from one
// place in the text to another, like a text editor's, and is kept as two
// (line, column) places, so selecting a million lines costs nothing until it
// is copied.
class TerminalTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalTextView(QWidget* parent = nullptr);

    // `utf8` is valid UTF-8; `lineStarts` holds where each of its lines
    // starts and `longestLine` the longest line's length in bytes. All come
    // from whoever read the text (off the UI thread for a long one).
    void setContent(QByteArray utf8, QList<qsizetype> lineStarts, qsizetype longestLine);
    // A short text whose lines are found here.
    void setPlainText(const QString& text);

    // The whole text, decoded on each call.
    QString text() const { return QString::fromUtf8(m_utf8); }
    qsizetype lineCount() const { return m_lineStarts.size(); }
    // The first line at least partly in view.
    qsizetype firstVisibleLine() const;
    // The last line at least partly in view.
    qsizetype lastVisibleLine() const;

    // A place in the text: a line and a column in UTF-16 units of that line.
    struct Place {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Place&) const = default;
    };
    // The place nearest to a point of the viewport.
    Place placeAt(const QPoint& viewportPos) const;
    void select(Place anchor, Place end);
    void selectAll();
    bool hasSelection() const { return m_anchor != m_end; }
    QString selectedText() const;
    // The context menu; the caller owns it.
    QMenu* makeContextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The x of a column of a line, from the left of the text.
    int columnX(const QString& text, qsizetype column) const;
    qsizetype lineLength(qsizetype index) const { return line(index).size(); }
    // Scrolls a line into view while a drag goes past the top or bottom.
    void followDrag(const QPoint& viewportPos);

    void updateScrollBars();
    int lineHeight() const;
    QString line(qsizetype index) const;

    QByteArray m_utf8;
    QList<qsizetype> m_lineStarts;
    qsizetype m_longestLine = 0;
    Place m_anchor;
    Place m_end;
    bool m_dragging = false;
};

}  // namespace corvane
