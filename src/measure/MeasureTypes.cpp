/*
 * Supplies the behaviour of each measured shape as plain functions, and binds them, with label
 * texts and field offsets, into one constant table that the lookups at the end search by type
 * code. An edit runs in two steps: the drag-handle function turns the start point into a handle
 * number, then the drag function shifts the stored points for that number, so the two must agree
 * on the numbering within a shape. For exchange, a shape's geometry function flattens it to
 * numbers, and its counterpart checks such numbers before rebuilding the item from them. Working
 * state lives in the MeasureItem passed in; what is shared here is constant once built.
 */
#include "measure/MeasureTypes.h"

#include "measure/CImageMeasure.h"
#include "measure/EditHandles.h"
#include "measure/MeasureGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <type_traits>

namespace {
using i64 = int64_t;

// cos and sin of whole degrees, in the program's own pi.
struct DegreeTable {
    double cos[ELLIPSE_POINTS];
    double sin[ELLIPSE_POINTS];
    DegreeTable()
    {
        // The index is the whole degree itself, 0 to ELLIPSE_POINTS - 1, so entry 90 holds the
        // cosine and sine of a right angle.
        for (int i = 0; i < ELLIPSE_POINTS; ++i) {
            cos[i] = std::cos(i * DEG_TO_RAD);
            sin[i] = std::sin(i * DEG_TO_RAD);
        }
    }
};

const DegreeTable& Degrees()
{
    // Built on the first call and kept for the life of the program; the language makes this
    // initialisation happen once even when threads arrive together.
    static const DegreeTable table;
    return table;
}

// Bounds the stored count before it is used, so that neither a negative nor an oversized count can
// drive the vertex loops or overrun the fixed arrays in the polygon functions.
int PolygonVertices(const MeasureItem& it) { return std::clamp<int>(it.vertexCount, 0, MAX_POLYGON_VERTICES); }

int32_t Mean(std::initializer_list<int32_t> v)
{
    // Summed in 64 bits, because three or four large coordinates would overflow 32. The division
    // drops the fraction towards zero: 1, 2 and 2 give 5 / 3 = 1. The list must not be empty,
    // since its size is the divisor.
    i64 s = 0;
    for (int32_t x : v)
        s += x;
    return static_cast<int32_t>(s / static_cast<i64>(v.size()));
}

MeasurePoint Middle(MeasurePoint a, MeasurePoint b) { return {HalfSum(a.x, b.x), HalfSum(a.y, b.y)}; }

// Stands in the rows of the circles and the ellipse, so that the table's handle function can be
// called there like in the other rows and yields an empty list.
std::vector<MeasurePoint> NoHandles(const MeasureItem&) { return {}; }

// First of the points the anchor is near, counted from 1; 0 when none.
int FirstNear(MeasurePoint anchor, std::initializer_list<MeasurePoint> points)
{
    // Counting starts at 1 because 0 is the number for the whole item. Where points lie close
    // together the earliest in the list wins, so the order callers pass is both the numbering and
    // the priority.
    int k = 1;
    for (const MeasurePoint& p : points) {
        if (IsNearPoint(anchor, p))
            return k;
        ++k;
    }
    return 0;
}

// The points first, then the label, whose handle follows the points.
int PointsThenLabel(const MeasureItem& it, MeasurePoint anchor, std::initializer_list<MeasurePoint> points,
                    int labelHandle)
{
    // A point under the label is still found, as the points are tried first. With two points and
    // label handle 3, an anchor near the second gives 2, one inside the label only gives 3, and
    // one elsewhere gives 0.
    if (int k = FirstNear(anchor, points))
        return k;
    return it.labelRect.Contains(anchor) ? labelHandle : 0;
}

void Shift(MeasurePoint& p, int dx, int dy)
{
    // The sum is formed in 64 bits and held at the 32-bit limits instead of wrapping: 2147483640
    // moved by 10 stays at 2147483647. Points stopped at a limit no longer keep their distance
    // from the others.
    p.x = static_cast<int32_t>(std::clamp<int64_t>(int64_t(p.x) + dx, INT32_MIN, INT32_MAX));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(int64_t(p.y) + dy, INT32_MIN, INT32_MAX));
}

void ShiftRect(MeasureRect& r, int dx, int dy)
{
    // Both corners move by the same amount, which keeps the size unless one of them is stopped at
    // a coordinate limit.
    MeasurePoint a{r.left, r.top}, b{r.right, r.bottom};
    Shift(a, dx, dy);
    Shift(b, dx, dy);
    r = {a.x, a.y, b.x, b.y};
}

void Set(MeasureValues& m, MeasureValueColumn c, double v)
{
    // The flag goes with the number: it marks the column as one that applies to this item, which a
    // value of 0 could not tell.
    m.has[c] = true;
    m.value[c] = v;
}

