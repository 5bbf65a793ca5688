/*
 * Draws the dialogs' icons as line shapes on a transparent pixmap. dialogIconPixmap prepares the
 * painter once, with the scale, a round pen and no fill, and the shape function chosen by the
 * DialogIcon value only adds strokes in grid coordinates. dialogIcon wraps the result in a QIcon,
 * and iconButton puts that on a tool button. blankPixmap deals with the screen's pixel ratio, so
 * the sizes passed around here are logical pixels.
 */
#include "ui/dialogs/DialogIcons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

namespace corvane {

namespace {

// Every shape is drawn on a 24 × 24 grid and scaled to the requested size.
void drawFolderOpen(QPainter& p)
{
    // The back is left open: it ends at (19, 11), on the top edge of the front flap, and both
    // start from the corner (3, 19).
    QPainterPath back;
    back.moveTo(3, 19);
    back.lineTo(3, 6);
    back.lineTo(9, 6);
    back.lineTo(11, 8);
    back.lineTo(19, 8);
    back.lineTo(19, 11);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(3, 19);
    front.lineTo(6.5, 11);
    front.lineTo(22, 11);
    front.lineTo(18.5, 19);
    front.closeSubpath();
    p.drawPath(front);
}

void drawClock(QPainter& p)
{
    p.drawEllipse(QPointF(12, 12), 9, 9);
    // The long hand points straight up and the short one about 120 degrees clockwise from it, so
    // the clock reads four.
    p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
    p.drawLine(QPointF(12, 12), QPointF(15.5, 14));
}

void drawClose(QPainter& p)
{
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

void drawReceipt(QPainter& p)
{
    QPainterPath paper;
    paper.moveTo(5, 3);
    paper.lineTo(19, 3);
    paper.lineTo(19, 21);
    paper.lineTo(16.5, 19.5);
    paper.lineTo(14, 21);
    paper.lineTo(12, 19.5);
    paper.lineTo(10, 21);
    // The lower edge zigzags between y = 21 and y = 19.5 to look like torn paper.
    paper.lineTo(7.5, 19.5);
    paper.lineTo(5, 21);
    paper.closeSubpath();
    p.drawPath(paper);
    p.drawLine(QPointF(8.5, 8), QPointF(15.5, 8));
    p.drawLine(QPointF(8.5, 11.5), QPointF(15.5, 11.5));
    p.drawLine(QPointF(8.5, 15), QPointF(13, 15));
}

void drawDeleteBin(QPainter& p)
{
    p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
    QPainterPath lid;
    lid.moveTo(9, 6.5);
    lid.lineTo(9, 4);
    lid.lineTo(15, 4);
    lid.lineTo(15, 6.5);
    p.drawPath(lid);
    QPainterPath bin;
    bin.moveTo(6, 6.5);
    bin.lineTo(7, 20);
    bin.lineTo(17, 20);
    bin.lineTo(18, 6.5);
    p.drawPath(bin);
    p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
    p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
}

void drawHelp(QPainter& p)
{
    p.drawEllipse(QPointF(12, 12), 9, 9);
    QPainterPath hook;
    hook.moveTo(9.3, 9.5);
    hook.cubicTo(9.3, 6.3, 14.8, 6.3, 14.8, 9.5);
    hook.cubicTo(14.8, 11.5, 12, 11.6, 12, 14);
    p.drawPath(hook);
    // With the round cap a single point becomes a dot as wide as the pen, 2 grid units.
    p.drawPoint(QPointF(12, 17.2));
}

void drawBug(QPainter& p)
{
    p.drawEllipse(QRectF(8, 8.5, 8, 11.5));
    // QPainter counts angles in sixteenths of a degree, so 180 * 16 is a half turn: the upper half
    // of the circle around (12, 7).
    p.drawArc(QRectF(9.5, 4.5, 5, 5), 0, 180 * 16);
    p.drawLine(QPointF(12, 10), QPointF(12, 20));
    // Each pass draws a pair of legs mirrored about x = 12, with the outer ends 1.5 higher: for y
    // = 11 the left one runs from (8, 11) to (4.5, 9.5).
    for (const double y : {11.0, 14.5, 18.0}) {
        p.drawLine(QPointF(8, y), QPointF(4.5, y - 1.5));
        p.drawLine(QPointF(16, y), QPointF(19.5, y - 1.5));
    }
    p.drawLine(QPointF(10.5, 5.5), QPointF(9, 3));
    p.drawLine(QPointF(13.5, 5.5), QPointF(15, 3));
}

}  // namespace

QPixmap blankPixmap(int size)
{
    // At a ratio of 1.5 a size of 20 gives a 30 × 30 pixel surface that is still painted on and
    // laid out as 20 × 20.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The button has no parent; the caller has to put it in a layout or otherwise own it.
QToolButton* iconButton(DialogIcon kind, QColor color, const QString& objectName, int size)
{
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(dialogIcon(kind, color, size));
    button->setIconSize(QSize(size, size));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPixmap dialogIconPixmap(DialogIcon kind, QColor color, int size)
{
    QPixmap pixmap = blankPixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen scales along with the shape: at size 20 the factor is 0.83 and the 2-unit stroke
    // comes out about 1.7 pixels wide. Dividing by the integer 24 would give 0.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case DialogIcon::folderOpen: drawFolderOpen(p); break;
    case DialogIcon::clock: drawClock(p); break;
    case DialogIcon::close: drawClose(p); break;
    case DialogIcon::receipt: drawReceipt(p); break;
    case DialogIcon::deleteBin: drawDeleteBin(p); break;
    case DialogIcon::help: drawHelp(p); break;
    case DialogIcon::bug: drawBug(p); break;
    }
    return pixmap;
}

QIcon dialogIcon(DialogIcon kind, QColor color, int size)
{
    return QIcon(dialogIconPixmap(kind, color, size));
}

}  // namespace corvane
