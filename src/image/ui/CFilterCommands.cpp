/*
 * Connects the view's menu commands to the filter, undo and colour-mode code.
 * InstallFilterCommands first finds or creates the threshold popup and the undo steps as children
 * of the view, then registers handlers that keep plain pointers to them. Filters, undo and redo
 * share one history, which is emptied when the view announces a new picture. Colour modes only
 * change how the view shows the picture and leave that history alone.
 */
#include "image/ui/CFilterCommands.h"

#include "image/CSharedImage.h"
#include "platform/CommandIds.h"
#include "image/CImageFilter.h"
#include "image/ui/CImageView.h"
#include "image/ui/CThresholdDlg.h"
#include "image/ui/CViewTools.h"

namespace {
struct FilterCommand {
    int id;
    ImageFilter filter;
};
const FilterCommand kFilters[] = {
    {ID_IMAGE_BLUR, FILTER_BLUR},     {ID_IMAGE_SHARPEN, FILTER_SHARPEN}, {ID_IMAGE_EMBOSS, FILTER_EMBOSS},
    {ID_IMAGE_MIRROR, FILTER_MIRROR}, {ID_IMAGE_INVERT, FILTER_INVERT},   {ID_IMAGE_EDGE, FILTER_EDGE},
};

// Must run before colorMode is changed: the popup is hidden only while the mode still reads as
// black and white.
void LeaveBinary(CImageView& view)
{
    if (CThresholdDlg* dlg = ThresholdDialog(view); dlg && view.colorMode == COLOR_MODE_BINARY)
        dlg->hide();
}

// The profile reads grey values: it ends when the picture leaves grey.
void EndProfile(CImageView& view)
{
    if (CProfileMode* profile = CProfileMode::Of(view))
        profile->state = CProfileMode::OFF;
}
}

QRect ViewScreenRect(const CImageView& view) { return QRect(view.mapToGlobal(QPoint(0, 0)), view.size()); }

CPictureUndo::CPictureUndo(CImageView& view) : QObject(&view)
{
    connect(&view, &CImageView::newPicture, this, [this] { steps.Clear(); });
}

CPictureUndo* CPictureUndo::Of(const CImageView& view)
{
    // Found by type among the direct children, so no separate pointer has to be kept in step with
    // the view.
    return view.findChild<CPictureUndo*>(QString(), Qt::FindDirectChildrenOnly);
}

CThresholdDlg* ThresholdDialog(const CImageView& view)
{
    return view.findChild<CThresholdDlg*>(QString(), Qt::FindDirectChildrenOnly);
}

void InstallFilterCommands(CImageView& view)
{
    CImageView* v = &view;
    CThresholdDlg* threshold = ThresholdDialog(view);
    if (!threshold) {
        // A child of the view: it goes with it.
        threshold = new CThresholdDlg(&view);
        threshold->SetNotifyTarget(&view);
        threshold->hide();
    }

    CPictureUndo* undo = CPictureUndo::Of(view);
    if (!undo)
        undo = new CPictureUndo(view);
    // The handlers below hold this pointer; it stays valid because the steps' owner is a child of
    // the view.
    CUndoHistory* steps = &undo->steps;

    for (const FilterCommand& c : kFilters) {
        const ImageFilter filter = c.filter;
        view.OnCommandId(c.id, [v, steps, filter] {
            // The image is looked up at each command, not captured, since the view may have none
            // at that moment.
            if (CSharedImage* image = v->Image()) {
                RunImageFilter(*image, *steps, filter);
                v->Repaint();
            }
        });
        // The edge command needs a grey image and is offered nowhere.
        view.OnUpdateId(c.id, [filter](CCmdUI& ui) { ui.Enable(filter != FILTER_EDGE); });
    }

    // Repaints only when a step was taken; -1 means the picture is unchanged.
    view.OnCommandId(ID_IMAGE_UNDO, [v, steps] {
        if (CSharedImage* image = v->Image(); image && RunImageUndo(*image, *steps) == 0)
            v->Repaint();
    });
    // With three entries and three undos made, the position is 2, and 2 + 1 equals the size, so
    // the item is disabled.
    view.OnUpdateId(ID_IMAGE_UNDO, [steps](CCmdUI& ui) { ui.Enable(steps->CanUndo()); });
    view.OnCommandId(ID_IMAGE_REDO, [v, steps] {
        if (CSharedImage* image = v->Image(); image && RunImageRedo(*image, *steps) == 0)
            v->Repaint();
    });
    view.OnUpdateId(ID_IMAGE_REDO, [steps](CCmdUI& ui) { ui.Enable(steps->CanRedo()); });

    view.OnCommandId(ID_CAMERA_COLOR, [v] {
        LeaveBinary(*v);
        if (v->colorMode != COLOR_MODE_COLOR) {
            v->colorMode = COLOR_MODE_COLOR;
            EndProfile(*v);
            v->Invalidate();
        }
    });
    view.OnUpdateId(ID_CAMERA_COLOR, [v](CCmdUI& ui) { ui.SetCheck(v->colorMode == COLOR_MODE_COLOR); });
    // Does not end the profile, unlike the other two modes, because grey values are what it reads.
    view.OnCommandId(ID_CAMERA_GRAY, [v] {
        LeaveBinary(*v);
        if (v->colorMode != COLOR_MODE_GRAY) {
            v->colorMode = COLOR_MODE_GRAY;
            v->Invalidate();
        }
    });
    view.OnUpdateId(ID_CAMERA_GRAY, [v](CCmdUI& ui) { ui.SetCheck(v->colorMode == COLOR_MODE_GRAY); });
    view.OnCommandId(ID_CAMERA_BINARY, [v, threshold] {
        if (v->colorMode != COLOR_MODE_BINARY) {
            v->colorMode = COLOR_MODE_BINARY;
            EndProfile(*v);
            v->Invalidate();
        }
        // Outside the test above, so choosing black and white again brings back a popup that was
        // closed.
        threshold->ShowInCorner(ViewScreenRect(*v));
    });
    view.OnUpdateId(ID_CAMERA_BINARY, [v](CCmdUI& ui) { ui.SetCheck(v->colorMode == COLOR_MODE_BINARY); });
}