// Area and perimeter, shared by the closed shapes but the circle.
void OutlineValues(const MeasureItem& it, double f, MeasureValues& m)
{
    // A length takes the factor once and an area twice: with f = 0.5 a perimeter of 40 becomes 20
    // and an area of 100 becomes 25.
    Set(m, MV_PERIMETER, it.perimeter * f);
    Set(m, MV_AREA, it.area * f * f);
}

MeasurePointD D(MeasurePoint p) { return {double(p.x), double(p.y)}; }

// The exact foot of the perpendicular from p onto the line a-b; straight
// across for a line of one point taken as vertical, as the interval takes it.
MeasurePointD Foot(MeasurePoint a, MeasurePoint b, MeasurePoint p)
{
    // Converted before subtracting, so that far apart coordinates cannot overflow an integer.
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double d = dx * dx + dy * dy;
    // The differences of 32-bit integers are exact in a double, so this is 0 only when a and b are
    // the same point; it also keeps the division below from dividing by 0.
    if (d == 0)
        return {double(a.x), double(p.y)};
    // The position along a-b, 0 at a and 1 at b, not limited to that range because the line is
    // taken as endless. For a = (0,0), b = (10,0), p = (15,4) it is 150 / 100 = 1.5, and the foot
    // is (15,0), beyond b.
    const double t = ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / d;
    return {a.x + t * dx, a.y + t * dy};
}

void LineSelection(MeasureSelection& s, MeasurePointD p1, MeasurePointD p2)
{
    s.kind = SELECTION_LINE;
    s.p1 = p1;
    s.p2 = p2;
}

std::vector<double> Numbers(std::initializer_list<MeasurePoint> points)
{
    // Flattens to x, y, x, y, the order PointAt reads back.
    std::vector<double> v;
    for (MeasurePoint p : points) {
        v.push_back(p.x);
        v.push_back(p.y);
    }
    return v;
}

// NaN fails the first test, as it equals nothing, and infinity passes it but fails the second. The
// limit of 1e9 lies within the 32-bit range, so the conversion in PointAt is well defined.
bool WholeCoordinate(double v) { return v == std::trunc(v) && std::fabs(v) <= 1e9; }

// n numbers, all whole coordinates.
bool WholePoints(const std::vector<double>& g, size_t n)
{
    return g.size() == n && std::all_of(g.begin(), g.end(), WholeCoordinate);
}

// Converts without checking, so the numbers must have passed WholeCoordinate first, and g must
// hold at least 2 * i + 2 of them.
MeasurePoint PointAt(const std::vector<double>& g, size_t i) { return {int32_t(g[2 * i]), int32_t(g[2 * i + 1])}; }

// The geometry of a routine of three points.
template <void (*Compute)(MeasureItem&, MeasurePoint, MeasurePoint, MeasurePoint)>
bool From3Points(MeasureItem& it, const std::vector<double>& g)
{
    // A wrong count or a fractional coordinate is refused before the item is touched. The routine
    // is a template argument so that each instance is an ordinary function with the signature the
    // table stores.
    if (!WholePoints(g, 6))
        return false;
    Compute(it, PointAt(g, 0), PointAt(g, 1), PointAt(g, 2));
    return true;
}

template <void (*Compute)(MeasureItem&, MeasurePoint, MeasurePoint)>
bool From2Points(MeasureItem& it, const std::vector<double>& g)
{
    if (!WholePoints(g, 4))
        return false;
    Compute(it, PointAt(g, 0), PointAt(g, 1));
    return true;
}

namespace line {
int DragHandle(const MeasureItem& it, MeasurePoint a) { return PointsThenLabel(it, a, {it.p1, it.p2}, 3); }
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    // Handle 0 takes both ends along, so the line keeps its length and direction; handles 1 and 2
    // move one end each.
    if (handle == 0 || handle == 1)
        Shift(it.p1, dx, dy);
    if (handle == 0 || handle == 2)
        Shift(it.p2, dx, dy);
    if (handle == 3)
        ShiftRect(it.labelRect, dx, dy);
    ComputeLine(it, it.p1, it.p2);
}
MeasurePoint Label(const MeasureItem& it) { return Middle(it.p1, it.p2); }
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.p1, it.p2}; }
void Values(const MeasureItem& it, double f, MeasureValues& m) { Set(m, MV_LENGTH, it.length * f); }
void Outline(const MeasureItem& it, IMeasureOutline& o) { o.Segment(it.p1, it.p2, false); }
void Selection(const MeasureItem& it, MeasureSelection& s) { LineSelection(s, D(it.p1), D(it.p2)); }
std::vector<double> Geometry(const MeasureItem& it) { return Numbers({it.p1, it.p2}); }
}

