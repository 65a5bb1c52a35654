/*
 * Runs the cell measurement for a modeless dialog and paints the outcome over the image. The
 * dialog's requests arrive synchronously in OnCellMeasure, which measures on a worker thread,
 * stores the blobs in the dialog and sets the flags in CCellOverlay. The painter registered by
 * InstallCellMeasurement reads those two places whenever the view repaints, so state is changed
 * first and Repaint called afterwards. Toggle and CELL_CANCEL both switch the display off without
 * discarding the blobs.
 */
#include "cells/ui/CCellCommands.h"

#include "image/CSharedImage.h"
#include "settings/CSystemProperty.h"
#include "platform/CImageNotify.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"
#include "cells/ui/CBlobCtrlDlg.h"
#include "image/ui/CFilterCommands.h"
#include "image/ui/CImageView.h"
#include "image/ui/CThresholdDlg.h"
#include "platform/CPrompter.h"
#include "platform/CProgress.h"
#include "platform/ui/CBackgroundWork.h"
#include "platform/ui/CModalRunner.h"
#include "platform/JapaneseReason.h"

#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <memory>

namespace {
// Edges are scaled rather than widths, so blobs that touch in the image still share an edge at any
// zoom. With x 10, width 5 and zoom 1.5 the sides fall at 15 and, truncated from 22.5, at 22.
void DrawBlob(QPainter& p, const CKepImageProc& blobs, int i, double z, const QColor& colour, const QFont& font)
{
    const cv::Rect r = blobs.GetBlobRect(i);
    auto s = [z](int v) { return static_cast<int>(v * z); };
    p.setPen(QPen(colour, 1));
    p.setBrush(Qt::NoBrush);
    const QPoint a(s(r.x), s(r.y)), b(s(r.x + r.width), s(r.y)), c(s(r.x + r.width), s(r.y + r.height)),
        d(s(r.x), s(r.y + r.height));
    p.drawPolyline(QPolygon({a, b, c, d, a}));
    p.setFont(font);
    p.setBackgroundMode(Qt::TransparentMode);
    const QFontMetrics fm(font);
    // drawText takes the baseline; adding the ascent puts the top of the number at the rectangle's
    // top edge. Labels count from 1, blob indices from 0.
    p.drawText(QPoint(a.x(), a.y() + fm.ascent()), QString::number(i + 1));
}
}

CCellOverlay::CCellOverlay(CImageView& view) : QObject(&view) {}

