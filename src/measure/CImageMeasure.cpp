#include "measure/CImageMeasure.h"

#include "measure/MeasureGeometry.h"

#include <algorithm>
#include <cmath>
#include <set>

CImageMeasure& CImageMeasure::operator=(const CImageMeasure& other)
{
    if (this != &other) {
        std::copy(std::begin(other.items), std::end(other.items), std::begin(items));
        count = other.count;
        defaultColor = other.defaultColor;
        defaultLineWidth = other.defaultLineWidth;
        modified = other.modified;
    }
    return *this;
}

template <typename Compute>
int CImageMeasure::Commit(Compute compute)
{
    // A data file can fill all 100 slots; there is then no slot to compute into.
    if (count < 0 || count >= MAX_MEASURE_ITEMS) {
        ++droppedCommits;
        return 0;
    }
    MeasureItem& slot = items[count];
    if (!compute(slot))
        return 0;
    slot.color = defaultColor;
    slot.lineWidth = defaultLineWidth;
    slot.labelRect = MeasureRect{};
    // The last slot is computed but not counted; the next commit overwrites it.
    if (count < MAX_MEASURE_ITEMS - 1) {
        ++count;
        modified = true;
    } else {
        ++droppedCommits;
    }
    return 1;
}

int CImageMeasure::AddLine(MeasurePoint p1, MeasurePoint p2)
{
    return Commit([&](MeasureItem& it) { ComputeLine(it, p1, p2); return true; });
}

int CImageMeasure::AddAngle(MeasurePoint end1, MeasurePoint vertex, MeasurePoint end2)
{
    return Commit([&](MeasureItem& it) { ComputeAngle(it, end1, vertex, end2); return true; });
}

int CImageMeasure::AddInterval(MeasurePoint p0, MeasurePoint p1, MeasurePoint p2)
{
    return Commit([&](MeasureItem& it) { ComputeInterval(it, p0, p1, p2); return true; });
}

int CImageMeasure::AddRect(MeasurePoint c1, MeasurePoint c2)
{
    return Commit([&](MeasureItem& it) { ComputeRect(it, c1, c2); return true; });
}

int CImageMeasure::AddCircleCenter(MeasurePoint center, MeasurePoint rim)
{
    // The "rim on the centre keeps the radius" rule serves edits; for a new
    // item it would pick up whatever radius the slot last held.
    if (rim == center)
        return 0;
    return Commit([&](MeasureItem& it) { ComputeCircleCenter(it, center, rim); return true; });
}

int CImageMeasure::AddCircle2Pt(MeasurePoint a, MeasurePoint b)
{
    return Commit([&](MeasureItem& it) { ComputeCircle2Pt(it, a, b); return true; });
}

int CImageMeasure::AddCircle3Pt(MeasurePoint a, MeasurePoint b, MeasurePoint c)
{
    return Commit([&](MeasureItem& it) { return ComputeCircle3Pt(it, a, b, c); });
}

int CImageMeasure::AddEllipse(MeasurePoint p0, MeasurePoint p1, MeasurePoint p2)
{
    return Commit([&](MeasureItem& it) { return ComputeEllipse(it, p0, p1, p2); });
}

int CImageMeasure::AddPolygon(const MeasurePoint* points, int n)
{
    return Commit([&](MeasureItem& it) { return ComputePolygon(it, points, n); });
}

int CImageMeasure::AddPerpendicular(MeasurePoint a, MeasurePoint b, MeasurePoint c)
{
    return Commit([&](MeasureItem& it) { ComputePerpendicular(it, a, b, c); return true; });
}

namespace {
bool NearLine(MeasurePoint l1, MeasurePoint l2, MeasurePoint p)
{
    MeasurePoint foot;
    double d = 0;
    // A zero-length line has no distance; it is picked only through its label.
    return ProjectPointOnLine(l1, l2, p, foot, d) && d <= HIT_TOLERANCE;
}

bool InGrownBounds(const MeasureRect& r, MeasurePoint p)
{
    const int64_t x = p.x, y = p.y;
    return x >= int64_t(r.left) - HIT_TOLERANCE && x < int64_t(r.right) + HIT_TOLERANCE &&
           y >= int64_t(r.top) - HIT_TOLERANCE && y < int64_t(r.bottom) + HIT_TOLERANCE;
}

void Shift(MeasurePoint& p, int dx, int dy)
{
    p.x = static_cast<int32_t>(std::clamp<int64_t>(int64_t(p.x) + dx, INT32_MIN, INT32_MAX));
    p.y = static_cast<int32_t>(std::clamp<int64_t>(int64_t(p.y) + dy, INT32_MIN, INT32_MAX));
}

void ShiftRect(MeasureRect& r, int dx, int dy)
{
    MeasurePoint a{r.left, r.top}, b{r.right, r.bottom};
    Shift(a, dx, dy);
    Shift(b, dx, dy);
    r = {a.x, a.y, b.x, b.y};
}
}