namespace angle {
int DragHandle(const MeasureItem& it, MeasurePoint a)
{
    // The handles 1, 2 and 3 are the first arm's end, the vertex and the second arm's end. The
    // third entry is pts[3], not pts[2], so handle numbers and array indices part here.
    return PointsThenLabel(it, a, {it.pts[0], it.pts[1], it.pts[3]}, 4);
}
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    // Works on copies of the three points the routine takes. pts[2], from which Outline starts the
    // second arm, is not shifted here and is not among the arguments either.
    MeasurePoint e1 = it.pts[0], v = it.pts[1], e2 = it.pts[3];
    if (handle == 0 || handle == 1)
        Shift(e1, dx, dy);
    if (handle == 0 || handle == 2)
        Shift(v, dx, dy);
    if (handle == 0 || handle == 3)
        Shift(e2, dx, dy);
    if (handle == 4)
        ShiftRect(it.labelRect, dx, dy);
    ComputeAngle(it, e1, v, e2);
}
MeasurePoint Label(const MeasureItem& it)
{
    // The average of the two arm ends and the vertex: (0,0), (10,0) and (0,10) put the label at
    // (3,3).
    return {Mean({it.pts[0].x, it.pts[1].x, it.pts[3].x}), Mean({it.pts[0].y, it.pts[1].y, it.pts[3].y})};
}
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.pts[0], it.pts[1], it.pts[3]}; }
// The factor is left out, as an angle does not change with the scale.
void Values(const MeasureItem& it, double, MeasureValues& m) { Set(m, MV_ANGLE, it.value); }
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    o.Segment(it.pts[0], it.pts[1], false);
    o.Segment(it.pts[2], it.pts[3], false);
}
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    s.kind = SELECTION_ANGLE;
    s.points = {D(it.pts[0]), D(it.pts[1]), D(it.pts[3])};
}
std::vector<double> Geometry(const MeasureItem& it) { return Numbers({it.pts[0], it.pts[1], it.pts[3]}); }
}

namespace interval {
// First line: start pts[0], end pts[2]; second line: start pts[1], end pts[3].
int DragHandle(const MeasureItem& it, MeasurePoint a)
{
    // The first line's ends are handles 1 and 2, the second line's 3 and 4, hence the crossed
    // order of the indices.
    return PointsThenLabel(it, a, {it.pts[0], it.pts[2], it.pts[1], it.pts[3]}, 5);
}
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    // Either end moves its whole line, so a drag changes the distance but never turns a line.
    // Handle 0 enters both this block and the next.
    if (handle <= 2) {
        Shift(it.pts[0], dx, dy);
        Shift(it.pts[2], dx, dy);
    }
    if (handle == 0 || handle == 3 || handle == 4) {
        Shift(it.pts[1], dx, dy);
        Shift(it.pts[3], dx, dy);
    }
    if (handle == 5)
        ShiftRect(it.labelRect, dx, dy);
    // The routine takes the second line as a single point, so its middle is found after the shifts
    // above; taken earlier it would miss the move.
    const MeasurePoint mid{HalfSum(it.pts[1].x, it.pts[3].x), HalfSum(it.pts[1].y, it.pts[3].y)};
    ComputeInterval(it, it.pts[0], it.pts[2], mid);
}
MeasurePoint Label(const MeasureItem& it)
{
    return {Mean({it.pts[0].x, it.pts[1].x, it.pts[2].x, it.pts[3].x}),
            Mean({it.pts[0].y, it.pts[1].y, it.pts[2].y, it.pts[3].y})};
}
// In array order, which is not the numbering of DragHandle: pts[1] comes second here but is handle
// 3 there.
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.pts[0], it.pts[1], it.pts[2], it.pts[3]}; }
// Also the perpendicular's: its distance is the value.
void Values(const MeasureItem& it, double f, MeasureValues& m) { Set(m, MV_LENGTH, it.value * f); }
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    o.Segment(it.pts[0], it.pts[2], false);
    o.Segment(it.pts[1], it.pts[3], false);
}
// The second line is centred on the point it was measured from.
MeasurePoint From(const MeasureItem& it) { return Middle(it.pts[1], it.pts[3]); }
// The distance measured: from that point onto the first line.
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    // The foot is computed anew in doubles, so the exported line ends exactly on the perpendicular
    // instead of at a rounded point.
    LineSelection(s, D(From(it)), Foot(it.pts[0], it.pts[2], From(it)));
}
// Given in the order ComputeInterval takes them: the first line's two ends, then the point
// measured from.
std::vector<double> Geometry(const MeasureItem& it) { return Numbers({it.pts[0], it.pts[2], From(it)}); }
}

