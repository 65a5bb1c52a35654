/*
 * Draws the command icons and the application icon in code, so no image files are needed. The
 * shapes live on a grid of 16 by 16 units, and Render scales that grid to the pixel size wanted. A
 * map ties command ids to drawing functions; CommandIcon looks an id up there and renders it in
 * two sizes. The functions share a few helpers, and most of these leave their pen and brush set on
 * the painter, so the code after a helper call has to choose its own.
 */
#include "app/ui/CToolIcons.h"

#include "platform/CommandIds.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QLinearGradient>
#include <cmath>
#include <functional>
#include <map>

namespace {
using Painter = std::function<void(QPainter&)>;

// Shared by the drawings so that the icons look like one set; a change here recolours all that use
// the name.
const QColor kInk(40, 40, 40);
const QColor kBlue(30, 90, 200);
const QColor kRed(210, 40, 40);
const QColor kGreen(20, 150, 60);

// The width is in grid units and grows with the icon: the default of 1.2 becomes 2.4 pixels at
// size 32. It makes solid lines only; dashed and dotted ones build a QPen directly.
QPen Pen(const QColor& c, qreal w = 1.2) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Marks a point with a square of 3 units centred on it, so (8, 8) covers 6.5 to 9.5 in both
// directions. It leaves the painter without a pen, so a line drawn afterwards needs a new one.
void Handle(QPainter& p, QPointF at, const QColor& c = kRed)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(at.x() - 1.5, at.y() - 1.5, 3, 3));
}

