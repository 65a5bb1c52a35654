/*
 * Shows the image history as a scrolled column of thumbnails and keeps it in step with the disk.
 * The strip widget paints and takes the mouse, while the view around it owns the geometry and
 * changes the shared history. Storing, deleting and clearing each change the history in memory,
 * repaint the strip and then save; restoring writes no files but runs the two callbacks around the
 * change. InstallImageHistory connects it all to the frame and loads the saved entries last.
 */
#include "history/ui/CThumbnailView.h"

#include "measure/CMeasuredImage.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"
#include "image/ui/CImageView.h"
#include "measure/UnsavedMeasurements.h"
#include "platform/CPrompter.h"
#include "platform/CProgress.h"
#include "platform/ui/CBackgroundWork.h"
#include "platform/ui/CPopupMenu.h"

#include <QMainWindow>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <new>

class CThumbnailStrip : public QWidget {
public:
    explicit CThumbnailStrip(CThumbnailView& owner) : QWidget(&owner), view(owner) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        const QPen yellow(QColor(255, 255, 0), CThumbnailView::SELECTION_PEN);
        for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
            const QRect r = view.ThumbnailRect(i);
            const int w = r.width(), h = r.height();
            p.save();
            p.translate(r.topLeft());
            // Translation and clip apply to one thumbnail only; the restore at the end of the loop
            // body undoes them before the next one is placed.
            p.setClipRect(0, 0, w, h);
            // Grey frame of the static control.
            p.setPen(QColor(128, 128, 128));
            p.drawRect(0, 0, w - 1, h - 1);
            DrawFitted(view.history.entries[i].image, &p, 0, 0, w - 1, h - 1, false);
            if (i == view.history.selected) {
                p.setPen(yellow);
                p.setBrush(Qt::NoBrush);
                // The line runs 2 pixels inside the edge because the pen is 5 wide: centred on 2
                // it covers pixels 0 to 4, so the frame is not cut off at the left and top.
                p.drawPolyline(QPolygon({QPoint(2, 2), QPoint(w - 2, 2), QPoint(w - 2, h - 2), QPoint(2, h - 2),
                                         QPoint(2, 2)}));
            }
            p.restore();
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            const int i = view.EntryAt(e->position().toPoint());
            if (i >= 0)
                view.Restore(i);
        }
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        const QPoint at = e->pos();  // remembered where the menu was opened
        // The menu returns the chosen command, so closing it without a choice deletes nothing. The
        // position is in strip coordinates, as DeleteAt expects.
        if (TrackPopupMenu(this, {{ID_MEASURE_DELETE, QString::fromUtf8("削除")}}, e->globalPos()) ==
            ID_MEASURE_DELETE)
            view.DeleteAt(at);
    }

private:
    CThumbnailView& view;
};

CThumbnailView::CThumbnailView(CMeasuredImage& i, CImageHistory& h, QWidget* parent) : QScrollArea(parent), history(h), image(i)
{
    setObjectName(QStringLiteral("CThumbnailView"));
    // Must exist before Relayout, which resizes it.
    strip = new CThumbnailStrip(*this);
    setWidget(strip);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Relayout();
}

QWidget* CThumbnailView::Strip() const { return strip; }

// Painting and hit testing both use this rectangle, so they cannot drift apart. With side 120,
// entry 0 starts at y 10 and entry 1 at y 140.
QRect CThumbnailView::ThumbnailRect(int i) const { return QRect(10, 10 + i * (side + 10), side, side); }

// A point in the margin or in the 10-pixel gap between two thumbnails belongs to no entry and
// gives -1.
int CThumbnailView::EntryAt(QPoint p) const
{
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i)
        if (ThumbnailRect(i).contains(p))
            return i;
    return -1;
}

void CThumbnailView::Relayout()
{
    // Square thumbnails W - 40 wide, 10 pixels apart, from the pane's width.
    const int W = viewport()->width();
    // A viewport 160 wide gives side 120. The lower limit of 10 keeps the rectangles valid in a
    // very narrow pane, where W - 40 would be zero or negative.
    side = std::max(10, W - 40);
    // Each relayout scrolls back to the newest entry, since the old offset would point elsewhere
    // once the thumbnails change size.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    // The strip is at least as wide as a thumbnail with its margins, so its
    // right edge is never cut off.
    strip->resize(std::max(side - 1 + 10, side + 20), (side - 1 + 10) * MAX_HISTORY_IMAGES + 30);
    strip->update();
}