namespace rect {
int DragHandle(const MeasureItem& it, MeasurePoint a)
{
    // The names hold only for a rectangle drawn from top left to bottom right. The corners are not
    // sorted, so the handle numbers follow the corners as clicked.
    const int l = it.corner1.x, t = it.corner1.y, r = it.corner2.x, b = it.corner2.y;
    return PointsThenLabel(it, a, {{l, t}, {r, t}, {r, b}, {l, b}}, 5);
}
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    switch (handle) {
    case 0:
        Shift(it.corner1, dx, dy);
        Shift(it.corner2, dx, dy);
        break;
    case 1: Shift(it.corner1, dx, dy); break;
    case 2:
        // This corner takes its x from corner2 and its y from corner1, so each gets one part of
        // the move and the opposite corner stays. Corners (0,0) and (10,20) dragged by (3,-2)
        // become (0,-2) and (13,20).
        Shift(it.corner2, dx, 0);
        Shift(it.corner1, 0, dy);
        break;
    case 3: Shift(it.corner2, dx, dy); break;
    case 4:
        Shift(it.corner1, dx, 0);
        Shift(it.corner2, 0, dy);
        break;
    case 5: ShiftRect(it.labelRect, dx, dy); break;
    default: break;
    }
    ComputeRect(it, it.corner1, it.corner2);
}
MeasurePoint Label(const MeasureItem& it) { return Middle(it.corner1, it.corner2); }
std::vector<MeasurePoint> Handles(const MeasureItem& it)
{
    // The same order round the rectangle as in DragHandle, so the k-th point here is handle k,
    // counted from 1.
    return {it.corner1, {it.corner2.x, it.corner1.y}, it.corner2, {it.corner1.x, it.corner2.y}};
}
void Values(const MeasureItem& it, double f, MeasureValues& m)
{
    // Signed as clicked, in 64 bits: drawn right to left gives a negative width.
    Set(m, MV_WIDTH, static_cast<double>(i64(it.corner2.x) - it.corner1.x) * f);
    Set(m, MV_HEIGHT, static_cast<double>(i64(it.corner2.y) - it.corner1.y) * f);
    OutlineValues(it, f, m);
}
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    const double l = it.corner1.x, t = it.corner1.y, r = it.corner2.x, b = it.corner2.y;
    // Five points for four corners: Polyline does not close a shape by itself, so the first is
    // repeated.
    const MeasurePointD outline[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    o.Polyline(outline, 5);
}
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    s.kind = SELECTION_RECT;
    // A selection box needs its smallest corner and positive sizes, whichever way it was drawn:
    // corners (10,5) and (4,9) give x 4, y 5, width 6, height 4.
    s.x = std::min(it.corner1.x, it.corner2.x);
    s.y = std::min(it.corner1.y, it.corner2.y);
    s.width = std::fabs(double(it.corner2.x) - it.corner1.x);
    s.height = std::fabs(double(it.corner2.y) - it.corner1.y);
}
std::vector<double> Geometry(const MeasureItem& it) { return Numbers({it.corner1, it.corner2}); }
}

namespace circle {
int DragHandle(const MeasureItem& it, MeasurePoint a)
{
    // The label is asked before the rim, so a label lying across the rim can still be moved. A
    // start point on neither counts as the centre, which makes the rest of the circle move it.
    if (it.labelRect.Contains(a))
        return CIRCLE_LABEL_HANDLE;
    return NearRim(it, a) ? CIRCLE_RADIUS_HANDLE : CIRCLE_CENTER_HANDLE;
}
void Drag(MeasureItem& it, int handle, MeasurePoint cursor, int dx, int dy)
{
    if (handle == CIRCLE_CENTER_HANDLE) {
        Shift(it.center, dx, dy);
        // The centre is passed twice where the radius is not being dragged; only the radius handle
        // gives the routine a separate rim point.
        ComputeCircleCenter(it, it.center, it.center);
    } else if (handle == CIRCLE_RADIUS_HANDLE) {
        // Uses the cursor's position itself and not dx and dy, so the rim goes to the cursor even
        // if the drag began slightly beside it.
        ComputeCircleCenter(it, it.center, cursor);
    } else if (handle == CIRCLE_LABEL_HANDLE) {
        ShiftRect(it.labelRect, dx, dy);
        ComputeCircleCenter(it, it.center, it.center);
    }
}
// The circle no tool makes moves as a whole, its values as read.
void DragAlt(MeasureItem& it, int, MeasurePoint, int dx, int dy)
{
    // The handle number is ignored, so a drag from the rim or the label also moves the circle. No
    // routine is called afterwards, which is why the bounds have to be shifted by hand.
    Shift(it.center, dx, dy);
    ShiftRect(it.bounds, dx, dy);
}
MeasurePoint Label(const MeasureItem& it) { return it.center; }
void Values(const MeasureItem& it, double f, MeasureValues& m)
{
    // The circle keeps its perimeter in its own field, circumference, so OutlineValues, which
    // reads perimeter, cannot serve it.
    Set(m, MV_PERIMETER, it.circumference * f);
    Set(m, MV_RADIUS, it.radius * f);
    Set(m, MV_AREA, it.area * f * f);
}
void Outline(const MeasureItem& it, IMeasureOutline& o) { o.Circle(it.center, it.radius); }
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    s.kind = SELECTION_OVAL;
    // The box round the circle: centre (50,40) and radius 10 give x 40, y 30 and sides of 20.
    s.x = it.center.x - it.radius;
    s.y = it.center.y - it.radius;
    s.width = s.height = 2 * it.radius;
}
std::vector<double> Geometry(const MeasureItem& it) { return {double(it.center.x), double(it.center.y), it.radius}; }
bool FromGeometry(MeasureItem& it, const std::vector<double>& g)
{
    // The radius may be fractional, unlike the centre. Written as a negated comparison so that NaN
    // is refused along with 0 and negative numbers.
    if (g.size() != 3 || !WholeCoordinate(g[0]) || !WholeCoordinate(g[1]) || !(g[2] > 0))
        return false;
    SetCircleValues(it, PointAt(g, 0), g[2]);
    return true;
}
}

