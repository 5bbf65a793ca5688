#pragma once

#include <QAbstractScrollArea>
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

    // `lineStarts` holds where each line of `text` starts; `longestLine` the
    // longest line's length. Both come from whoever read the text.
    void setContent(QString text, QList<qsizetype> lineStarts, qsizetype longestLine);
    // A short text whose lines are found here.
    void setPlainText(const QString& text);

    const QString& text() const { return m_text; }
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

    QString m_text;
    QList<qsizetype> m_lineStarts;
    qsizetype m_longestLine = 0;
};

}  // namespace corvane
