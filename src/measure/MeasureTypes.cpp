#include "measure/MeasureTypes.h"

#include "measure/MeasureGeometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {
using i64 = int64_t;

// cos and sin of whole degrees, in the program's own pi.
struct DegreeTable {
    double cos[ELLIPSE_POINTS];
    double sin[ELLIPSE_POINTS];
    DegreeTable()
    {
        for (int i = 0; i < ELLIPSE_POINTS; ++i) {
            cos[i] = std::cos(i * DEG_TO_RAD);
            sin[i] = std::sin(i * DEG_TO_RAD);
        }
    }
};

const DegreeTable& Degrees()
{
    static const DegreeTable table;
    return table;
}

int PolygonVertices(const MeasureItem& it) { return std::clamp<int>(it.vertexCount, 0, MAX_POLYGON_VERTICES); }

int32_t Mean(std::initializer_list<int32_t> v)
{
    i64 s = 0;
    for (int32_t x : v)
        s += x;
    return static_cast<int32_t>(s / static_cast<i64>(v.size()));
}

MeasurePoint Middle(MeasurePoint a, MeasurePoint b) { return {HalfSum(a.x, b.x), HalfSum(a.y, b.y)}; }

std::vector<MeasurePoint> NoHandles(const MeasureItem&) { return {}; }

void Set(MeasureValues& m, MeasureValueColumn c, double v)
{
    m.has[c] = true;
    m.value[c] = v;
}

// Area and perimeter, shared by the closed shapes but the circle.
void OutlineValues(const MeasureItem& it, double f, MeasureValues& m)
{
    Set(m, MV_PERIMETER, it.perimeter * f);
    Set(m, MV_AREA, it.area * f * f);
}

namespace line {
MeasurePoint Label(const MeasureItem& it) { return Middle(it.p1, it.p2); }
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.p1, it.p2}; }
void Values(const MeasureItem& it, double f, MeasureValues& m) { Set(m, MV_LENGTH, it.length * f); }
void Outline(const MeasureItem& it, IMeasureOutline& o) { o.Segment(it.p1, it.p2, false); }
}

namespace angle {
MeasurePoint Label(const MeasureItem& it)
{
    return {Mean({it.pts[0].x, it.pts[1].x, it.pts[3].x}), Mean({it.pts[0].y, it.pts[1].y, it.pts[3].y})};
}
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.pts[0], it.pts[1], it.pts[3]}; }
void Values(const MeasureItem& it, double, MeasureValues& m) { Set(m, MV_ANGLE, it.value); }
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    o.Segment(it.pts[0], it.pts[1], false);
    o.Segment(it.pts[2], it.pts[3], false);
}
}

namespace interval {
MeasurePoint Label(const MeasureItem& it)
{
    return {Mean({it.pts[0].x, it.pts[1].x, it.pts[2].x, it.pts[3].x}),
            Mean({it.pts[0].y, it.pts[1].y, it.pts[2].y, it.pts[3].y})};
}
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.pts[0], it.pts[1], it.pts[2], it.pts[3]}; }
// Also the perpendicular's: its distance is the value.
void Values(const MeasureItem& it, double f, MeasureValues& m) { Set(m, MV_LENGTH, it.value * f); }
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    o.Segment(it.pts[0], it.pts[2], false);
    o.Segment(it.pts[1], it.pts[3], false);
}
}

namespace rect {
MeasurePoint Label(const MeasureItem& it) { return Middle(it.corner1, it.corner2); }
std::vector<MeasurePoint> Handles(const MeasureItem& it)
{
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
    const MeasurePointD outline[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    o.Polyline(outline, 5);
}
}

namespace circle {
MeasurePoint Label(const MeasureItem& it) { return it.center; }
void Values(const MeasureItem& it, double f, MeasureValues& m)
{
    Set(m, MV_PERIMETER, it.circumference * f);
    Set(m, MV_RADIUS, it.radius * f);
    Set(m, MV_AREA, it.area * f * f);
}
void Outline(const MeasureItem& it, IMeasureOutline& o) { o.Circle(it.center, it.radius); }
}

namespace ellipse {
void Values(const MeasureItem& it, double f, MeasureValues& m)
{
    OutlineValues(it, f, m);
    Set(m, MV_ANGLE, it.angle * RAD_TO_DEG);
}
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    MeasurePointD pts[ELLIPSE_POINTS];
    EllipsePolyline(it.center, it.a, it.b, it.angle, pts);
    o.Polyline(pts, ELLIPSE_POINTS);
}
}

