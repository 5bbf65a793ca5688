#pragma once

#include <QFrame>
#include <QString>

namespace corvane {

// One line of text cut with an ellipsis at the right when it does not fit.
// Its size hint does not grow with the text, so a long path never widens the
// layout around it. A label that should take the room its text needs when
// there is room (a title, a tab's name) asks for its text's width instead,
// and still gives way down to a few characters.
class ElidedLabel : public QFrame {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // Show the text as tooltip (longText::toolTip: wrapped, escaped).
    void setTooltipFollowsText(bool follows);
    // Ask for the whole text's width (capped by the maximum width).
    void setHintsTextWidth(bool hints);
    // The text as it is painted now (with the ellipsis when cut).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    bool m_tooltipFollowsText = false;
    bool m_hintsTextWidth = false;
};

}  // namespace corvane
