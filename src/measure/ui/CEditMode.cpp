/*
 * Picks, drags, restyles and deletes measurements with the mouse while edit mode is on. A press
 * stores the anchor and the hit item, and the next paint decides which handle the drag moves.
 * Until the release, the overlay is given a displaced copy of the item, and only the release
 * writes the move to the store. The state between these steps lives in the view, so a press, a
 * paint and a release have to follow in that order for an item to move.
 */
#include "measure/ui/CEditMode.h"

#include "app/CNimoViewerApp.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "measure/CImageMeasure.h"
#include "measure/EditHandles.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureOverlay.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/ui/CModalRunner.h"
#include "platform/ui/CPopupMenu.h"

#include <QMouseEvent>
#include <QShortcut>
#include <QWidget>

namespace {
MeasurePoint ToMeasure(QPoint p) { return {p.x(), p.y()}; }

CImageMeasure* Store()
{
    CNimoViewerApp* app = TheApp();
    return app ? &app->measure : nullptr;
}

// The selected item while the overlay draws it; null otherwise.
const MeasureItem* SelectedShown(const CImageView& view)
{
    const CImageMeasure* store = Store();
    if (!store || view.toolMode == TOOL_HIDDEN || view.selectedItem < 0 || view.selectedItem >= store->count ||
        view.selectedItem >= MAX_MEASURE_ITEMS)
        return nullptr;
    return &store->items[view.selectedItem];
}

// Rows selected in the results pane of the view's main window.
std::vector<int> SelectedResultRows(const CImageView& view)
{
    const COutputListCtrl* list = view.window()->findChild<COutputListCtrl*>();
    // When the view's own window holds no results list, the one in the application's main window
    // is used.
    if (CNimoViewerApp* app = TheApp(); !list && app && app->mainWindow)
        list = app->mainWindow->findChild<COutputListCtrl*>();
    return list ? list->SelectedRows() : std::vector<int>{};
}
}

bool CEditMode::Tracking(const CImageView& view) const { return view.editMode; }

void CEditMode::LeftDown(CImageView& view, QMouseEvent&)
{
    if (!view.editMode)
        return;
    CImageMeasure* store = Store();
    view.editAnchor = view.cursorPoint;
    // The handle is left open here; UpdateDragState chooses it from the anchor during the paint
    // requested below.
    view.dragHandle = DRAG_HANDLE_NONE;
    view.selectedItem = store ? store->HitTest(ToMeasure(view.cursorPoint)) : -1;
    view.dragging = view.selectedItem >= 0;
    // The highlight follows the pick at once; this paint also settles the handle.
    view.Repaint();
}

void CEditMode::LeftUp(CImageView& view, QMouseEvent& event)
{
    // The drag ends before the mode is checked, so a release after edit mode was switched off
    // still clears it.
    const bool wasDragging = view.dragging;
    view.dragging = false;
    if (!view.editMode)
        return;
    view.cursorPoint = view.ImageFromClient(event.position().toPoint());
    CImageMeasure* store = Store();
    const int dx = view.cursorPoint.x() - view.editAnchor.x();
    const int dy = view.cursorPoint.y() - view.editAnchor.y();
    // A plain click has no displacement and only selects. A handle still at none means no paint
    // has settled the drag, so there is nothing to move.
    if (wasDragging && store && (dx != 0 || dy != 0) && view.dragHandle != DRAG_HANDLE_NONE) {
        store->MoveItem(view.selectedItem, view.dragHandle, ToMeasure(view.cursorPoint), dx, dy);
        view.RebuildResults();
    }
    view.dragHandle = DRAG_HANDLE_NONE;
    view.Repaint();
}

void CEditMode::LeftDoubleClick(CImageView& view, QMouseEvent&)
{
    if (!view.editMode)
        return;
    CImageMeasure* store = Store();
    view.editAnchor = view.cursorPoint;
    const int index = store ? store->HitTest(ToMeasure(view.cursorPoint)) : -1;
    if (index < 0)
        return;
    CShowPropertyDlg dlg(&view);
    dlg.color = store->items[index].color;
    dlg.width = store->items[index].lineWidth;
    // The index is checked against the count again because events run while the dialog is open and
    // the list may have become shorter.
    if (RunModal(dlg) == QDialog::Accepted && index < store->count)
        store->SetItemStyle(index, dlg.color, dlg.width);
}

void CEditMode::RightDown(CImageView& view, QMouseEvent& event)
{
    if (!view.editMode)
        return;
    CImageMeasure* store = Store();
    // The delete command takes its item from contextItem, so this must be set before the menu's
    // choice is dispatched.
    view.contextItem = store ? store->HitTest(ToMeasure(view.cursorPoint)) : -1;
    view.editAnchor = view.cursorPoint;
    const int chosen = TrackPopupMenu(&view, {{ID_MEASURE_DELETE, QString::fromUtf8("削除")}},
                                      event.globalPosition().toPoint());
    if (chosen != 0)
        view.Dispatch(chosen);
}

// True tells the caller that the cursor has been set. nearHandle comes from the last paint, which
// compared the cursor with the item as displayed.
bool CEditMode::UpdateCursor(CImageView& view)
{
    if (!view.editMode || !view.nearHandle)
        return false;
    view.viewport()->setCursor(Qt::PointingHandCursor);
    return true;
}