namespace ellipse {
int DragHandle(const MeasureItem& it, MeasurePoint a) { return it.labelRect.Contains(a) ? 1 : 0; }
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    // A move leaves axes, angle, perimeter and area as they are, so nothing is recomputed, but the
    // bounds must follow the centre here.
    if (handle == 0) {
        Shift(it.center, dx, dy);
        ShiftRect(it.bounds, dx, dy);
    } else if (handle == 1) {
        ShiftRect(it.labelRect, dx, dy);
    }
}
void Values(const MeasureItem& it, double f, MeasureValues& m)
{
    OutlineValues(it, f, m);
    // The item keeps the angle in radians; the column is in degrees.
    Set(m, MV_ANGLE, it.angle * RAD_TO_DEG);
}
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    MeasurePointD pts[ELLIPSE_POINTS];
    EllipsePolyline(it.center, it.a, it.b, it.angle, pts);
    o.Polyline(pts, ELLIPSE_POINTS);
}
// Given by its major axis and the ratio of the minor one to it; the first
// axis may be the shorter.
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    s.kind = SELECTION_ELLIPSE;
    const bool aMajor = it.a >= it.b;
    const double major = aMajor ? it.a : it.b;
    // When b is the longer axis, the major axis stands a quarter turn from the stored angle. With
    // a = 3, b = 6 and angle 0 the ends lie 6 above and 6 below the centre, and the ratio is 3 / 6
    // = 0.5.
    const double dir = aMajor ? it.angle : it.angle + std::numbers::pi / 2;
    const MeasurePointD c = D(it.center);
    s.p1 = {c.x - major * std::cos(dir), c.y - major * std::sin(dir)};
    s.p2 = {c.x + major * std::cos(dir), c.y + major * std::sin(dir)};
    // With both axes 0 the quotient would be 0 / 0, so the ratio is set to 1 instead.
    s.ratio = major > 0 ? (aMajor ? it.b : it.a) / major : 1.0;
    MeasurePointD outline[ELLIPSE_POINTS];
    EllipsePolyline(it.center, it.a, it.b, it.angle, outline);
    s.points.assign(outline, outline + ELLIPSE_POINTS);
}
std::vector<double> Geometry(const MeasureItem& it)
{
    return {double(it.center.x), double(it.center.y), it.a, it.b, it.angle};
}
bool FromGeometry(MeasureItem& it, const std::vector<double>& g)
{
    // The first axis must be above 0 but the second may be 0, a flat ellipse. The negated tests
    // refuse NaN as well.
    if (g.size() != 5 || !WholeCoordinate(g[0]) || !WholeCoordinate(g[1]) || !(g[2] > 0) || !(g[3] >= 0))
        return false;
    SetEllipseValues(it, PointAt(g, 0), g[2], g[3], g[4]);
    return true;
}
}

