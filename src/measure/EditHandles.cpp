#include "measure/EditHandles.h"

#include "measure/CImageMeasure.h"
#include "measure/MeasureTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {
// Circle handles.
constexpr int CIRCLE_CENTER = 0, CIRCLE_RADIUS = 1, CIRCLE_LABEL = 2;

bool NearRim(const MeasureItem& it, MeasurePoint p)
{
    const double dx = double(p.x) - it.center.x, dy = double(p.y) - it.center.y;
    return std::fabs(std::sqrt(dx * dx + dy * dy) - it.radius) <= HANDLE_HALF;
}

// First of the points the anchor is near, counted from 1; 0 when none.
int FirstNear(MeasurePoint anchor, std::initializer_list<MeasurePoint> points)
{
    int k = 1;
    for (const MeasurePoint& p : points) {
        if (IsNearPoint(anchor, p))
            return k;
        ++k;
    }
    return 0;
}

int PolygonVertices(const MeasureItem& it) { return std::clamp<int>(it.vertexCount, 0, MAX_POLYGON_VERTICES); }
}

bool IsNearPoint(MeasurePoint cursor, MeasurePoint point)
{
    return std::llabs(int64_t(cursor.x) - point.x) <= HANDLE_HALF &&
           std::llabs(int64_t(cursor.y) - point.y) <= HANDLE_HALF;
}

int DecideDragHandle(const MeasureItem& it, MeasurePoint anchor)
{
    const bool inLabel = it.labelRect.Contains(anchor);
    switch (it.type) {
    case MT_LINE:
        if (int k = FirstNear(anchor, {it.p1, it.p2}))
            return k;
        return inLabel ? 3 : 0;
    case MT_ANGLE:
        if (int k = FirstNear(anchor, {it.pts[0], it.pts[1], it.pts[3]}))
            return k;
        return inLabel ? 4 : 0;
    case MT_INTERVAL:
        // First line: start pts[0], end pts[2]; second line: start pts[1], end pts[3].
        if (int k = FirstNear(anchor, {it.pts[0], it.pts[2], it.pts[1], it.pts[3]}))
            return k;
        return inLabel ? 5 : 0;
    case MT_RECT: {
        const int l = it.corner1.x, t = it.corner1.y, r = it.corner2.x, b = it.corner2.y;
        if (int k = FirstNear(anchor, {{l, t}, {r, t}, {r, b}, {l, b}}))
            return k;
        return inLabel ? 5 : 0;
    }
    case MT_CIRCLE:
    case MT_CIRCLE_ALT:
        if (inLabel)
            return CIRCLE_LABEL;
        return NearRim(it, anchor) ? CIRCLE_RADIUS : CIRCLE_CENTER;
    case MT_ELLIPSE:
        return inLabel ? 1 : 0;
    case MT_POLYGON: {
        if (inLabel)
            return POLYGON_LABEL_HANDLE;
        const int n = PolygonVertices(it);
        for (int k = 0; k < n; ++k)
            if (IsNearPoint(anchor, it.vertices[k]))
                return k + 1;
        return 0;
    }
    case MT_PERPENDICULAR:
        if (int k = FirstNear(anchor, {it.pts[0], it.pts[1], it.pts[2]}))
            return k;
        return inLabel ? 4 : 0;
    default:
        return 0;
    }
}

std::vector<MeasurePoint> EditHandlePoints(const MeasureItem& it)
{
    const MeasureTypeInfo* t = MeasureTypeOf(it.type);
    return t ? t->handlePoints(it) : std::vector<MeasurePoint>{};
}

bool IsNearEditHandle(const MeasureItem& it, int dragHandle, MeasurePoint cursor)
{
    if (it.type == MT_CIRCLE || it.type == MT_CIRCLE_ALT)
        return dragHandle == CIRCLE_RADIUS || (dragHandle == DRAG_HANDLE_NONE && NearRim(it, cursor));
    const std::vector<MeasurePoint> points = EditHandlePoints(it);
    return std::any_of(points.begin(), points.end(), [&](const MeasurePoint& p) { return IsNearPoint(cursor, p); });
}
