#pragma once
// Edit mode of the image view: pick a committed item, drag its points, its
// whole geometry or its label, delete it from a context menu and restyle it
// by double-clicking. The view's overlay draws the dragged item from this
// state; the release stores the drag in the measurement store.
#include "image/ui/CViewMouseMode.h"
#include "measure/MeasureItem.h"

class CImageView;

class CEditMode : public CViewMouseMode {
public:
    bool Tracking(const CImageView& view) const override;
    void LeftDown(CImageView& view, QMouseEvent& event) override;
    void LeftUp(CImageView& view, QMouseEvent& event) override;
    void LeftDoubleClick(CImageView& view, QMouseEvent& event) override;
    void RightDown(CImageView& view, QMouseEvent& event) override;
    bool UpdateCursor(CImageView& view) override;

    // ID_MEASURE_EDIT and ID_MEASURE_DELETE.
    static void ToggleEditMode(CImageView& view);
    static void DeleteContextItem(CImageView& view);
    // The Delete key: the selected item and the selected rows after it, as
    // the context menu's 削除 on that item.
    static void DeleteSelectedItem(CImageView& view);

    // Start of every overlay repaint: decides the handle of a drag that has
    // none yet and whether the cursor is on a handle of the selected item.
    static void UpdateDragState(CImageView& view);
    // The selected item as the drag would leave it; false when it is not
    // being dragged (shown is then untouched).
    static bool DisplacedItem(const CImageView& view, const MeasureItem& stored, int index, MeasureItem& shown);
};

// Installs the commands, the mouse mode and the drag state on the view; after
// the measurement overlay, whose drawing of the selected item it displaces.
void InstallEditMode(CImageView& view);