// Searches the view's direct children by type; null when no overlay was created for this view.
CCellOverlay* CCellOverlay::Of(const CImageView& view)
{
    return view.findChild<CCellOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

CCellCommands::CCellCommands(CFrameHost& f, CImageView& v, CSharedImage& i, CSystemProperty& sp)
    : frame(f), view(v), image(i), systemProperty(sp)
{
    overlay = new CCellOverlay(v);
    cellDialog = new CBlobCtrlDlg(systemProperty, &frame.Window());
    cellDialog->hide();
    // The lambda holds this, so the dialog may send requests only while this object exists. The
    // return value goes straight back to the dialog: 1 for done, 0 for failed or unknown.
    cellDialog->sendToFrame = [this](int notifyCode, intptr_t notifyArg) { return OnCellMeasure(notifyCode, notifyArg); };
}

void CCellCommands::HandThreshold(int level)
{
    // The black-and-white display shows the binarisation the measurement uses.
    if (CThresholdDlg* dlg = ThresholdDialog(view)) {
        dlg->SetThreshold(level);
    } else {
        view.threshold = level;
        view.Repaint();
    }
}

intptr_t CCellCommands::OnCellMeasure(int notifyCode, intptr_t notifyArg)
{
    switch (notifyCode) {
    case CELL_EXECUTE: {
        QString error;
        // A copy, so the level of this run does not alter the dialog's settings. A notifyArg of -1
        // selects mode 0 and keeps the stored level; 128 selects mode 1 with level 128.
        CellSettings s = cellDialog->settings;
        s.levelMode = notifyArg < 0 ? 0 : 1;
        if (notifyArg >= 0)
            s.level = static_cast<int>(notifyArg);
        // Measured on a worker thread into blobs of its own, so the overlay
        // keeps drawing the last run's until this one is complete. A large
        // image shows its progress; stopping half way would only lose the run.
        CKepImageProc measured;
        // Stays negative until Run returns a level, and is set back to -1 if the work fails, so
        // one test below covers both kinds of failure.
        int used = -1;
        CProgress progress(false);
        const double f = systemProperty.ConversionFactor();
        QString failure;
        const auto run = [&] {
            progress.SetStage(QStringLiteral("セルを計測しています"));
            used = CCellMeasure::Run(image, measured, f, s, &error);
        };
        if (!RunBackgroundWork(run, &progress,
                               cellDialog, cellDialog->windowTitle(), &failure)) {
            used = -1;
            error = failure;
            measured.BlobExecute(cv::Mat(), 0, 0, 0);
        }
        // Replaced after a failure too, so the rectangles of an earlier run cannot pass for the
        // result of this one.
        cellDialog->blobProc = measured;
        overlay->shown = true;
        // The old selection was an index into the blobs just replaced.
        overlay->selectedBlob = -1;
        if (used < 0) {
            Prompter().MessageBox(QString::fromUtf8("セル計測を実行できません。\n%1").arg(JapaneseReason(error)), PB_OK, PI_WARNING);
            view.Repaint(true);
            return 0;
        }
        HandThreshold(used);
        cellDialog->SetLevelFromRun(used);
        view.Repaint(true);
        return 1;
    }
    case CELL_SELECT_ROW:
        overlay->selectedBlob = static_cast<int>(notifyArg);
        view.Repaint(true);
        return 1;
    case CELL_LEVEL:
        HandThreshold(static_cast<int>(notifyArg));
        return 1;
    case CELL_CANCEL:
        overlay->Hide();
        // Cleared before RefreshCommandStates, because the update handler of ID_TOOL_CELL takes
        // the check mark from it.
        cellOn = 0;
        view.Repaint(true);
        frame.RefreshCommandStates();
        return 1;
    default:
        return 0;
    }
}

void CCellCommands::Toggle()
{
    // The tools' read-outs belong to the picture as it was measured before.
    view.ClearReadouts();
    if (cellOn) {
        cellOn = 0;
        cellDialog->hide();
        overlay->Hide();
        view.Repaint(true);
        return;
    }
    cellOn = 1;
    // Bottom-right corner on the frame's bottom-right corner, size kept.
    const QRect f = frame.Window().frameGeometry();
    const QSize size = cellDialog->frameGeometry().size();
    // QRect::right() is the last column inside, hence the + 1: a frame from 100 to 899 and a
    // dialog 300 wide give x = 600, so the dialog also ends at 899.
    ShowInFront(*cellDialog, QPoint(f.right() - size.width() + 1, f.bottom() - size.height() + 1));
}

CCellCommands* InstallCellMeasurement(CFrameHost& frame, CImageView& view, CSharedImage& image, CSystemProperty& settings)
{
    auto* cells = new CCellCommands(frame, view, image, settings);
    // Lives as long as the frame.
    QObject::connect(&frame.Window(), &QObject::destroyed, [cells] { delete cells; });
    frame.FrameTarget().OnCommandId(ID_TOOL_CELL, [cells] { cells->Toggle(); });
    frame.FrameTarget().OnUpdateId(ID_TOOL_CELL, [cells](CCmdUI& ui) { ui.SetCheck(cells->cellOn != 0); });
    CImageView* v = &view;
    // The dialog belongs to the frame window and the painter to the view, so the painter may
    // outlive it; the QPointer then turns null and nothing is drawn.
    QPointer<const CBlobCtrlDlg> dlg(cells->cellDialog);
    CCellOverlay* state = cells->overlay;
    view.AddOverlay(OVERLAY_CELLS, QStringLiteral("cells"), [v, dlg, state](QPainter& p, const CViewTransform& t) {
        if (!state->shown || !dlg)
            return;
        const CKepImageProc& blobs = dlg->blobProc;
        const int n = blobs.GetNumBlobs();
        for (int i = 0; i < n; ++i)
            DrawBlob(p, blobs, i, t.zoom, QColor(0, 255, 0), v->labelFont);
        // Drawn a second time after the green pass so that red lies on top. The range check skips
        // -1 and any index beyond the current blobs.
        if (state->selectedBlob >= 0 && state->selectedBlob < n)
            DrawBlob(p, blobs, state->selectedBlob, t.zoom, QColor(255, 0, 0), v->labelFont);
    });
    return cells;
}
