#pragma once
// Edit mode of the image view: pick a committed item, drag its points, its
// whole geometry or its label, delete it from a context menu and restyle it
// by double-clicking. It owns the selection, which the measurement overlay
// draws (with the drag) from this state; the release stores the drag in the
// measurement store.
#include "image/ui/CViewMouseMode.h"
#include "measure/MeasureItem.h"

#include <QPoint>
#include <functional>
#include <vector>

class CImageMeasure;
class CImageView;
class QWidget;
class CMeasureToolMode;

class CEditMode : public CViewMouseMode {
public:
    // tools tells whether the measurements are hidden (nothing to edit then);
    // may be null. Both modes belong to the same view. store holds the items
    // edited (null: nothing to edit); resultRows gives the rows selected in
    // the results pane (unset: none).
    CEditMode(const CMeasureToolMode* tools, CImageMeasure* store, std::function<std::vector<int>()> resultRows = {})
        : tools(tools), store(store), resultRows(std::move(resultRows))
    {
    }
    static CEditMode* Of(const CImageView& view);

    bool editMode = false;
    int selectedItem = -1;
    int contextItem = -1;   // the item under the context menu
    QPoint editAnchor;      // where the button went down
    int dragHandle = -1;    // part of the selected item a drag moves; -1 undecided
    bool nearHandle = false;  // the cursor is on a handle of the selected item
    bool dragging = false;    // the left button holds a picked item

    bool Tracking(const CImageView&) const override { return editMode; }
    void LeftDown(CImageView& view, QMouseEvent& event) override;
    void LeftUp(CImageView& view, QMouseEvent& event) override;
    void LeftDoubleClick(CImageView& view, QMouseEvent& event) override;
    void RightDown(CImageView& view, QMouseEvent& event) override;
    bool UpdateCursor(CImageView& view) override;
    void ToolStarting(CImageView& view, int tool) override;

    // ID_MEASURE_EDIT and ID_MEASURE_DELETE.
    void ToggleEditMode(CImageView& view);
    void DeleteContextItem(CImageView& view);
    // The Delete key: the selected item and the selected rows after it, as
    // the context menu's 削除 on that item.
    void DeleteSelectedItem(CImageView& view);

    // Start of every overlay repaint: decides the handle of a drag that has
    // none yet and whether the cursor is on a handle of the selected item.
    void UpdateDragState(const CImageView& view);
    // The selected item as the drag would leave it; false when it is not
    // being dragged (shown is then untouched).
    bool DisplacedItem(const CImageView& view, const MeasureItem& stored, int index, MeasureItem& shown) const;

    bool MeasurementsHidden() const;

private:
    const MeasureItem* SelectedShown() const;

    std::vector<int> SelectedResultRows() const { return resultRows ? resultRows() : std::vector<int>{}; }

    const CMeasureToolMode* tools;
    CImageMeasure* store;
    std::function<std::vector<int>()> resultRows;
};

// Installs the commands, the mouse mode and the drag state on the view; after
// the measuring tools and their overlay, which draws the selection it owns.
// A deletion also takes the rows selected in the results pane of the view's
// window or, when it has none, of mainWindow's (may give null).
void InstallEditMode(CImageView& view, CImageMeasure& store, std::function<QWidget*()> mainWindow = {});
