/*
 * Checks the geometry behind edit mode without any window. DecideDragHandle turns the point of a
 * press into a handle number, IsNearEditHandle tells whether the cursor is on a handle, and
 * ApplyDrag displaces an item as CImageMeasure::MoveItem does in the store. Handle 0 means the
 * body, the points count from 1, and DRAG_HANDLE_NONE stands for a drag whose handle is still
 * undecided. The small builders supply one item of each shape with coordinates that are easy to
 * follow by hand.
 */
#include "measure/CImageMeasure.h"
#include "measure/EditHandles.h"
#include "measure/MeasureGeometry.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>

namespace {
MeasureItem Line(MeasurePoint a, MeasurePoint b)
{
    MeasureItem it;
    ComputeLine(it, a, b);
    return it;
}
MeasureItem WithLabel(MeasureItem it, MeasureRect label)
{
    it.labelRect = label;
    return it;
}
// The second point is the vertex: a right angle at the origin with arms of 100 pixels.
MeasureItem Angle()
{
    MeasureItem it;
    ComputeAngle(it, {100, 0}, {0, 0}, {0, 100});
    return it;
}
MeasureItem Interval()
{
    // First line (100,0)-(100,40); second line (130,30)-(130,70).
    MeasureItem it;
    ComputeInterval(it, {100, 0}, {100, 40}, {130, 50});
    return it;
}
MeasureItem Rect()
{
    MeasureItem it;
    ComputeRect(it, {10, 20}, {110, 80});
    return it;
}
// The second point lies on the rim, so the radius is 50.
MeasureItem Circle()
{
    MeasureItem it;
    ComputeCircleCenter(it, {200, 200}, {250, 200});
    return it;
}
MeasureItem Ellipse()
{
    MeasureItem it;
    ComputeEllipse(it, {100, 100}, {200, 100}, {150, 130});
    return it;
}
MeasureItem Polygon()
{
    const MeasurePoint v[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    MeasureItem it;
    ComputePolygon(it, v, 4);
    return it;
}
// The base runs along y 0, and the measured point (100, 50) has its foot at (100, 0).
MeasureItem Perpendicular()
{
    MeasureItem it;
    ComputePerpendicular(it, {0, 0}, {200, 0}, {100, 50});
    return it;
}

struct HandleCase {
    std::string what;
    MeasureItem item;
    // Where the button went down, in image coordinates.
    MeasurePoint anchor;
    int handle;
};
}

TEST(EditHandles, DragHandlePerTypeInTheOrderTried)
{
    const MeasureRect label{140, 40, 180, 57};
    // A point's square reaches 10 pixels each way, edge included: for p1 at (10, 10) a press at
    // (20, 0) hits and one at (21, 10) misses. The circle's rim has the same tolerance on its
    // radius of 50, so distances 58 and 40 hit and 61 misses. Where squares overlap the lower
    // number wins. A line tries its points before its label, while circle and polygon try the
    // label first.
    const HandleCase cases[] = {
        {"line p1", Line({10, 10}, {60, 10}), {12, 18}, 1},
        {"line p1 at the edge of its square", Line({10, 10}, {60, 10}), {20, 0}, 1},
        {"line just outside p1's square", Line({10, 10}, {60, 10}), {21, 10}, 0},
        {"line p2", Line({10, 10}, {60, 10}), {55, 5}, 2},
        {"line ends overlap: p1 first", Line({10, 10}, {15, 10}), {13, 10}, 1},
        {"line label", WithLabel(Line({10, 10}, {160, 10}), label), {150, 45}, 3},
        {"line point wins over its label", WithLabel(Line({140, 45}, {300, 45}), label), {145, 45}, 1},
        {"line body", Line({10, 10}, {60, 10}), {35, 12}, 0},
        {"angle first arm end", Angle(), {95, 5}, 1},
        {"angle vertex", Angle(), {-3, 4}, 2},
        {"angle second arm end", Angle(), {6, 92}, 3},
        {"angle label", WithLabel(Angle(), label), {141, 41}, 4},
        {"angle body", Angle(), {50, 2}, 0},
        {"interval first start", Interval(), {100, 0}, 1},
        {"interval first end", Interval(), {100, 40}, 2},
        {"interval second start", Interval(), {130, 30}, 3},
        {"interval second end", Interval(), {131, 69}, 4},
        {"interval label", WithLabel(Interval(), label), {179, 56}, 5},
        {"interval body", Interval(), {130, 50}, 0},
        {"rect left top", Rect(), {10, 20}, 1},
        {"rect right top", Rect(), {110, 20}, 2},
        {"rect right bottom", Rect(), {108, 82}, 3},
        {"rect left bottom", Rect(), {10, 80}, 4},
        {"rect label", WithLabel(Rect(), label), {150, 50}, 5},
        {"rect body", Rect(), {60, 50}, 0},
        {"circle rim 8 outside", Circle(), {258, 200}, 1},
        {"circle rim 10 inside", Circle(), {200, 240}, 1},
        {"circle 11 outside the rim", Circle(), {261, 200}, 0},
        {"circle centre", Circle(), {200, 200}, 0},
        {"circle label before the rim", WithLabel(Circle(), {245, 190, 290, 207}), {250, 200}, 2},
        {"ellipse label", WithLabel(Ellipse(), label), {150, 50}, 1},
        {"ellipse body at an axis end", Ellipse(), {100, 100}, 0},
        {"polygon vertex 3", Polygon(), {95, 105}, 3},
        {"polygon label before a vertex", WithLabel(Polygon(), {95, 95, 140, 112}), {100, 100}, POLYGON_LABEL_HANDLE},
        {"polygon body", Polygon(), {50, 50}, 0},
        {"perpendicular A", Perpendicular(), {0, 0}, 1},
        {"perpendicular B", Perpendicular(), {195, 3}, 2},
        {"perpendicular C", Perpendicular(), {100, 50}, 3},
        {"perpendicular label", WithLabel(Perpendicular(), label), {160, 50}, 4},
        {"perpendicular foot is no handle", Perpendicular(), {100, 0}, 0},
    };
    for (const HandleCase& c : cases)
        EXPECT_EQ(DecideDragHandle(c.item, c.anchor), c.handle) << c.what;
}

TEST(EditHandles, CursorOnAHandle)
{
    // The cursor test covers fewer points than the drag test: the base ends of a perpendicular can
    // be dragged but don't count here. A circle depends on the drag state. Undecided, the cursor
    // must be near the rim, as at distance 42 from the centre. With handle 1 any position counts,
    // and with handle 0 none does, not even one on the rim.
    struct Case {
        std::string what;
        MeasureItem item;
        int dragHandle;
        MeasurePoint cursor;
        bool near;
    } cases[] = {
        {"line end", Line({10, 10}, {60, 10}), DRAG_HANDLE_NONE, {70, 0}, true},
        {"line body", Line({10, 10}, {60, 10}), DRAG_HANDLE_NONE, {35, 10}, false},
        {"rect corner made of both corners", Rect(), DRAG_HANDLE_NONE, {110, 20}, true},
        {"interval second line", Interval(), DRAG_HANDLE_NONE, {130, 70}, true},
        {"perpendicular measured point", Perpendicular(), DRAG_HANDLE_NONE, {100, 50}, true},
        {"perpendicular base has no square", Perpendicular(), DRAG_HANDLE_NONE, {0, 0}, false},
        {"ellipse has none", Ellipse(), DRAG_HANDLE_NONE, {100, 100}, false},
        {"polygon vertex", Polygon(), DRAG_HANDLE_NONE, {0, 100}, true},
        {"circle rim while undecided", Circle(), DRAG_HANDLE_NONE, {242, 200}, true},
        {"circle away from the rim", Circle(), DRAG_HANDLE_NONE, {220, 200}, false},
        {"circle while its radius is dragged", Circle(), 1, {400, 400}, true},
        {"circle moved by its centre", Circle(), 0, {250, 200}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNearEditHandle(c.item, c.dragHandle, c.cursor), c.near) << c.what;
}

TEST(EditHandles, ApplyDragMatchesMoveItem)
{
    // The picture during a drag must be what the release stores.
    CImageMeasure store;
    store.Add(ComputeRect, {10, 20}, {110, 80});
    store.Add(ComputeCircleAroundCenter, {200, 200}, {250, 200});
    // The temporary polygon lives until the end of this statement, so its vertices stay valid
    // during Add.
    store.Add(ComputePolygon, Polygon().vertices, 4);
    for (int index = 0; index < store.count; ++index) {
        // Each pass starts from a fresh copy of the store, so the handles don't build on each
        // other. The same numbers go to all three types, and both paths must agree even where a
        // type gives a number no point of its own.
        for (int handle : {0, 1, 2, 3}) {
            CImageMeasure moved = store;
            MeasureItem copy = store.items[index];
            moved.MoveItem(index, handle, {300, 260}, 7, -4);
            CImageMeasure::ApplyDrag(copy, handle, {300, 260}, 7, -4);
            EXPECT_EQ(copy, moved.items[index]) << index << " handle " << handle;
        }
        // An undecided handle differs from handle 0, which would move the whole item by (7, -4).
        MeasureItem untouched = store.items[index];
        CImageMeasure::ApplyDrag(untouched, DRAG_HANDLE_NONE, {300, 260}, 7, -4);
        EXPECT_EQ(untouched, store.items[index]) << "undecided handle changes nothing";
    }
}
