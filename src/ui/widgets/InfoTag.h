#pragma once

#include <QFrame>

class QLabel;

namespace corvane {

class ElidedLabel;

// A small box with an icon and, beside it, a grey label above a one-line
// value. The performance panel and the configuration overview are rows of
// these; a tappable tag reacts to a click anywhere on it.
class InfoTag : public QFrame {
    Q_OBJECT
public:
    InfoTag(const QString& iconName, const QString& label, bool tappable, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    QString label() const;

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_label;
    ElidedLabel* m_value;
    bool m_tappable;
};

}  // namespace corvane