int CImageMeasure::HitTest(MeasurePoint point) const
{
    const int n = std::clamp<int>(count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; i < n; ++i) {
        const MeasureItem& it = items[i];
        bool picked = false;
        if (InGrownBounds(it.bounds, point)) {
            switch (it.type) {
            case MT_LINE:
                picked = NearLine(it.p1, it.p2, point);
                break;
            case MT_ANGLE:
                picked = NearLine(it.pts[0], it.pts[1], point) || NearLine(it.pts[2], it.pts[3], point);
                break;
            case MT_INTERVAL:
                picked = NearLine(it.pts[0], it.pts[2], point) || NearLine(it.pts[1], it.pts[3], point);
                break;
            case MT_PERPENDICULAR:
                picked = NearLine(it.pts[2], it.pts[3], point) || NearLine(it.pts[0], it.pts[1], point);
                break;
            default:
                picked = true;
                break;
            }
        }
        if (!picked)
            picked = it.labelRect.Contains(point);
        if (picked)
            return i;
    }
    return -1;
}

void CImageMeasure::MoveItem(int index, int handle, MeasurePoint cursor, int dx, int dy)
{
    if (index < 0 || index >= count || index >= MAX_MEASURE_ITEMS)
        return;
    ApplyDrag(items[index], handle, cursor, dx, dy);
    modified = true;
}

void CImageMeasure::ApplyDrag(MeasureItem& it, int handle, MeasurePoint cursor, int dx, int dy)
{
    if (handle < 0)
        return;
    switch (it.type) {
    case MT_LINE:
        if (handle == 0 || handle == 1)
            Shift(it.p1, dx, dy);
        if (handle == 0 || handle == 2)
            Shift(it.p2, dx, dy);
        if (handle == 3)
            ShiftRect(it.labelRect, dx, dy);
        ComputeLine(it, it.p1, it.p2);
        break;
    case MT_ANGLE: {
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
        break;
    }
    case MT_INTERVAL: {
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
        const MeasurePoint mid{HalfSum(it.pts[1].x, it.pts[3].x), HalfSum(it.pts[1].y, it.pts[3].y)};
        ComputeInterval(it, it.pts[0], it.pts[2], mid);
        break;
    }
    case MT_RECT:
        switch (handle) {
        case 0:
            Shift(it.corner1, dx, dy);
            Shift(it.corner2, dx, dy);
            break;
        case 1: Shift(it.corner1, dx, dy); break;
        case 2:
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
        break;
    case MT_CIRCLE:
        if (handle == 0) {
            Shift(it.center, dx, dy);
            ComputeCircleCenter(it, it.center, it.center);
        } else if (handle == 1) {
            ComputeCircleCenter(it, it.center, cursor);
        } else if (handle == 2) {
            ShiftRect(it.labelRect, dx, dy);
            ComputeCircleCenter(it, it.center, it.center);
        }
        break;
    case MT_CIRCLE_ALT:
        Shift(it.center, dx, dy);
        ShiftRect(it.bounds, dx, dy);
        break;
    case MT_ELLIPSE:
        if (handle == 0) {
            Shift(it.center, dx, dy);
            ShiftRect(it.bounds, dx, dy);
        } else if (handle == 1) {
            ShiftRect(it.labelRect, dx, dy);
        }
        break;
    case MT_POLYGON: {
        const int n = std::clamp<int>(it.vertexCount, 0, MAX_POLYGON_VERTICES);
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
        break;
    }
    case MT_PERPENDICULAR: {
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
        break;
    }
    default:
        break;
    }
}

void CImageMeasure::SetItemStyle(int index, MEASURE_COLOR color, int width)
{
    if (index < 0 || index >= MAX_MEASURE_ITEMS)
        return;
    items[index].color = color;
    items[index].lineWidth = width;
    if (index < count)
        modified = true;
}

void CImageMeasure::RemoveAt(int index)
{
    std::copy(items + index + 1, items + MAX_MEASURE_ITEMS, items + index);
    count = std::max(count - 1, 0);
    modified = true;
}

void CImageMeasure::DeleteItems(int first, const std::vector<int>& selectedRows)
{
    if (first < 0)
        return;
    std::set<int> marked;
    marked.insert(first);
    for (int row : selectedRows) {
        if (row > first)
            marked.insert(row);
    }
    // Highest first, so lower indices stay valid while removing.
    for (auto it = marked.rbegin(); it != marked.rend(); ++it) {
        if (*it < count && *it < MAX_MEASURE_ITEMS)
            RemoveAt(*it);
    }
}