namespace polygon {
MeasurePoint Label(const MeasureItem& it)
{
    const int n = PolygonVertices(it);
    if (n == 0)
        return {};
    i64 sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += it.vertices[i].x;
        sy += it.vertices[i].y;
    }
    return {static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
}
std::vector<MeasurePoint> Handles(const MeasureItem& it)
{
    return std::vector<MeasurePoint>(it.vertices, it.vertices + PolygonVertices(it));
}
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    const int n = PolygonVertices(it);
    if (n < 1)
        return;
    MeasurePointD pts[MAX_POLYGON_VERTICES + 1];
    for (int i = 0; i < n; ++i)
        pts[i] = {static_cast<double>(it.vertices[i].x), static_cast<double>(it.vertices[i].y)};
    pts[n] = pts[0];
    o.Polyline(pts, n + 1);
}
}

namespace perpendicular {
MeasurePoint Label(const MeasureItem& it) { return Middle(it.pts[2], it.pts[3]); }
std::vector<MeasurePoint> Handles(const MeasureItem& it) { return {it.pts[2]}; }
void Outline(const MeasureItem& it, IMeasureOutline& o)
{
    o.Segment(it.pts[0], it.pts[1], true);
    o.Segment(it.pts[2], it.pts[3], false);
}
}

const MeasureLabelLine PERIMETER_LINE{"周囲長:", MV_PERIMETER};
const MeasureLabelLine AREA_LINE{"面積  :", MV_AREA};

const MeasureTypeInfo TYPES[] = {
    {MT_LINE, "直線", line::Label, line::Handles, line::Values, line::Outline,
     1, {{"長さ:", MV_LENGTH}}, 0, 0},
    {MT_ANGLE, "角度", angle::Label, angle::Handles, angle::Values, angle::Outline,
     1, {{"角度:", MV_ANGLE}}, 0, 0},
    {MT_INTERVAL, "間隔", interval::Label, interval::Handles, interval::Values, interval::Outline,
     1, {{"距離:", MV_LENGTH}}, 0, 0},
    {MT_RECT, "四角形", rect::Label, rect::Handles, rect::Values, rect::Outline,
     4, {{"幅    :", MV_WIDTH}, {"高さ  :", MV_HEIGHT}, PERIMETER_LINE, AREA_LINE}, 3, 4},
    {MT_CIRCLE, "円", circle::Label, NoHandles, circle::Values, circle::Outline,
     3, {PERIMETER_LINE, AREA_LINE, {"半径  :", MV_RADIUS}}, 1, 3},
    {MT_CIRCLE_ALT, "円", circle::Label, NoHandles, circle::Values, circle::Outline,
     3, {PERIMETER_LINE, AREA_LINE, {"半径  :", MV_RADIUS}}, 1, 3},
    {MT_ELLIPSE, "楕円", circle::Label, NoHandles, ellipse::Values, ellipse::Outline,
     3, {PERIMETER_LINE, AREA_LINE, {"角度  :", MV_ANGLE}}, 0, 3},
    {MT_POLYGON, "多角形", polygon::Label, polygon::Handles, OutlineValues, polygon::Outline,
     2, {PERIMETER_LINE, AREA_LINE}, 0, 3},
    {MT_PERPENDICULAR, "垂直線", perpendicular::Label, perpendicular::Handles, interval::Values,
     perpendicular::Outline, 1, {{"距離:", MV_LENGTH}}, 0, 0},
};
}  // namespace

void EllipsePolyline(MeasurePoint center, double a, double b, double angle, MeasurePointD out[ELLIPSE_POINTS])
{
    const DegreeTable& deg = Degrees();
    const double cosPhi = std::cos(angle), sinPhi = std::sin(angle);
    for (int i = 0; i < ELLIPSE_POINTS; ++i) {
        out[i].x = center.x + a * deg.cos[i] * cosPhi - b * deg.sin[i] * sinPhi;
        out[i].y = center.y + a * deg.cos[i] * sinPhi + b * deg.sin[i] * cosPhi;
    }
}

const MeasureTypeInfo* MeasureTypeOf(int type)
{
    for (const MeasureTypeInfo& t : TYPES)
        if (t.type == type)
            return &t;
    return nullptr;
}

const char* MeasureTypeName(int type)
{
    const MeasureTypeInfo* t = MeasureTypeOf(type);
    return t ? t->name : "";
}
