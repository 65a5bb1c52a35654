/*
 * Stores measurements in a fixed array in which the slots below count are in use. New items are
 * written at slot count, and count is raised only afterwards, so a failed computation adds
 * nothing. Picking and dragging look up the item's type and leave the geometry to it, while
 * deletion closes the gap by shifting later items down. Indices are therefore valid only until the
 * next deletion.
 */
#include "measure/CImageMeasure.h"

#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"

#include <algorithm>
#include <cmath>
#include <set>

// droppedCommits is not assigned: it counts this store's own refusals, which callers compare
// around a commit.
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

int CImageMeasure::Commit(const std::function<bool(MeasureItem&)>& compute)
{
    // A data file can fill all 100 slots; there is then no slot to compute into.
    if (count < 0 || count >= MAX_MEASURE_ITEMS) {
        ++droppedCommits;
        return 0;
    }
    // compute works directly in the free slot. If it fails, the slot may hold partial data, but it
    // lies beyond count and the next commit reuses it.
    MeasureItem& slot = items[count];
    if (!compute(slot))
        return 0;
    slot.color = defaultColor;
    slot.lineWidth = defaultLineWidth;
    slot.labelRect = MeasureRect{};
    // The last slot is computed but not counted; the next commit overwrites it.
    if (count < MAX_MEASURE_ITEMS - 1) {
        // Counting stops at 99. With count = 98 the item is kept; with 99 it is written to slot 99
        // and 1 is still returned, so only droppedCommits shows that it was not kept.
        ++count;
        modified = true;
    } else {
        ++droppedCommits;
    }
    return 1;
}

int CImageMeasure::AddItem(const MeasureItem& item)
{
    // Stricter than Commit: at 99 the item is refused without touching the last slot.
    if (count < 0 || count >= MAX_MEASURE_ITEMS - 1) {
        ++droppedCommits;
        return 0;
    }
    items[count] = item;
    items[count].labelRect = MeasureRect{};
    ++count;
    modified = true;
    return 1;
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
    // 64-bit arithmetic keeps bounds near the int limits from overflowing when grown. Left 100 and
    // right 200 accept x from 90 to 209.
    const int64_t x = p.x, y = p.y;
    return x >= int64_t(r.left) - HIT_TOLERANCE && x < int64_t(r.right) + HIT_TOLERANCE &&
           y >= int64_t(r.top) - HIT_TOLERANCE && y < int64_t(r.bottom) + HIT_TOLERANCE;
}

// Whether p is near one of the outline's segments.
class CNearOutline : public IMeasureOutline {
public:
    explicit CNearOutline(MeasurePoint p) : p(p) {}
    // The result accumulates over the segments, so one near segment is enough.
    void Segment(MeasurePoint a, MeasurePoint b, bool) override { near = near || NearLine(a, b, p); }
    void Polyline(const MeasurePointD*, int) override {}
    void Circle(MeasurePoint, double) override {}
    MeasurePoint p;
    bool near = false;
};

bool NearOutline(const MeasureItem& it, const MeasureTypeInfo& t, MeasurePoint p)
{
    CNearOutline o(p);
    t.outline(it, o);
    return o.near;
}
}

// The lowest index wins where items overlap. The label is tried whenever the shape is missed, even
// outside the item's bounds.
int CImageMeasure::HitTest(MeasurePoint point) const
{
    const int n = std::clamp<int>(count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; i < n; ++i) {
        const MeasureItem& it = items[i];
        bool picked = false;
        if (InGrownBounds(it.bounds, point)) {
            const MeasureTypeInfo* t = MeasureTypeOf(it.type);
            // An unknown type, or one not picked on its lines, is picked anywhere within its grown
            // bounds.
            picked = !(t && t->pickedOnLines) || NearOutline(it, *t, point);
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
    if (const MeasureTypeInfo* t = MeasureTypeOf(it.type))
        t->drag(it, handle, cursor, dx, dy);
}

void CImageMeasure::SetItemStyle(int index, MEASURE_COLOR color, int width)
{
    if (index < 0 || index >= MAX_MEASURE_ITEMS)
        return;
    items[index].color = color;
    items[index].lineWidth = width;
    // Styling a slot beyond count is allowed but is no change worth saving.
    if (index < count)
        modified = true;
}

// Requires an index from 0 to 99. For index 2, slots 3...99 move to 2...98 and slot 99 keeps its
// old content.
void CImageMeasure::RemoveAt(int index)
{
    std::copy(items + index + 1, items + MAX_MEASURE_ITEMS, items + index);
    count = std::max(count - 1, 0);
    modified = true;
}

// The set drops duplicates, and rows up to first are ignored: first = 2 with rows 0, 2 and 5
// removes 5, then 2.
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