namespace polygon {
// The label is asked first.
int DragHandle(const MeasureItem& it, MeasurePoint a)
{
    if (it.labelRect.Contains(a))
        return POLYGON_LABEL_HANDLE;
    // Vertex k is handle k + 1, since 0 means the whole polygon; Drag takes the 1 off again.
    const int n = PolygonVertices(it);
    for (int k = 0; k < n; ++k)
        if (IsNearPoint(a, it.vertices[k]))
            return k + 1;
    return 0;
}
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    // Bounded once for the whole drag. ComputePolygon is handed the item's own vertex array here
    // and a separate one in FromGeometry, so it has to cope with both.
    const int n = PolygonVertices(it);
    if (handle == 0) {
        for (int k = 0; k < n; ++k)
            Shift(it.vertices[k], dx, dy);
    } else if (handle == POLYGON_LABEL_HANDLE) {
        ShiftRect(it.labelRect, dx, dy);
    } else if (handle <= n) {
        Shift(it.vertices[handle - 1], dx, dy);
    }
    // A polygon read from a file with fewer than 3 vertices keeps its values.
    ComputePolygon(it, it.vertices, n);
}
MeasurePoint Label(const MeasureItem& it)
{
    const int n = PolygonVertices(it);
    // Keeps the divisions below from dividing by 0.
    if (n == 0)
        return {};
    i64 sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += it.vertices[i].x;
        sy += it.vertices[i].y;
    }
    // The mean of the vertices, not the centre of the area, so crowded vertices pull it: (0,0),
    // (10,0), (10,10), (5,10), (0,10) give (5,6).
    return {static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
}
std::vector<MeasurePoint> Handles(const MeasureItem& it)
{
    return std::vector<MeasurePoint>(it.vertices, it.vertices + PolygonVertices(it));
}
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    const int n = PolygonVertices(it);
    // Without this an empty polygon would be drawn as a single point at (0,0), copied from the
    // untouched first entry.
    if (n < 1)
        return;
    // One place more than the most vertices, for the repeated first point that closes the outline.
    MeasurePointD pts[MAX_POLYGON_VERTICES + 1];
    for (int i = 0; i < n; ++i)
        pts[i] = {static_cast<double>(it.vertices[i].x), static_cast<double>(it.vertices[i].y)};
    pts[n] = pts[0];
    o.Polyline(pts, n + 1);
}
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    s.kind = SELECTION_POLYGON;
    // Appends, so the selection must come in with no points. The first vertex is not repeated,
    // unlike in Outline.
    for (int i = 0; i < PolygonVertices(it); ++i)
        s.points.push_back(D(it.vertices[i]));
}
std::vector<double> Geometry(const MeasureItem& it)
{
    std::vector<double> v;
    for (int i = 0; i < PolygonVertices(it); ++i) {
        v.push_back(it.vertices[i].x);
        v.push_back(it.vertices[i].y);
    }
    return v;
}
bool FromGeometry(MeasureItem& it, const std::vector<double>& g)
{
    // An odd count is caught by the size test below: 7 numbers give n = 3, and 7 is not 6. The
    // limit on n has to be checked before v is filled, as v has a fixed size.
    const size_t n = g.size() / 2;
    if (n < 3 || n > size_t(MAX_POLYGON_VERTICES) || !WholePoints(g, 2 * n))
        return false;
    MeasurePoint v[MAX_POLYGON_VERTICES];
    for (size_t i = 0; i < n; ++i)
        v[i] = PointAt(g, i);
    ComputePolygon(it, v, int(n));
    return true;
}
}

namespace perpendicular {
int DragHandle(const MeasureItem& it, MeasurePoint a)
{
    return PointsThenLabel(it, a, {it.pts[0], it.pts[1], it.pts[2]}, 4);
}
void Drag(MeasureItem& it, int handle, MeasurePoint, int dx, int dy)
{
    // Only the base's ends and the measured point are moved; the foot, pts[3], follows from them
    // and is left to the routine.
    MeasurePoint a = it.pts[0], b = it.pts[1], c = it.pts[2];
    if (handle == 0 || handle == 1)
        Shift(a, dx, dy);
    if (handle == 0 || handle == 2)
        Shift(b, dx, dy);
    if (handle == 0 || handle == 3)
        Shift(c, dx, dy);
    if (handle == 4)
        ShiftRect(it.labelRect, dx, dy);
    ComputePerpendicular(it, a, b, c);
}
MeasurePoint Label(const MeasureItem& it) { return Middle(it.pts[2], it.pts[3]); }
// A single square, on the measured point, though DragHandle also accepts the base's ends; the
// point is handle 3 there, not 1.
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.pts[2]}; }
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    o.Segment(it.pts[0], it.pts[1], true);
    o.Segment(it.pts[2], it.pts[3], false);
}
// The distance measured: from the point onto the base, or to the foot
// stored when the base has no direction.
void Selection(const MeasureItem& it, MeasureSelection& s)
{
    // Foot would answer a one-point base with a point straight across, the interval's convention,
    // so the stored foot is used in that case.
    LineSelection(s, D(it.pts[2]), it.pts[0] == it.pts[1] ? D(it.pts[3]) : Foot(it.pts[0], it.pts[1], it.pts[2]));
}
std::vector<double> Geometry(const MeasureItem& it) { return Numbers({it.pts[0], it.pts[1], it.pts[2]}); }
}

// The record stays a plain struct, so a field is found by its offset.
static_assert(std::is_standard_layout_v<MeasureItem>);

// Both helpers and the layouts built with them are constant expressions, so the offsets are fixed
// at compile time.
constexpr MeasureFileField Point(size_t offset) { return {FILE_POINT, offset}; }
constexpr MeasureFileField Value(size_t offset) { return {FILE_VALUE, offset}; }

