#pragma once
// Edit mode's handles: which part of a picked item a drag moves, decided from
// where the button went down, and where the cursor shows the hand.
#include "measure/MeasureItem.h"

#include <vector>

// The drag handle is not decided yet (or no drag is under way).
constexpr int DRAG_HANDLE_NONE = -1;

// Within +-HANDLE_HALF image pixels of point in x and in y.
bool IsNearPoint(MeasurePoint cursor, MeasurePoint point);

// The handle a drag that started at anchor moves, tried in the order of the
// item's type: its points first, then its label (the polygon asks its label
// first), else 0 for the whole item.
int DecideDragHandle(const MeasureItem& item, MeasurePoint anchor);

// The points that carry a handle square on the selected item.
std::vector<MeasurePoint> EditHandlePoints(const MeasureItem& item);

// Whether the cursor is on a handle of item as drawn. dragHandle is that of the
// drag under way, or DRAG_HANDLE_NONE: a circle has its handle on the rim only
// while undecided, and keeps it while its radius is dragged.
bool IsNearEditHandle(const MeasureItem& item, int dragHandle, MeasurePoint cursor);
