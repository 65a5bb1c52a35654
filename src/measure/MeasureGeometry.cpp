/*
 * Computes an item's stored points, pixel values and bounds from int32 image coordinates.
 * Differences are taken in 64 or 128 bits or in double, and results that go back into coordinates
 * are truncated towards zero and saturated. The circle constructions all end in SetCircleValues
 * and the ellipse in SetEllipseValues, so an edit and a new item get their values the same way.
 * Routines that can fail test their input, or work on locals, before the first write to the item.
 */
#include "measure/MeasureGeometry.h"

#include "measure/MeasureTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
using i64 = int64_t;
using i128 = __int128;

int32_t Clamp32(i64 v)
{
    return static_cast<int32_t>(std::clamp<i64>(v, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

int32_t Clamp32(i128 v)
{
    // Compared before the cast, because narrowing a 128-bit value that does not fit would keep
    // only its low bits.
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

double Distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

double Distance(MeasurePoint p, MeasurePoint q)
{
    return Distance(static_cast<double>(i64(p.x) - q.x), static_cast<double>(i64(p.y) - q.y));
}

// Running extent whose maximum starts at 0 and minimum at one million, so the
// right/bottom never fall below 0 and the left/top never rise above 1000000.
struct ClampedExtent {
    // With the points (-5, -7) and (-3, -2) the result is {-5, -7, 0, 0}: the right and bottom
    // stay at their start value.
    int32_t minX = EXTENT_MIN_START, minY = EXTENT_MIN_START;
    int32_t maxX = EXTENT_MAX_START, maxY = EXTENT_MAX_START;
    void Add(int32_t x, int32_t y)
    {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    void Add(MeasurePoint p) { Add(p.x, p.y); }
    MeasureRect Rect() const { return {minX, minY, maxX, maxY}; }
};

// Follows the two points exactly, without the start values of ClampedExtent. A horizontal line
// gives top == bottom, and MeasureRect::Contains is then false for every point.
MeasureRect PlainBounds(MeasurePoint p, MeasurePoint q)
{
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

// Distance of p2 from the line p0-p1 in slope form; dx = x1 - x0 must not be 0.
double SlopeDistance(MeasurePoint p0, MeasurePoint p1, MeasurePoint p2, double& k)
{
    const double dx = static_cast<double>(i64(p1.x) - p0.x);
    const double dy = static_cast<double>(i64(p1.y) - p0.y);
    k = dy / dx;
    // cross / dx is where the line meets x = 0, and the difference of products still fits 64 bits
    // for int32 input. For p0 (0,0), p1 (4,3), p2 (0,5): k = 0.75, cross = 0, distance 5 / 1.25 =
    // 4.
    const double cross = static_cast<double>(i64(p1.x) * p0.y - i64(p0.x) * p1.y);
    return std::fabs(p2.y - k * p2.x - cross / dx) / std::sqrt(k * k + 1.0);
}
}

int32_t TruncateToInt(double v)
{
    // NaN fails both range comparisons below, and converting it or an out-of-range double to an
    // integer is undefined, so all three cases are handled before the cast.
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);  // the conversion drops the fraction towards zero
}

// Drops the fraction towards zero on both sides: 0 and 3 give 1, 0 and -3 give -1.
int32_t HalfSum(int32_t a, int32_t b) { return static_cast<int32_t>((i64(a) + b) / 2); }

bool ProjectPointOnLine(MeasurePoint l1, MeasurePoint l2, MeasurePoint p, MeasurePoint& foot, double& distance)
{
    // Exact integer arithmetic in 128 bits: no overflow for any int32 input.
    const i128 A = i128(l2.y) - l1.y;
    // The line is A*x + B*y + C = 0 and D its squared length. For l1 (0,0), l2 (10,0), p (3,4): A
    // = 0, B = -10, C = 0, D = 100, so the foot is (3,0) and the distance 40 / 10 = 4.
    const i128 B = i128(l1.x) - l2.x;
    const i128 C = i128(l2.x) * l1.y - i128(l1.x) * l2.y;
    const i128 D = A * A + B * B;
    if (D == 0)
        return false;
    // Integer division drops the fraction towards zero, as truncation does.
    foot.x = Clamp32((B * B * p.x - A * B * p.y - A * C) / D);
    foot.y = Clamp32((A * A * p.y - A * B * p.x - B * C) / D);
    // Measured from p to the line itself and not to the truncated foot, so the distance keeps its
    // fraction.
    i128 n = A * p.x + B * p.y + C;
    if (n < 0)
        n = -n;
    distance = static_cast<double>(n) / std::sqrt(static_cast<double>(D));
    return true;
}

bool CircleThrough3Points(MeasurePoint p1, MeasurePoint p2, MeasurePoint p3, MeasurePoint& center, double& radius)
{
    const i64 ai = i64(p2.x) - p1.x, bi = i64(p2.y) - p1.y;
    const i64 ci = i64(p3.x) - p1.x, di = i64(p3.y) - p1.y;
    // The cross product of p1-p2 and p1-p3 is zero exactly when the points are collinear or
    // coincide. Each product can reach 2^64, hence 128 bits.
    if (i128(ai) * di - i128(bi) * ci == 0)
        return false;
    const double a = static_cast<double>(ai), b = static_cast<double>(bi);
    const double c = static_cast<double>(ci), d = static_cast<double>(di);
    const double det = a * d - b * c;
    const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
    // The centre is equally far from all three points; cy below follows from cx. When bi is 0 the
    // test above guarantees that di is not, so the other pair can be divided by. For (0,0), (4,0),
    // (0,3): cx = 2, cy = 1.5, radius 2.5.
    const double cx = x1 + ((a * a + b * b) * d - (c * c + d * d) * b) / det * 0.5;
    double cy;
    if (bi != 0)
        cy = (a * (x1 + x2 - 2 * cx) + b * (y1 + y2)) / b * 0.5;
    else
        cy = (c * (x1 + x3 - 2 * cx) + d * (y1 + y3)) / d * 0.5;
    const double r1 = Distance(cx - x1, cy - y1);
    const double r2 = Distance(cx - x2, cy - y2);
    const double r3 = Distance(cx - x3, cy - y3);
    // Averaged from the untruncated centre; only the stored centre loses its fraction, (2, 1.5)
    // becoming (2, 1).
    const double r = (r2 + r1 + r3) / 3;
    // Nearly collinear points far apart can overflow to infinity.
    if (!std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy))
        return false;
    radius = r;
    center = {TruncateToInt(cx), TruncateToInt(cy)};
    return true;
}

void ComputeLine(MeasureItem& item, MeasurePoint p1, MeasurePoint p2)
{
    item.type = MT_LINE;
    item.p1 = p1;
    item.p2 = p2;
    item.length = Distance(p1, p2);
    item.bounds = PlainBounds(p1, p2);
}

void ComputeAngle(MeasureItem& item, MeasurePoint end1, MeasurePoint vertex, MeasurePoint end2)
{
    item.type = MT_ANGLE;
    item.pts[0] = end1;
    item.pts[1] = vertex;
    item.pts[2] = vertex;
    item.pts[3] = end2;
    const double ux = static_cast<double>(i64(end1.x) - vertex.x), uy = static_cast<double>(i64(end1.y) - vertex.y);
    const double wx = static_cast<double>(i64(end2.x) - vertex.x), wy = static_cast<double>(i64(end2.y) - vertex.y);
    const double su = ux * ux + uy * uy;
    const double sw = wx * wx + wy * wy;
    // An arm of zero length has no direction; the cosine stays 0 and the item reads about 90
    // degrees.
    double cosine = 0.0;
    if (su != 0 && sw != 0)
        cosine = (ux * wx + uy * wy) / (std::sqrt(su) * std::sqrt(sw));
    // Rounding can put parallel arms a hair beyond +-1, where arccos has no value.
    cosine = std::clamp(cosine, -1.0, 1.0);
    // RAD_TO_DEG is built on PI_APPROX, so a straight angle comes out as about 180.000003.
    item.value = std::acos(cosine) * RAD_TO_DEG;
    ClampedExtent e;
    e.Add(end1);
    e.Add(vertex);
    e.Add(end2);
    item.bounds = e.Rect();
}

void ComputeInterval(MeasureItem& item, MeasurePoint p0, MeasurePoint p1, MeasurePoint p2)
{
    item.type = MT_INTERVAL;
    const i64 dxi = i64(p1.x) - p0.x;
    const double dx = static_cast<double>(dxi);
    const double dy = static_cast<double>(i64(p1.y) - p0.y);
    // q1 and q2 are the ends of the parallel through p2, half of p0-p1 to either side. For p0
    // (0,0), p1 (10,0), p2 (4,7) they are (-1,7) and (9,7), and the value is 7.
    MeasurePoint q1, q2;
    if (dxi != 0) {
        double k = 0;
        item.value = SlopeDistance(p0, p1, p2, k);
        // The offset is truncated before it is applied, which keeps both ends symmetric about p2:
        // dx = 5 puts them 2 to either side.
        q1 = {Clamp32(i64(p2.x) - TruncateToInt(0.5 * dx)), Clamp32(i64(p2.y) - TruncateToInt(0.5 * k * dx))};
        q2 = {Clamp32(i64(p2.x) - TruncateToInt(-0.5 * dx)), Clamp32(i64(p2.y) - TruncateToInt(-0.5 * k * dx))};
    } else {
        // A vertical line has no slope, so the distance is the difference in x. Coinciding p0 and
        // p1 also come here, and q1 and q2 then both fall on p2.
        q1 = {p2.x, Clamp32(i64(p2.y) - TruncateToInt(0.5 * dy))};
        q2 = {p2.x, Clamp32(i64(p2.y) - TruncateToInt(-0.5 * dy))};
        item.value = std::fabs(static_cast<double>(i64(p0.x) - p2.x));
    }
    item.pts[0] = p0;
    item.pts[1] = q1;
    item.pts[2] = p1;
    item.pts[3] = q2;
    ClampedExtent e;
    e.Add(p0);
    e.Add(p1);
    e.Add(q1);
    e.Add(q2);
    item.bounds = e.Rect();
}

void ComputeRect(MeasureItem& item, MeasurePoint c1, MeasurePoint c2)
{
    item.type = MT_RECT;
    item.corner1 = c1;
    item.corner2 = c2;
    // Absolute differences, so the values do not depend on which corner was clicked first.
    const double w = static_cast<double>(std::llabs(i64(c2.x) - c1.x));
    const double h = static_cast<double>(std::llabs(i64(c2.y) - c1.y));
    item.perimeter = 2 * h + 2 * w;
    item.area = w * h;
    item.bounds = PlainBounds(c1, c2);
}

// Leaves the type alone; the callers here set it.
void SetCircleValues(MeasureItem& item, MeasurePoint center, double radius)
{
    item.center = center;
    item.radius = radius;
    item.circumference = (radius + radius) * PI_APPROX;
    item.area = radius * radius * PI_APPROX;
    // The bounds use the whole-pixel radius: centre (10,10) with radius 2.5 gives {8, 8, 12, 12}.
    const int32_t t = TruncateToInt(radius);
    item.bounds = {Clamp32(i64(center.x) - t), Clamp32(i64(center.y) - t), Clamp32(i64(center.x) + t),
                   Clamp32(i64(center.y) + t)};
}

void ComputeCircleCenter(MeasureItem& item, MeasurePoint center, MeasurePoint rim)
{
    item.type = MT_CIRCLE;
    // Read before SetCircleValues overwrites it; this is the radius that survives when rim equals
    // center.
    double r = item.radius;
    if (!(rim == center))
        r = Distance(center, rim);
    SetCircleValues(item, center, r);
}

bool ComputeCircleAroundCenter(MeasureItem& item, MeasurePoint center, MeasurePoint rim)
{
    if (rim == center)
        return false;
    ComputeCircleCenter(item, center, rim);
    return true;
}

void ComputeCircle2Pt(MeasureItem& item, MeasurePoint p, MeasurePoint q)
{
    item.type = MT_CIRCLE;
    // For (0,0) and (5,0) the centre is truncated to (2,0), while the radius stays 2.5.
    const MeasurePoint c{HalfSum(p.x, q.x), HalfSum(p.y, q.y)};
    // Half the distance P-Q, not the distance from the integer centre.
    const double r = Distance((static_cast<double>(i64(p.x) - q.x)) * 0.5, (static_cast<double>(i64(p.y) - q.y)) * 0.5);
    SetCircleValues(item, c, r);
}

bool ComputeCircle3Pt(MeasureItem& item, MeasurePoint p1, MeasurePoint p2, MeasurePoint p3)
{
    // Results go into locals first, so a failure leaves the item's type and values as they were.
    MeasurePoint c;
    double r = 0;
    if (!CircleThrough3Points(p1, p2, p3, c, r))
        return false;
    item.type = MT_CIRCLE;
    SetCircleValues(item, c, r);
    return true;
}

bool ComputeEllipse(MeasureItem& item, MeasurePoint p0, MeasurePoint p1, MeasurePoint p2)
{
    // Any two distinct points define the first axis; a vertical one has no
    // slope, so its distance is taken straight across.
    if (p0 == p1)
        return false;
    const double dx = static_cast<double>(i64(p1.x) - p0.x);
    const double dy = static_cast<double>(i64(p1.y) - p0.y);
    const double a = std::sqrt(dx * dx + dy * dy) * 0.5;
    double k = 0;
    // b is the distance of p2 from the axis line, so p2 itself need not lie on the ellipse. For p0
    // (0,0), p1 (10,0), p2 (3,4): centre (5,0), a = 5, b = 4. b may exceed a, or be 0 when p2 is
    // on the line.
    const double b = p0.x == p1.x ? std::fabs(static_cast<double>(i64(p2.x) - p0.x)) : SlopeDistance(p0, p1, p2, k);
    const double phi = std::atan2(dy, dx);
    SetEllipseValues(item, MeasurePoint{HalfSum(p0.x, p1.x), HalfSum(p0.y, p1.y)}, a, b, phi);
    return true;
}

void SetEllipseValues(MeasureItem& item, MeasurePoint center, double a, double b, double angle)
{
    // a + b must not be 0, or q is NaN and so is the perimeter; ComputeEllipse ensures this by
    // refusing p0 == p1.
    const double q = (a - b) / (a + b);
    const double h3 = 3 * (q * q);

    item.type = MT_ELLIPSE;
    item.center = center;
    item.a = a;
    item.b = b;
    item.angle = angle;
    // Ramanujan's approximation of the perimeter. With a == b, h3 is 0 and it reduces to the
    // circle's 2 * a * PI_APPROX.
    item.perimeter = (h3 / (std::sqrt(4 - h3) + 10) + 1) * ((a + b) * PI_APPROX);
    item.area = a * PI_APPROX * b;

    MeasurePointD outline[ELLIPSE_POINTS];
    // The bounds come from the truncated outline points, so they take in the tilt of the axes.
    EllipsePolyline(center, a, b, angle, outline);
    ClampedExtent e;
    for (const MeasurePointD& p : outline)
        e.Add(TruncateToInt(p.x), TruncateToInt(p.y));
    item.bounds = e.Rect();
}

bool ComputePolygon(MeasureItem& item, const MeasurePoint* points, int n)
{
    if (points == nullptr || n < 3)
        return false;
    // The record has room for 30 vertices; the values describe what is stored.
    n = std::min(n, MAX_POLYGON_VERTICES);
    item.type = MT_POLYGON;
    item.vertexCount = n;
    // Copy first: the points may be the item's own vertices.
    MeasurePoint v[MAX_POLYGON_VERTICES];
    std::copy(points, points + n, v);
    // Entries from n on keep their former content; vertexCount tells how many are valid.
    std::copy(v, v + n, item.vertices);

    double perimeter = 0;
    double sum = 0;
    ClampedExtent e;
    for (int i = 0; i < n; ++i) {
        const MeasurePoint& p = v[i];
        // The modulo joins the last vertex to the first, so callers need not repeat the starting
        // point.
        const MeasurePoint& q = v[(i + 1) % n];
        perimeter += Distance(p, q);
        // Adds up twice the signed area, whose sign depends on the drawing direction. For (0,0),
        // (4,0), (4,3) the terms are 0, 0 and 12, so the area is 6. The factors are made double
        // before multiplying, as their product can exceed 64 bits.
        sum += static_cast<double>(i64(p.x) - q.x) * static_cast<double>(i64(p.y) + q.y);
        e.Add(p);
    }
    item.perimeter = perimeter;
    item.area = 0.5 * std::fabs(sum);
    item.bounds = e.Rect();
    return true;
}

void ComputePerpendicular(MeasureItem& item, MeasurePoint a, MeasurePoint b, MeasurePoint c)
{
    item.type = MT_PERPENDICULAR;
    MeasurePoint foot;
    double d = 0;
    if (!ProjectPointOnLine(a, b, c, foot, d)) {
        // Base points that coincide give no line; the base shrinks to the point
        // A, which is then the foot, and the distance is that from C to A.
        foot = a;
        d = Distance(c, a);
    }
    item.pts[0] = a;
    item.pts[1] = b;
    item.pts[2] = c;
    item.pts[3] = foot;
    item.value = d;
    // Spans only the measured stretch from C to the foot; the base A-B may reach outside.
    item.bounds = PlainBounds(c, foot);
}