void CEditMode::ToggleEditMode(CImageView& view)
{
    CImageView::ClearReadouts();
    if (view.editMode) {
        view.editMode = false;
        view.selectedItem = -1;
        // Nothing may track the mouse now, so the hand would stay until a mode does.
        view.nearHandle = false;
        view.viewport()->unsetCursor();
    } else {
        // Hidden measurements cannot be edited, so the mode stays off while they are hidden.
        if (view.toolMode == TOOL_HIDDEN)
            return;
        view.editMode = true;
        view.toolMode = TOOL_NONE;
    }
    view.dragging = false;
    view.dragHandle = DRAG_HANDLE_NONE;
    view.Repaint();
}

void CEditMode::DeleteContextItem(CImageView& view)
{
    CImageMeasure* store = Store();
    // contextItem may be -1 or out of date, so it is checked against the current count. The rows
    // selected in the results pane are passed along with it.
    if (store && view.contextItem >= 0 && view.contextItem < store->count) {
        store->DeleteItems(view.contextItem, SelectedResultRows(view));
        view.RebuildResults();
    }
    view.contextItem = -1;
    // Deleting shifts what an index refers to, so neither index is kept.
    view.selectedItem = -1;
    view.Repaint();
}

void CEditMode::DeleteSelectedItem(CImageView& view)
{
    if (!view.editMode)
        return;
    // The picked item stands where the context menu's item would.
    view.contextItem = view.selectedItem;
    // With nothing picked the index is -1, and DeleteContextItem then deletes nothing.
    DeleteContextItem(view);
}

// Runs on each paint, ahead of the measurements. It settles the handle of a new drag and then
// finds out whether the cursor is near a handle of the item as it will be drawn.
void CEditMode::UpdateDragState(CImageView& view)
{
    view.nearHandle = false;
    const MeasureItem* stored = SelectedShown(view);
    if (!stored)
        return;
    // Decided once per drag, from the stored item and the anchor. Deciding again from the moving
    // cursor could switch handles in the middle of a drag.
    if (view.dragging && view.dragHandle == DRAG_HANDLE_NONE)
        view.dragHandle = DecideDragHandle(*stored, ToMeasure(view.editAnchor));
    // Starts as the stored item, because DisplacedItem leaves its output untouched when it returns
    // false.
    MeasureItem shown = *stored;
    DisplacedItem(view, *stored, view.selectedItem, shown);
    view.nearHandle =
        IsNearEditHandle(shown, view.dragging ? view.dragHandle : DRAG_HANDLE_NONE, ToMeasure(view.cursorPoint));
}

bool CEditMode::DisplacedItem(const CImageView& view, const MeasureItem& stored, int index, MeasureItem& shown)
{
    if (!view.dragging || index != view.selectedItem || view.dragHandle == DRAG_HANDLE_NONE)
        return false;
    // The displacement is the whole way from the anchor, not the step since the last paint: anchor
    // (100, 50) and cursor (103, 48) give dx = 3 and dy = -2.
    const int dx = view.cursorPoint.x() - view.editAnchor.x();
    const int dy = view.cursorPoint.y() - view.editAnchor.y();
    if (dx == 0 && dy == 0)
        return false;
    // The drag is applied to a fresh copy each time, so repeated paints do not add up and the
    // stored item keeps its place until LeftUp moves it.
    shown = stored;
    CImageMeasure::ApplyDrag(shown, view.dragHandle, ToMeasure(view.cursorPoint), dx, dy);
    return true;
}

void InstallEditMode(CImageView& view)
{
    CImageView* v = &view;
    view.OnCommandId(ID_MEASURE_EDIT, [v] { CEditMode::ToggleEditMode(*v); });
    view.OnUpdateId(ID_MEASURE_EDIT, [v](CCmdUI& ui) {
        ui.Enable(v->toolMode != TOOL_HIDDEN);
        ui.SetCheck(v->editMode);
    });
    view.OnCommandId(ID_MEASURE_DELETE, [v] { CEditMode::DeleteContextItem(*v); });
    // The shortcut acts only while the view or one of its children has the focus, so Delete
    // pressed elsewhere removes no measurement.
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), v, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    QObject::connect(deleteKey, &QShortcut::activated, v, [v] { CEditMode::DeleteSelectedItem(*v); });
    view.AddMouseMode(MOUSE_ORDER_EDIT, std::make_shared<CEditMode>(), MOUSE_ORDER_EDIT_DOUBLE_CLICK);
    // The overlay has to be installed before this call; otherwise a dragged item is not shown
    // displaced.
    if (CMeasureOverlay* overlay = CMeasureOverlay::Of(view))
        overlay->displaceSelected = [v](const MeasureItem& stored, int index, MeasureItem& shown) {
            return CEditMode::DisplacedItem(*v, stored, index, shown);
        };
    // Before the measurements are drawn, so they are drawn from the settled state.
    view.AddOverlay(OVERLAY_RUBBER_BAND, QStringLiteral("edit-drag-state"),
                    [v](QPainter&, const CViewTransform&) { CEditMode::UpdateDragState(*v); });
}
