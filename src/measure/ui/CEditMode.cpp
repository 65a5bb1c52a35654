/*
 * Lets the user pick, drag, restyle and delete items of the measurement store. A press picks an
 * item and notes the anchor; the repaint that follows runs UpdateDragState(), which decides the
 * part to move, and DisplacedItem() then supplies the overlay with a moved copy while the button
 * is down. A drag changes the stored item only at the release. The context menu and the Delete key
 * both end in DeleteContextItem().
 */
#include "measure/ui/CEditMode.h"

#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "measure/CImageMeasure.h"
#include "measure/EditHandles.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureOverlay.h"
#include "measure/ui/CMeasureTools.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/ui/CPopupMenu.h"

#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>

namespace {
MeasurePoint ToMeasure(QPoint p) { return {p.x(), p.y()}; }

}

CEditMode* CEditMode::Of(const CImageView& view) { return view.FindMode<CEditMode>(); }

bool CEditMode::MeasurementsHidden() const { return tools && tools->MeasurementsHidden(); }

// The selected item while the overlay draws it; null otherwise.
const MeasureItem* CEditMode::SelectedShown() const
{
    // The selection is kept between events while the store can shrink, so the index is checked
    // against the count as well as the array size.
    if (!store || MeasurementsHidden() || selectedItem < 0 || selectedItem >= store->count ||
        selectedItem >= MAX_MEASURE_ITEMS)
        return nullptr;
    return &store->items[selectedItem];
}

void CEditMode::LeftDown(CImageView& view, QMouseEvent&)
{
    if (!editMode)
        return;
    editAnchor = view.cursorPoint;
    dragHandle = DRAG_HANDLE_NONE;
    selectedItem = store ? store->HitTest(ToMeasure(view.cursorPoint)) : -1;
    dragging = selectedItem >= 0;
    // The highlight follows the pick at once; this paint also settles the handle.
    view.Repaint();
}

void CEditMode::LeftUp(CImageView& view, QMouseEvent& event)
{
    // The flag is saved and cleared before the mode check, so a release that comes after edit mode
    // went off still ends the drag.
    const bool wasDragging = dragging;
    dragging = false;
    if (!editMode)
        return;
    view.cursorPoint = view.ImageFromClient(event.position().toPoint());
    const int dx = view.cursorPoint.x() - editAnchor.x();
    const int dy = view.cursorPoint.y() - editAnchor.y();
    // dx and dy span the whole drag, not its last step: pressed at (10, 10) and released at (14,
    // 7) gives 4 and -3. A plain click gives 0 and 0 and stores nothing, and neither does a drag
    // whose handle no paint has decided.
    if (wasDragging && store && (dx != 0 || dy != 0) && dragHandle != DRAG_HANDLE_NONE) {
        store->MoveItem(selectedItem, dragHandle, ToMeasure(view.cursorPoint), dx, dy);
        view.RebuildResults();
    }
    dragHandle = DRAG_HANDLE_NONE;
    view.Repaint();
}

void CEditMode::LeftDoubleClick(CImageView& view, QMouseEvent&)
{
    if (!editMode)
        return;
    editAnchor = view.cursorPoint;
    const int index = store ? store->HitTest(ToMeasure(view.cursorPoint)) : -1;
    if (index < 0)
        return;
    MEASURE_COLOR colour = store->items[index].color;
    int width = store->items[index].lineWidth;
    // The index was found before the dialog opened, so it is compared with the count again before
    // the style is stored.
    if (CShowPropertyDlg::Ask(&view, colour, width, view.Settings()) && index < store->count)
        store->SetItemStyle(index, colour, width);
}

void CEditMode::RightDown(CImageView& view, QMouseEvent& event)
{
    if (!editMode)
        return;
    contextItem = store ? store->HitTest(ToMeasure(view.cursorPoint)) : -1;
    editAnchor = view.cursorPoint;
    // Choosing the entry dispatches ID_MEASURE_DELETE, which InstallEditMode() binds to
    // DeleteContextItem(); contextItem therefore has to be set before the menu opens. A result of
    // 0 dispatches nothing.
    const int chosen = TrackPopupMenu(&view, {{ID_MEASURE_DELETE, QString::fromUtf8("削除")}},
                                      event.globalPosition().toPoint());
    if (chosen != 0)
        view.Dispatch(chosen);
}

bool CEditMode::UpdateCursor(CImageView& view)
{
    if (!editMode || !nearHandle)
        return false;
    view.viewport()->setCursor(Qt::PointingHandCursor);
    return true;
}

void CEditMode::ToolStarting(CImageView&, int tool)
{
    // The profile leaves the selection drawn; a measuring tool drops it.
    if (tool == VIEW_TOOL_PROFILE || tool == VIEW_TOOL_MEASURE)
        editMode = false;
    if (tool == VIEW_TOOL_MEASURE)
        selectedItem = -1;
}

