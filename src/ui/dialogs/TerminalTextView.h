#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QList>
#include <QString>

namespace corvane {

// A read-only terminal-like text box: green monospaced text on black. It draws
// only the lines in view, from a line index built beforehand, so a history of
// a million lines shows and scrolls without laying the whole text out.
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateScrollBars();
    int lineHeight() const;
    QString line(qsizetype index) const;

    QByteArray m_utf8;
    QList<qsizetype> m_lineStarts;
    qsizetype m_longestLine = 0;
};

}  // namespace corvane