#define ITEM_AT(member) offsetof(MeasureItem, member)

// Angle and interval write their stored points first, third, second, fourth.
constexpr MeasureFileLayout CROSSED_POINTS_FILE{
    0, 5,
    {Point(ITEM_AT(pts[0])), Point(ITEM_AT(pts[2])), Point(ITEM_AT(pts[1])), Point(ITEM_AT(pts[3])),
     Value(ITEM_AT(value))},
    false};
// Shared by both circle types.
constexpr MeasureFileLayout CIRCLE_FILE{
    0, 4,
    {Point(ITEM_AT(center)), Value(ITEM_AT(radius)), Value(ITEM_AT(circumference)), Value(ITEM_AT(area))},
    false};

const MeasureLabelLine PERIMETER_LINE{"周囲長:", MV_PERIMETER};
const MeasureLabelLine AREA_LINE{"面積  :", MV_AREA};

constexpr MeasureStoredValues VALUE_STORED{1, {ITEM_AT(value)}};
constexpr MeasureStoredValues OUTLINE_STORED{2, {ITEM_AT(perimeter), ITEM_AT(area)}};
// The radius is not listed, because it already travels as the third number of the circle's
// geometry.
constexpr MeasureStoredValues CIRCLE_STORED{2, {ITEM_AT(circumference), ITEM_AT(area)}};

// type, name, label place, handles, values, outline, picked on lines, drag handle, drag,
// label lines, label width line and height, data file fields,
// ROI selection, geometry and back, stored results, handle on the rim.
const MeasureTypeInfo TYPES[] = {
    {MT_LINE, "直線", line::Label, line::Handles, line::Values,
     line::Outline, true, line::DragHandle, line::Drag,
     1, {{"長さ:", MV_LENGTH}}, 0, 0,
     {0, 3, {Point(ITEM_AT(p1)), Point(ITEM_AT(p2)), Value(ITEM_AT(length))}, false},
     line::Selection, line::Geometry, From2Points<ComputeLine>, {1, {ITEM_AT(length)}}, false},
    {MT_ANGLE, "角度", angle::Label, angle::Handles, angle::Values,
     angle::Outline, true, angle::DragHandle, angle::Drag,
     1, {{"角度:", MV_ANGLE}}, 0, 0, CROSSED_POINTS_FILE,
     angle::Selection, angle::Geometry, From3Points<ComputeAngle>, VALUE_STORED, false},
    {MT_INTERVAL, "間隔", interval::Label, interval::Handles, interval::Values,
     interval::Outline, true, interval::DragHandle, interval::Drag,
     1, {{"距離:", MV_LENGTH}}, 0, 0, CROSSED_POINTS_FILE,
     interval::Selection, interval::Geometry, From3Points<ComputeInterval>, VALUE_STORED, false},
    {MT_RECT, "四角形", rect::Label, rect::Handles, rect::Values,
     rect::Outline, false, rect::DragHandle, rect::Drag,
     4, {{"幅    :", MV_WIDTH}, {"高さ  :", MV_HEIGHT}, PERIMETER_LINE, AREA_LINE}, 3, 4,
     {0, 4, {Point(ITEM_AT(corner1)), Point(ITEM_AT(corner2)), Value(ITEM_AT(perimeter)), Value(ITEM_AT(area))},
      false},
     rect::Selection, rect::Geometry, From2Points<ComputeRect>, OUTLINE_STORED, false},
    {MT_CIRCLE, "円", circle::Label, NoHandles, circle::Values,
     circle::Outline, false, circle::DragHandle, circle::Drag,
     3, {PERIMETER_LINE, AREA_LINE, {"半径  :", MV_RADIUS}}, 1, 3, CIRCLE_FILE,
     circle::Selection, circle::Geometry, circle::FromGeometry, CIRCLE_STORED, true},
    {MT_CIRCLE_ALT, "円", circle::Label, NoHandles, circle::Values,
     circle::Outline, false, circle::DragHandle, circle::DragAlt,
     3, {PERIMETER_LINE, AREA_LINE, {"半径  :", MV_RADIUS}}, 1, 3, CIRCLE_FILE,
     circle::Selection, circle::Geometry, circle::FromGeometry, CIRCLE_STORED, true},
    {MT_ELLIPSE, "楕円", circle::Label, NoHandles, ellipse::Values,
     ellipse::Outline, false, ellipse::DragHandle, ellipse::Drag,
     3, {PERIMETER_LINE, AREA_LINE, {"角度  :", MV_ANGLE}}, 0, 3,
     {0, 6,
      {Point(ITEM_AT(center)), Value(ITEM_AT(a)), Value(ITEM_AT(b)), Value(ITEM_AT(angle)),
       Value(ITEM_AT(perimeter)), Value(ITEM_AT(area))},
      false},
     ellipse::Selection, ellipse::Geometry, ellipse::FromGeometry, OUTLINE_STORED, false},
    {MT_POLYGON, "多角形", polygon::Label, polygon::Handles, OutlineValues,
     polygon::Outline, false, polygon::DragHandle, polygon::Drag,
     2, {PERIMETER_LINE, AREA_LINE}, 0, 3,
     {-1, 3, {{FILE_VERTEX_COUNT, ITEM_AT(vertexCount)}, Value(ITEM_AT(perimeter)), Value(ITEM_AT(area))}, true},
     polygon::Selection, polygon::Geometry, polygon::FromGeometry, OUTLINE_STORED, false},
    {MT_PERPENDICULAR, "垂直線", perpendicular::Label, perpendicular::Handles, interval::Values,
     perpendicular::Outline, true, perpendicular::DragHandle, perpendicular::Drag,
     1, {{"距離:", MV_LENGTH}}, 0, 0,
     {0, 5,
      {Point(ITEM_AT(pts[0])), Point(ITEM_AT(pts[1])), Point(ITEM_AT(pts[2])), Point(ITEM_AT(pts[3])),
       Value(ITEM_AT(value))},
      false},
     perpendicular::Selection, perpendicular::Geometry, From3Points<ComputePerpendicular>, VALUE_STORED, false},
};

