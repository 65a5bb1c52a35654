/*
 * Decides which part of an item a drag moves and whether the cursor is on a handle, through the
 * type's MeasureTypeOf record; a code without a record gives handle 0 and no points.
 */
#include "measure/EditHandles.h"

#include "measure/CImageMeasure.h"
#include "measure/MeasureTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

bool IsNearPoint(MeasurePoint cursor, MeasurePoint point)
{
    // Widened before subtracting, since two int32 coordinates can differ by more than an int32
    // holds.
    return std::llabs(int64_t(cursor.x) - point.x) <= HANDLE_HALF &&
           std::llabs(int64_t(cursor.y) - point.y) <= HANDLE_HALF;
}

int DecideDragHandle(const MeasureItem& it, MeasurePoint anchor)
{
    const MeasureTypeInfo* t = MeasureTypeOf(it.type);
    return t ? t->dragHandle(it, anchor) : 0;
}

std::vector<MeasurePoint> EditHandlePoints(const MeasureItem& it)
{
    const MeasureTypeInfo* t = MeasureTypeOf(it.type);
    return t ? t->handlePoints(it) : std::vector<MeasurePoint>{};
}

bool IsNearEditHandle(const MeasureItem& it, int dragHandle, MeasurePoint cursor)
{
    const MeasureTypeInfo* t = MeasureTypeOf(it.type);
    // Such a type is settled here without its handle points; a drag of anything but the radius
    // gives false.
    if (t && t->handleOnRim)
        return dragHandle == CIRCLE_RADIUS_HANDLE || (dragHandle == DRAG_HANDLE_NONE && NearRim(it, cursor));
    const std::vector<MeasurePoint> points = EditHandlePoints(it);
    return std::any_of(points.begin(), points.end(), [&](const MeasurePoint& p) { return IsNearPoint(cursor, p); });
}