void CEditMode::ToggleEditMode(CImageView& view)
{
    view.ClearReadouts();
    if (editMode) {
        editMode = false;
        selectedItem = -1;
        // Nothing may track the mouse now, so the hand would stay until a mode does.
        nearHandle = false;
        view.viewport()->unsetCursor();
    } else {
        if (MeasurementsHidden())
            return;
        editMode = true;
        view.StartTool(VIEW_TOOL_EDIT, this);
    }
    dragging = false;
    dragHandle = DRAG_HANDLE_NONE;
    view.Repaint();
}

void CEditMode::DeleteContextItem(CImageView& view)
{
    if (store && contextItem >= 0 && contextItem < store->count) {
        store->DeleteItems(contextItem, SelectedResultRows());
        view.RebuildResults();
    }
    // Neither index is kept, since after a deletion it could name another item or lie past the
    // end.
    contextItem = -1;
    selectedItem = -1;
    view.Repaint();
}

void CEditMode::DeleteSelectedItem(CImageView& view)
{
    if (!editMode)
        return;
    // The picked item stands where the context menu's item would.
    contextItem = selectedItem;
    DeleteContextItem(view);
}

void CEditMode::UpdateDragState(const CImageView& view)
{
    nearHandle = false;
    const MeasureItem* stored = SelectedShown();
    if (!stored)
        return;
    // The handle is chosen from the point of the press, not from where the cursor has got to, and
    // once per drag. Later paints keep it, so passing over another handle does not change what is
    // being moved.
    if (dragging && dragHandle == DRAG_HANDLE_NONE)
        dragHandle = DecideDragHandle(*stored, ToMeasure(editAnchor));
    // Nearness is tested against the item as it appears on screen: the displaced copy during a
    // drag, the stored state otherwise.
    MeasureItem shown = *stored;
    DisplacedItem(view, *stored, selectedItem, shown);
    nearHandle = IsNearEditHandle(shown, dragging ? dragHandle : DRAG_HANDLE_NONE, ToMeasure(view.cursorPoint));
}

bool CEditMode::DisplacedItem(const CImageView& view, const MeasureItem& stored, int index, MeasureItem& shown) const
{
    if (!dragging || index != selectedItem || dragHandle == DRAG_HANDLE_NONE)
        return false;
    const int dx = view.cursorPoint.x() - editAnchor.x();
    const int dy = view.cursorPoint.y() - editAnchor.y();
    if (dx == 0 && dy == 0)
        return false;
    // Each call starts from the stored item and applies the whole offset, so paints do not add up:
    // two paints at dx = 5 both show the item moved by 5.
    shown = stored;
    CImageMeasure::ApplyDrag(shown, dragHandle, ToMeasure(view.cursorPoint), dx, dy);
    return true;
}

void InstallEditMode(CImageView& view, CImageMeasure& store, std::function<QWidget*()> mainWindow)
{
    CImageView* v = &view;
    // Rows selected in the results pane of the view's window, else of the main window's.
    auto resultRows = [v, mainWindow] {
        const COutputListCtrl* list = v->window()->findChild<COutputListCtrl*>();
        // The main window's pane is searched only when the view's own window has none; with
        // neither, no rows are selected.
        if (QWidget* main = mainWindow ? mainWindow() : nullptr; !list && main)
            list = main->findChild<COutputListCtrl*>();
        return list ? list->SelectedRows() : std::vector<int>{};
    };
    // The tool mode is looked up once, here. If the result is null it stays null, and
    // MeasurementsHidden() then answers false throughout.
    auto edit = std::make_shared<CEditMode>(CMeasureToolMode::Of(view), &store, resultRows);
    view.OnCommandId(ID_MEASURE_EDIT, [v, edit] { edit->ToggleEditMode(*v); });
    view.OnUpdateId(ID_MEASURE_EDIT, [edit](CCmdUI& ui) {
        ui.Enable(!edit->MeasurementsHidden());
        ui.SetCheck(edit->editMode);
    });
    view.OnCommandId(ID_MEASURE_DELETE, [v, edit] { edit->DeleteContextItem(*v); });
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), v, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(deleteKey, &QShortcut::activated, v, [v, edit] { edit->DeleteSelectedItem(*v); });
    view.AddMouseMode(MOUSE_ORDER_EDIT, edit, MOUSE_ORDER_EDIT_DOUBLE_CLICK);
    if (CMeasureOverlay* overlay = CMeasureOverlay::Of(view)) {
        // The overlay asks for the selection and the displaced copy through these hooks at the
        // time it needs them, so it keeps no second copy of the edit state.
        overlay->selectedItem = [edit] { return edit->selectedItem; };
        overlay->displaceSelected = [v, edit](const MeasureItem& stored, int index, MeasureItem& shown) {
            return edit->DisplacedItem(*v, stored, index, shown);
        };
    }
    // Before the measurements are drawn, so they are drawn from the settled state.
    view.AddOverlay(OVERLAY_RUBBER_BAND, QStringLiteral("edit-drag-state"),
                    [v, edit](QPainter&, const CViewTransform&) { edit->UpdateDragState(*v); });
}