#undef ITEM_AT
}  // namespace

void EllipsePolyline(MeasurePoint center, double a, double b, double angle, MeasurePointD out[ELLIPSE_POINTS])
{
    // Each point is taken on the unturned ellipse, turned by angle (in radians) and moved to the
    // centre. The degree is the ellipse's parameter, not the direction seen from the centre. For
    // centre (100,50), a = 20, b = 10 and angle 0, entry 0 is (120,50) and entry 90 is (100,60).
    const DegreeTable& deg = Degrees();
    const double cosPhi = std::cos(angle), sinPhi = std::sin(angle);
    for (int i = 0; i < ELLIPSE_POINTS; ++i) {
        out[i].x = center.x + a * deg.cos[i] * cosPhi - b * deg.sin[i] * sinPhi;
        out[i].y = center.y + a * deg.cos[i] * sinPhi + b * deg.sin[i] * cosPhi;
    }
}

bool NearRim(const MeasureItem& it, MeasurePoint p)
{
    const double dx = double(p.x) - it.center.x, dy = double(p.y) - it.center.y;
    // Counts on both sides of the rim. In a circle with a radius of at most HANDLE_HALF the centre
    // itself is near the rim, so a drag from there changes the radius.
    return std::fabs(std::sqrt(dx * dx + dy * dy) - it.radius) <= HANDLE_HALF;
}

const MeasureTypeInfo* MeasureTypeOf(int type)
{
    // By reference, so that the address returned is that of the table's row, valid for the whole
    // run, and not of a local copy.
    for (const MeasureTypeInfo& t : TYPES)
        if (t.type == type)
            return &t;
    return nullptr;
}

std::span<const MeasureTypeInfo> MeasureTypeTable() { return TYPES; }

int FileFieldsNeeded(const MeasureFileLayout& layout, int sub)
{
    if (sub == layout.sub) {
        int n = 3;
        for (int k = 0; k < layout.fieldCount; ++k)
            n += layout.fields[k].kind == FILE_POINT ? 2 : 1;
        return n;
    }
    // A vertex line adds x and y to the first three. The polygon's data line has SubNo -1, so it
    // is not confused with vertex 0.
    return layout.vertexLines && sub >= 0 ? 5 : 3;
}

bool ItemFromGeometry(int type, const std::vector<double>& geometry, MeasureItem& item)
{
    const MeasureTypeInfo* t = MeasureTypeOf(type);
    // The row's function refuses bad numbers before it changes anything, so on false the item is
    // as it was passed in.
    if (!t || !t->fromGeometry(item, geometry))
        return false;
    // The circle no tool makes is rebuilt by the circle's routine.
    item.type = type;
    return true;
}

std::vector<double*> StoredValues(MeasureItem& item)
{
    // The pointers lead into the item itself: writing through them changes its results, and they
    // are valid only as long as the item stays in place. Their order is that of the row's offsets.
    std::vector<double*> v;
    if (const MeasureTypeInfo* t = MeasureTypeOf(item.type))
        for (int k = 0; k < std::clamp(t->stored.count, 0, MAX_STORED_VALUES); ++k)
            v.push_back(reinterpret_cast<double*>(reinterpret_cast<char*>(&item) + t->stored.offsets[k]));
    return v;
}

const char* MeasureTypeName(int type)
{
    const MeasureTypeInfo* t = MeasureTypeOf(type);
    // An unknown code gives an empty string, not a null pointer, so the result can be used as text
    // unchecked.
    return t ? t->name : "";
}