// Draws a lens centred on (6, 6) with a horizontal bar. A positive sign adds the vertical bar and
// makes it a plus; otherwise it stays a minus.
void Magnifier(QPainter& p, int sign)
{
    p.setPen(Pen(kInk, 1.5));
    p.setBrush(QColor(220, 235, 255));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(Pen(kInk, 2.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    p.setPen(Pen(kBlue, 1.5));
    p.drawLine(QPointF(3.8, 6), QPointF(8.2, 6));
    if (sign > 0)
        p.drawLine(QPointF(6, 3.8), QPointF(6, 8.2));
}

// The base of both save icons. Edges lie on half units because a line of width 1 at 1.5 then
// covers exactly 1 to 2, one whole pixel at size 16.
void Floppy(QPainter& p)
{
    p.setPen(Pen(kInk, 1));
    p.setBrush(kBlue);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(3.5, 9, 9, 5.5));
}

// Drawn pointing left; the right version is the same shape mirrored, so undo and redo cannot drift
// apart. The painter is saved and restored to keep the mirroring inside.
void CurvedArrow(QPainter& p, bool left)
{
    p.save();
    if (!left) {
        // Together the two steps map x to 16 - x, so the corner at 1 lands on 15. In the opposite
        // order it would land on -17, outside the grid.
        p.translate(16, 0);
        p.scale(-1, 1);
    }
    p.setPen(Pen(kBlue, 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.moveTo(4, 7);
    arc.cubicTo(6, 2.5, 14, 3, 13, 10);
    arc.lineTo(11, 13);
    p.drawPath(arc);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The head is filled without a pen and covers the start of the curve at (4, 7).
    p.drawPolygon(QPolygonF({QPointF(1, 3), QPointF(7.5, 5.5), QPointF(2.5, 10)}));
    p.restore();
}

// A circle around (8, 8) with radius 6. The circle icons place their handles by these numbers, so
// moving it means moving them.
void CircleOutline(QPainter& p)
{
    p.setPen(Pen(kBlue, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 12, 12));
}

// The table behind HasCommandIcon and CommandIcon. It is built on the first call and kept, so the
// reference stays valid. A command gets its icon by an entry here; each id may appear once, as a
// map keeps a single entry per key.
const std::map<int, Painter>& Painters()
{
    static const std::map<int, Painter> painters = {
        {ID_CAMERA_LIVE,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(QColor(70, 70, 70));
             p.drawRoundedRect(QRectF(1.5, 4.5, 10, 8), 1.5, 1.5);
             p.setBrush(kGreen);
             // Without a pen the lens and the lamp have no outline; the dark pen above was for the
             // body only.
             p.setPen(Qt::NoPen);
             p.drawPolygon(QPolygonF({QPointF(11.5, 8.5), QPointF(15.5, 5), QPointF(15.5, 12)}));
             p.setBrush(QColor(120, 230, 120));
             p.drawEllipse(QRectF(4, 6.5, 4, 4));
         }},
        {ID_CAMERA_STOP,
         [](QPainter& p) {
             p.setPen(Pen(QColor(130, 0, 0), 1));
             p.setBrush(kRed);
             p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
         }},
        {ID_CAMERA_COLOR,
         [](QPainter& p) {
             p.setPen(Qt::NoPen);
             // Multiplying darkens the colours where the discs overlap: red (255, 90, 90) over
             // green (90, 220, 90) gives about (90, 78, 32). On the transparent ground a disc
             // keeps its own colour. The mode is not reset, which is fine because every rendering
             // has its own painter.
             p.setCompositionMode(QPainter::CompositionMode_Multiply);
             p.setBrush(QColor(255, 90, 90));
             p.drawEllipse(QRectF(1, 1, 9, 9));
             p.setBrush(QColor(90, 220, 90));
             p.drawEllipse(QRectF(6, 1, 9, 9));
             p.setBrush(QColor(90, 120, 255));
             p.drawEllipse(QRectF(3.5, 6, 9, 9));
         }},
        {ID_CAMERA_GRAY,
         [](QPainter& p) {
             // The gradient runs in grid units from x = 1 to x = 15, so it spans the frame and
             // scales with it.
             QLinearGradient g(1, 0, 15, 0);
             g.setColorAt(0, Qt::white);
             g.setColorAt(1, QColor(30, 30, 30));
             p.setPen(Pen(kInk, 1));
             p.setBrush(g);
             p.drawRect(QRectF(1.5, 3.5, 13, 9));
         }},
        {ID_CAMERA_BINARY,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(1.5, 3.5, 13, 9));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             // The black part starts at the middle, x = 8, with a hard edge, in contrast to the
             // smooth ramp of the gray icon.
             p.drawRect(QRectF(8, 3.5, 6.5, 9));
         }},
        {ID_TOOL_PROFILE,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
             p.drawLine(QPointF(1.5, 1.5), QPointF(1.5, 14.5));
             p.setPen(Pen(kGreen, 1.4));
             // Grid y grows downwards, so the points with small y, such as (6, 4), are the peaks
             // of the curve.
             p.drawPolyline(QPolygonF({QPointF(2, 12), QPointF(4, 10), QPointF(6, 4), QPointF(8, 11),
                                       QPointF(10, 6), QPointF(12, 9), QPointF(14.5, 3)}));
         }},
        {ID_TOOL_DISTANCE,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1.3));
             // The line stops at 2 and 14, short of the arrow tips at 1 and 15, so its round ends
             // do not blunt them.
             p.drawLine(QPointF(2, 8), QPointF(14, 8));
             p.setPen(Qt::NoPen);
             p.setBrush(kInk);
             p.drawPolygon(QPolygonF({QPointF(1, 8), QPointF(5, 5), QPointF(5, 11)}));
             p.drawPolygon(QPolygonF({QPointF(15, 8), QPointF(11, 5), QPointF(11, 11)}));
             p.setPen(Pen(kRed, 1));
             p.drawLine(QPointF(1, 2), QPointF(1, 14));
             p.drawLine(QPointF(15, 2), QPointF(15, 14));
         }},
        {ID_TOOL_CROSSLINE,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Pen(kRed, 1.2));
             p.drawLine(QPointF(8, 2), QPointF(8, 14));
             p.drawLine(QPointF(2, 8), QPointF(14, 8));
         }},
        {ID_TOOL_SCALEBAR,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(QColor(250, 220, 120));
             p.drawRect(QRectF(0.5, 5.5, 15, 6));
             // Ticks at x = 2, 5, 8, 11 and 14. Even positions reach down to 9.5 and odd ones to
             // 8.5, so long and short ticks alternate.
             for (int x = 2; x <= 14; x += 3)
                 p.drawLine(QPointF(x + 0.5, 5.5), QPointF(x + 0.5, x % 2 ? 8.5 : 9.5));
         }},
        {ID_FILE_OPEN_IMAGE,
         [](QPainter& p) {
             p.setPen(Pen(QColor(150, 110, 20), 1));
             p.setBrush(QColor(240, 200, 80));
             p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(13.5, 5),
                                      QPointF(13.5, 13.5), QPointF(1.5, 13.5)}));
             p.setBrush(QColor(255, 225, 130));
             // The front flap is drawn over the back of the folder and hides its lower part.
             p.drawPolygon(QPolygonF({QPointF(3.5, 7.5), QPointF(15.5, 7.5), QPointF(13.5, 13.5),
                                      QPointF(1.5, 13.5)}));
         }},
        {ID_FILE_SAVE_IMAGE, [](QPainter& p) { Floppy(p); }},
        {ID_FILE_SAVE_WITH_MEASURE,
         [](QPainter& p) {
             Floppy(p);
             // Floppy leaves its own pen and a grey brush behind, so the measuring line sets its
             // pen anew.
             p.setPen(Pen(kRed, 1.6));
             p.drawLine(QPointF(4.5, 12.5), QPointF(11.5, 10));
             Handle(p, QPointF(4.5, 12.5), kRed);
         }},
        {ID_IMAGE_STORE,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(QColor(200, 200, 200));
             p.drawRect(QRectF(4.5, 1.5, 10, 8));
             p.setBrush(QColor(150, 200, 250));
             // The second picture covers part of the first, which makes them read as a stack; the
             // green plus below stands for adding one.
             p.drawRect(QRectF(1.5, 4.5, 10, 8));
             p.setPen(Pen(kGreen, 2));
             p.drawLine(QPointF(12, 11), QPointF(12, 15.5));
             p.drawLine(QPointF(9.8, 13.2), QPointF(14.2, 13.2));
         }},
        {ID_IMAGE_UNDO, [](QPainter& p) { CurvedArrow(p, true); }},
        {ID_IMAGE_REDO, [](QPainter& p) { CurvedArrow(p, false); }},
        {ID_IMAGE_BLUR,
         [](QPainter& p) {
             // The colour keeps its hue while its alpha falls from full through 140 to 0 at radius
             // 7.5, so the disc has no visible edge.
             QRadialGradient g(QPointF(8, 8), 7.5);
             g.setColorAt(0, kBlue);
             g.setColorAt(0.5, QColor(30, 90, 200, 140));
             g.setColorAt(1, QColor(30, 90, 200, 0));
             p.setPen(Qt::NoPen);
             p.setBrush(g);
             p.drawEllipse(QRectF(0, 0, 16, 16));
         }},
        {ID_IMAGE_SHARPEN,
         [](QPainter& p) {
             p.setPen(Pen(Qt::black, 1));
             p.setBrush(QColor(255, 220, 0));
             QPolygonF star;
             for (int i = 0; i < 8; ++i) {
                 // Eight corners, 45 degrees apart, alternate between radius 7 and 2.5 and form a
                 // star with four points. Sine for x and minus cosine for y start at the top and
                 // go clockwise: i = 0 gives (8, 1), i = 1 about (9.8, 6.2).
                 const double a = i * 3.14159265 / 4;
                 const double r = i % 2 ? 2.5 : 7;
                 star << QPointF(8 + r * std::sin(a), 8 - r * std::cos(a));
             }
             p.drawPolygon(star);
         }},
        {ID_IMAGE_EMBOSS,
         [](QPainter& p) {
             p.fillRect(QRectF(1, 1, 14, 14), QColor(170, 170, 170));
             // Light edges at the top and left and dark ones at the bottom and right make the
             // square look raised, as if lit from the upper left.
             p.setPen(Pen(Qt::white, 2));
             p.drawLine(QPointF(4, 12), QPointF(4, 4));
             p.drawLine(QPointF(4, 4), QPointF(12, 4));
             p.setPen(Pen(QColor(60, 60, 60), 2));
             p.drawLine(QPointF(12, 4), QPointF(12, 12));
             p.drawLine(QPointF(12, 12), QPointF(4, 12));
         }},
        {ID_IMAGE_MIRROR,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(kBlue);
             p.drawPolygon(QPolygonF({QPointF(1, 13), QPointF(6.5, 3), QPointF(6.5, 13)}));
             p.setBrush(Qt::NoBrush);
             // The outline is the filled triangle with each x replaced by 16 - x: 1 becomes 15 and
             // 6.5 becomes 9.5. Both must change together to stay mirror images about the axis at
             // 8.
             p.drawPolygon(QPolygonF({QPointF(15, 13), QPointF(9.5, 3), QPointF(9.5, 13)}));
             p.setPen(QPen(kRed, 1, Qt::DashLine));
             p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
         }},
        {ID_IMAGE_INVERT,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(Qt::white);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             // Qt counts angles in sixteenths of a degree, from three o'clock and
             // counter-clockwise. Starting at 90 and sweeping 180 blackens the left half.
             p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, 180 * 16);
         }},
        {ID_TOOL_CELL,
         [](QPainter& p) {
             p.setPen(Pen(QColor(0, 120, 120), 1));
             p.setBrush(QColor(120, 220, 200));
             p.drawEllipse(QRectF(1, 1, 7, 6));
             p.drawEllipse(QRectF(8.5, 3, 6, 6));
             p.drawEllipse(QRectF(3, 9, 6.5, 6));
             // The nuclei come after all three cell bodies so that none of them is covered.
             p.setBrush(QColor(0, 100, 100));
             p.drawEllipse(QRectF(3.5, 3, 2, 2));
             p.drawEllipse(QRectF(10.5, 5, 2, 2));
             p.drawEllipse(QRectF(5.3, 11, 2, 2));
         }},
        {ID_VIEW_ZOOM_IN, [](QPainter& p) { Magnifier(p, 1); }},
        {ID_VIEW_ZOOM_OUT, [](QPainter& p) { Magnifier(p, -1); }},
        {ID_VIEW_ZOOM_FIT,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(QColor(220, 235, 255));
             p.drawRect(QRectF(4.5, 4.5, 7, 7));
             p.setPen(Pen(kBlue, 1.5));
             const QPointF c[4] = {{1.5, 1.5}, {14.5, 1.5}, {14.5, 14.5}, {1.5, 14.5}};
             for (const QPointF& pt : c) {
                 // Both strokes of a corner point inwards. At (14.5, 1.5), dx is -3.5 and dy is
                 // 3.5, so the lines end at (11, 1.5) and (14.5, 5).
                 const double dx = pt.x() < 8 ? 3.5 : -3.5;
                 const double dy = pt.y() < 8 ? 3.5 : -3.5;
                 p.drawLine(pt, pt + QPointF(dx, 0));
                 p.drawLine(pt, pt + QPointF(0, dy));
             }
         }},
        {ID_MEASURE_SHOW,
         [](QPainter& p) {
             QPainterPath eye;
             eye.moveTo(1, 8);
             // A quadratic curve reaches only half way to its control point, so the lids peak at y
             // = 4.5 and 11.5, which leaves room for the pupil from 5.5 to 10.5.
             eye.quadTo(8, 1, 15, 8);
             eye.quadTo(8, 15, 1, 8);
             p.setPen(Pen(kInk, 1.2));
             p.setBrush(Qt::white);
             p.drawPath(eye);
             p.setPen(Qt::NoPen);
             p.setBrush(kBlue);
             p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
         }},
        {ID_MEASURE_LABEL_MODE,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(QColor(255, 255, 200));
             p.drawRect(QRectF(0.5, 2.5, 15, 11));
             QFont f = p.font();
             // A pixel size follows the painter's scale, not the screen resolution: 9 units become
             // 18 pixels at size 32, so the text keeps its proportion to the label.
             f.setPixelSize(9);
             f.setBold(true);
             p.setFont(f);
             p.setPen(kRed);
             p.drawText(QRectF(0.5, 2.5, 15, 11), Qt::AlignCenter, QStringLiteral("1.2"));
         }},
        {ID_MEASURE_LENGTH,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.3));
             p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
             // The handles follow the line so that they lie on top of its ends.
             Handle(p, QPointF(2.5, 13.5));
             Handle(p, QPointF(13.5, 2.5));
         }},
        {ID_MEASURE_ANGLE,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.3));
             p.drawLine(QPointF(2, 14), QPointF(15, 14));
             p.drawLine(QPointF(2, 14), QPointF(11, 2));
             p.setPen(Pen(kRed, 1));
             p.setBrush(Qt::NoBrush);
             // The arc's rectangle is centred on the vertex (2, 14) with radius 6. The second leg
             // rises 12 over 9 units, which is about 53 degrees, so the arc ends on it; moving a
             // leg means changing this angle.
             p.drawArc(QRectF(-4, 8, 12, 12), 0, 53 * 16);
         }},
        {ID_MEASURE_INTERVAL,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.3));
             p.drawLine(QPointF(1, 4), QPointF(15, 1));
             // Both blue lines rise 3 units over 14, which keeps them parallel.
             p.drawLine(QPointF(1, 15), QPointF(15, 12));
             p.setPen(Pen(kRed, 1));
             p.drawLine(QPointF(7.5, 4), QPointF(8.5, 12.5));
             Handle(p, QPointF(7.5, 4));
             Handle(p, QPointF(8.5, 12.5));
         }},
        {ID_MEASURE_PERPENDICULAR,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.5));
             p.drawLine(QPointF(1, 14), QPointF(15, 14));
             p.setPen(Pen(kRed, 1.3));
             p.drawLine(QPointF(8, 14), QPointF(8, 2));
             p.setPen(Pen(kInk, 1));
             // The right-angle mark, 3 units wide, sits at the foot of the red line at (8, 14).
             p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(11, 11), QPointF(11, 14)}));
         }},
        {ID_MEASURE_RECT,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawRect(QRectF(2.5, 3.5, 11, 9));
             // The handles mark two opposite corners; the second is the origin plus the size, 2.5
             // + 11 and 3.5 + 9.
             Handle(p, QPointF(2.5, 3.5));
             Handle(p, QPointF(13.5, 12.5));
         }},
        {ID_MEASURE_CIRCLE_CENTER,
         [](QPainter& p) {
             CircleOutline(p);
             Handle(p, QPointF(8, 8));
             // Handle has switched the pen off, so the radius needs a new one; it ends on the
             // circle at (14, 8).
             p.setPen(Pen(kRed, 1));
             p.drawLine(QPointF(8, 8), QPointF(14, 8));
         }},
        {ID_MEASURE_CIRCLE_2PT,
         [](QPainter& p) {
             CircleOutline(p);
             p.setPen(QPen(kRed, 1, Qt::DotLine));
             // The dotted line is a full diameter, from 8 - 6 to 8 + 6.
             p.drawLine(QPointF(2, 8), QPointF(14, 8));
             Handle(p, QPointF(2, 8));
             Handle(p, QPointF(14, 8));
         }},
        {ID_MEASURE_CIRCLE_3PT,
         [](QPainter& p) {
             CircleOutline(p);
             Handle(p, QPointF(8, 2));
             // The three points lie on the circle 120 degrees apart: the lower two are about 5.2
             // units to either side of the centre and 3 below it.
             Handle(p, QPointF(2.8, 11));
             Handle(p, QPointF(13.2, 11));
         }},
        {ID_MEASURE_ELLIPSE,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.3));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QRectF(0.5, 4, 15, 8));
         }},
        {ID_MEASURE_POLYGON,
         [](QPainter& p) {
             p.setPen(Pen(kBlue, 1.3));
             p.setBrush(Qt::NoBrush);
             // The corners are kept in a variable because they serve twice, for the outline and
             // for the handles. Being const, the list is not detached by the loop.
             const QPolygonF poly({QPointF(8, 1.5), QPointF(14.5, 6), QPointF(12, 14), QPointF(4, 14),
                                   QPointF(1.5, 6)});
             p.drawPolygon(poly);
             for (const QPointF& pt : poly)
                 Handle(p, pt);
         }},
        {ID_MEASURE_EDIT,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(Qt::white);
             p.drawPolygon(QPolygonF({QPointF(2, 1), QPointF(2, 12), QPointF(5, 9.5), QPointF(7.5, 14.5),
                                      QPointF(9.5, 13.5), QPointF(7, 8.5), QPointF(11, 8.5)}));
             // Blue instead of the default red sets these handles apart from the points shown in
             // the drawing icons.
             Handle(p, QPointF(13.5, 3), kBlue);
             Handle(p, QPointF(13.5, 13.5), kBlue);
         }},
        {ID_MEASURE_EXPORT_EXCEL,
         [](QPainter& p) {
             p.setPen(Pen(QColor(20, 100, 40), 1));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(4.5, 1.5, 10, 13));
             // Row lines at 5.5, 8.5 and 11.5. The green square drawn afterwards covers the left
             // part of the grid.
             for (int y = 5; y <= 11; y += 3)
                 p.drawLine(QPointF(4.5, y + 0.5), QPointF(14.5, y + 0.5));
             p.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 14.5));
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(30, 120, 60));
             p.drawRect(QRectF(0.5, 4, 8, 8));
             p.setPen(Pen(Qt::white, 1.4));
             p.drawLine(QPointF(2.5, 6), QPointF(6.5, 10));
             p.drawLine(QPointF(6.5, 6), QPointF(2.5, 10));
         }},
        {ID_VIEW_FULLSCREEN,
         [](QPainter& p) {
             p.setPen(Pen(kInk, 1));
             p.setBrush(QColor(70, 70, 70));
             p.drawRect(QRectF(0.5, 1.5, 15, 11));
             // fillRect ignores the pen and leaves it in place, so the line for the foot below is
             // still drawn in ink.
             p.fillRect(QRectF(1.5, 2.5, 13, 9), QColor(150, 200, 250));
             p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
         }},
    };
    return painters;
}