void CThumbnailView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    Relayout();
}

void CThumbnailView::Store()
{
    history.Store(image);
    strip->update();
    // On the disk at once: a crash later loses nothing stored.
    SaveFiles(true);
}

void CThumbnailView::Restore(int i)
{
    // Clicks on empty thumbnails arrive here too, as EntryAt looks only at geometry; they must end
    // before the user is asked about discarding measurements.
    if (i < 0 || i >= MAX_HISTORY_IMAGES || !history.entries[i].enabled || !history.entries[i].image.HasImage())
        return;
    // Restoring replaces the current measurements, so a refusal here has to leave the picture, the
    // live display and the history untouched.
    if (!ConfirmDiscardMeasurements(image.Measurements()))
        return;
    // Live display stops before the entry goes in: a frame arriving after it
    // would show under the entry's measurements.
    if (onRestoring)
        onRestoring();
    const CImageHistory::RestoreResult r = history.Restore(i, image);
    if (!r.restored)
        return;
    if (onRestored)
        onRestored(r.erase);
    strip->update();
}

void CThumbnailView::DeleteAt(QPoint stripPoint)
{
    const int j = EntryAt(stripPoint);
    if (j < 0)
        return;
    // Later entries move up, so an index taken before this call may name another entry afterwards.
    history.Delete(j);
    strip->update();
    SaveFiles();
}

void CThumbnailView::ClearAsked()
{
    if (Prompter().MessageBox(QString::fromUtf8("履歴画像を全て消去します。\nよろしいですか？"), PB_YESNO,
                              PI_QUESTION) != PA_YES)
        return;
    // Only memory is emptied here; the save that follows removes the files no entry names any
    // more.
    history.Clear();
    strip->update();
    SaveFiles();
}

void CThumbnailView::LoadFiles()
{
    history.Load();
    strip->update();
}

void CThumbnailView::SaveFiles(bool showProgress)
{
    // Stays false until Save reports success. The background work writes it through a reference,
    // so the result may be read only after RunBackgroundWork has returned.
    bool saved = false;
    if (showProgress) {
        // A large picture takes a while to write: the progress window shows
        // after half a second, with no cancel (the entry would be lost).
        CProgress progress(false);
        RunBackgroundWork(
            [&] {
                progress.SetStage(QStringLiteral("画像履歴を保存しています"));
                saved = history.Save();
            },
            &progress, this, window()->windowTitle());
    } else {
        saved = history.Save();
    }
    if (!saved)
        Prompter().MessageBox(QString::fromUtf8("画像履歴を保存できませんでした。\n%1")
                                  .arg(CImageHistory::Folder()),
                              PB_OK, PI_WARNING);
}

CThumbnailView* InstallImageHistory(CFrameHost& frame, CImageView* view, CMeasuredImage& image, CImageHistory& history)
{
    CThumbnailView* strip = nullptr;
    // Running out of memory costs only the history pane: the caller gets null, and neither the
    // commands nor the callbacks are connected.
    try {
        strip = new CThumbnailView(image, history, frame.HistoryHost());
    } catch (const std::bad_alloc&) {
        Prompter().MessageBox(QStringLiteral("Failed in creating CSliderForm"), PB_OK);
        return nullptr;
    }
    // An existing layout of the host is reused; a new one is made only if there is none, because a
    // widget can have just one.
    if (QWidget* host = frame.HistoryHost()) {
        if (!host->layout()) {
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        host->layout()->addWidget(strip);
    }
    // The view may be null. Both callbacks then do nothing, and a restore still changes the image
    // and measurements.
    strip->onRestoring = [view] {
        if (view)
            view->BeginNewPicture();
    };
    strip->onRestored = [view](bool erase) {
        if (!view)
            return;
        view->Repaint(erase);
        view->RebuildResults();
    };
    frame.FrameTarget().OnCommandId(ID_IMAGE_STORE, [strip] { strip->Store(); });
    frame.FrameTarget().OnCommandId(ID_IMAGE_HISTORY_CLEAR, [strip] { strip->ClearAsked(); });
    // This last save uses the default without a progress window, since the frame is already being
    // destroyed.
    frame.WhenDestroyed(strip, [strip] { strip->SaveFiles(); });
    strip->LoadFiles();
    return strip;
}