// Runs a drawing function on a new square pixmap. The shapes are drawn afresh for each size and
// not enlarged from a smaller picture, so edges stay sharp.
QPixmap Render(const Painter& paint, int size)
{
    QPixmap pm(size, size);
    // A new pixmap has undefined contents; without this the ground around the shapes would show
    // garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the grid to pixels: a factor of 1 at size 16, 2 at 32 and 3 at 48. It must be set
    // before the drawing function runs.
    p.scale(size / 16.0, size / 16.0);
    paint(p);
    return pm;
}
}  // namespace

// Answers without drawing anything, so a caller can leave an action without an icon.
bool HasCommandIcon(int id) { return Painters().count(id) != 0; }

// Renders the icon anew on each call. An id without an entry gives a null icon, not an error.
QIcon CommandIcon(int id)
{
    auto it = Painters().find(id);
    if (it == Painters().end())
        return {};
    QIcon icon;
    icon.addPixmap(Render(it->second, 16));
    // QIcon does not enlarge a pixmap beyond its size, so the larger one serves bigger buttons and
    // high-resolution screens.
    icon.addPixmap(Render(it->second, 32));
    return icon;
}

// Kept outside the command table because it belongs to no command. It adds size 48 for places that
// show the program larger.
QIcon AppIcon()
{
    // A microscope: base, arm, tube and stage.
    const Painter paint = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 70, 140));
        p.drawRoundedRect(QRectF(2, 13.5, 12, 2), 0.8, 0.8);
        p.drawRect(QRectF(10, 5, 2, 9));
        p.setBrush(QColor(90, 90, 100));
        p.drawRect(QRectF(3, 10, 8, 1.5));
        p.save();
        // The origin moves to the pivot at (7, 6) first, so that the tube turns about that point
        // and not about the icon's corner. The negative angle tilts it counter-clockwise.
        p.translate(7, 6);
        p.rotate(-25);
        p.setBrush(QColor(200, 40, 40));
        p.drawRect(QRectF(-1.5, -5.5, 3, 9));
        // Returns to plain grid coordinates; otherwise the yellow dot would be shifted and rotated
        // along with the tube.
        p.restore();
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QRectF(6.5, 8.5, 1.5, 1.5));
    };
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(Render(paint, size));
    return icon;
}
