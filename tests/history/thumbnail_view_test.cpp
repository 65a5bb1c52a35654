/*
 * Drives the thumbnail strip with mouse clicks and direct calls, then the whole main frame with
 * the store command. The view works on the document and history of a CAppRoot: Store takes the
 * document's picture into the history, and a click or Restore brings an entry back and reports
 * through onRestored whether the screen must be erased. The fixture records those reports. The
 * frame tests check what reaches the disk, by building a second program state or by loading a
 * separate history while the first is still alive.
 */
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "history/ui/CThumbnailView.h"

#include <QDockWidget>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Blue carries the id and red its complement, so a picture can be known both by its first channel
// and by its colour in a screenshot.
void SetImage(CAppRoot& app, int id, int w = 40, int h = 30)
{
    app.document.currentImage.Create(w, h, 8, 3);
    app.document.currentImage.image->setTo(cv::Scalar(id, 0, 255 - id));
}

struct StripFixture : ::testing::Test {
    QString home = FreshTestHome();
    CAppRoot app;
    CThumbnailView view{app.document, app.history};
    std::vector<bool> restored;  // erase flags of the restores
    // Shown and laid out before a test asks for sizes, because the thumbnails are computed from
    // the real width of the viewport.
    void SetUp() override
    {
        view.resize(200, 600);
        view.show();
        QCoreApplication::processEvents();
        view.onRestored = [this](bool erase) { restored.push_back(erase); };
    }
    // Grabs the strip and not the scrolling view, so that pixel positions match those of
    // ThumbnailRect.
    QImage Grab() { return view.Strip()->grab().toImage(); }
};
}

TEST_F(StripFixture, ThumbnailsAreSquaresSizedFromThePaneWidth)
{
    const int W = view.viewport()->width();
    for (int i : {0, 1, 19}) {
        const QRect r = view.ThumbnailRect(i);
        EXPECT_EQ(r.x(), 10);
        // The step is the side plus a gap of 10. With W = 200 the side is 160 and the tops are at
        // 10, 180 and, for entry 19, 3240.
        EXPECT_EQ(r.y(), 10 + i * (W - 30));
        EXPECT_EQ(r.width(), W - 40);
        EXPECT_EQ(r.height(), W - 40);
    }
    // With W = 200 this is 169 * 20 + 30 = 3410, which leaves 10 pixels below the last thumbnail,
    // whose bottom is at 3400.
    EXPECT_EQ(view.Strip()->height(), (W - 40 - 1 + 10) * 20 + 30);
    EXPECT_EQ(view.EntryAt(QPoint(5, 5)), -1);  // the gap belongs to no entry
}

TEST_F(StripFixture, AClickRestoresTheEntryAndFramesItInYellow)
{
    SetImage(app, 10);
    view.Store();
    // Wider than the first picture, which is now entry 1. Restoring that one changes the size on
    // screen from 50 x 30 to 40 x 30, hence the erase.
    SetImage(app, 20, 50, 30);
    view.Store();
    const QRect r1 = view.ThumbnailRect(1);
    QTest::mouseClick(view.Strip(), Qt::LeftButton, {}, r1.center());
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_TRUE(restored[0]);  // another size than the image on screen
    EXPECT_EQ(app.document.currentImage.width, 40);
    EXPECT_EQ(view.history.selected, 1);
    const QImage shot = Grab();
    // Two pixels inside the corner lies on the yellow frame, not on the picture.
    EXPECT_EQ(shot.pixel(r1.x() + 2, r1.y() + 2), qRgb(255, 255, 0));
    // The thumbnail shows the stored picture stretched (BGR 10, 0, 245).
    EXPECT_EQ(shot.pixel(r1.center()), qRgb(245, 0, 10));
    // A click on an empty entry does nothing.
    QTest::mouseClick(view.Strip(), Qt::LeftButton, {}, view.ThumbnailRect(5).center());
    EXPECT_EQ(restored.size(), 1u);
    // The same size again repaints without erasing.
    QTest::mouseClick(view.Strip(), Qt::LeftButton, {}, r1.center());
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_FALSE(restored[1]);
}

TEST_F(StripFixture, DeleteKeepsTheFrameOnItsPosition)
{
    for (int id = 1; id <= 6; ++id) {
        SetImage(app, id * 10);
        view.Store();
    }
    // Six stores leave 60, 50, 40, 30, 20, 10 in entries 0 to 5. Deleting position 3 removes 30
    // and moves 20 there, while the selection stays on 3.
    view.Restore(3);
    view.DeleteAt(view.ThumbnailRect(3).center());
    EXPECT_EQ(view.history.selected, 3);
    EXPECT_EQ(view.history.entries[3].image.image->at<cv::Vec3b>(0, 0)[0], 20);
    view.DeleteAt(QPoint(2, 2));  // on no thumbnail
    // Five entries remain, so the last one is at position 4; it would be empty if the second call
    // had deleted something.
    EXPECT_EQ(view.history.entries[4].enabled, 1);
}

TEST_F(StripFixture, ClearAsksAndEmptiesOnYesOnly)
{
    SetImage(app, 1);
    view.Store();
    CScopedPrompter p;
    // The answer must be queued before the call, since the question is asked and answered inside
    // ClearAsked.
    p->answers.enqueue(PA_NO);
    view.ClearAsked();
    ASSERT_EQ(p->messages.size(), 1);
    EXPECT_EQ(p->messages[0].text, QString::fromUtf8("履歴画像を全て消去します。\nよろしいですか？"));
    EXPECT_EQ(p->messages[0].buttons, PB_YESNO);
    EXPECT_EQ(view.history.entries[0].enabled, 1);
    p->answers.enqueue(PA_YES);
    view.ClearAsked();
    EXPECT_EQ(view.history.entries[0].enabled, 0);
    const QImage shot = Grab();
    const QRect r0 = view.ThumbnailRect(0);
    // The colour of the stored picture (BGR 1, 0, 254) must be gone from the screen too, not just
    // from the history.
    EXPECT_NE(shot.pixel(r0.center()), qRgb(254, 0, 1));
}

TEST(ImageHistoryInFrame, StoreCommandAndHistoryKeptAcrossARestart)
{
    const QString home = FreshTestHome();
    {
        CAppRoot app;
        CMainFrame* frame = CreateMainFrame(app, {});
        SetImage(app, 77);
        app.document.measure.Add(ComputeLine, {0, 0}, {10, 10});
        // The picture was put into the document directly, so the frame has to look again at which
        // commands are allowed before one is sent.
        frame->RefreshCommandStates();
        EXPECT_TRUE(frame->ExecuteCommand(ID_IMAGE_STORE));
        delete frame;  // saves the history
    }
    EXPECT_TRUE(QFile::exists(home + "Thumbnail/LogImg00.bmp"));
    {
        // A new application state in its own block: the first is already destroyed, so the entry
        // can only come from the files.
        CAppRoot app;
        CMainFrame* frame = CreateMainFrame(app, {});
        auto* strip = frame->findChild<CThumbnailView*>();
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->history.entries[0].enabled, 1);
        EXPECT_EQ(strip->history.entries[0].measure.count, 1);
        strip->Restore(0);
        EXPECT_EQ(app.document.measure.count, 1);
        EXPECT_EQ(app.document.currentImage.image->at<cv::Vec3b>(0, 0)[0], 77);
        delete frame;
    }
}

// Each stored image is on the disk as soon as it is stored, with its
// measurements: a program killed before its normal exit loses none of them.
TEST(ImageHistoryInFrame, EachStoreReachesTheDiskAtOnce)
{
    FreshTestHome();
    CAppRoot app;
    CMainFrame* frame = CreateMainFrame(app, {});
    for (int id : {31, 32, 33}) {
        SetImage(app, id);
        app.document.measure.Clear();
        // The line starts at x = id, which ties each set of measurements to its own picture when
        // both are read back.
        app.document.measure.Add(ComputeLine, {id, 0}, {id + 10, 10});
        frame->RefreshCommandStates();
        ASSERT_TRUE(frame->ExecuteCommand(ID_IMAGE_STORE));
    }
    // What the next start would read, while this program still runs.
    CImageHistory onDisk;
    // The frame is still alive here, so a save made on its deletion cannot have helped.
    onDisk.Load();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(onDisk.entries[i].enabled, 1) << i;
        EXPECT_EQ(onDisk.entries[i].image.image->at<cv::Vec3b>(0, 0)[0], 33 - i) << i;
        ASSERT_EQ(onDisk.entries[i].measure.count, 1) << i;
        EXPECT_EQ(onDisk.entries[i].measure.items[0].p1.x, 33 - i) << i;
    }
    EXPECT_EQ(onDisk.entries[3].enabled, 0);

    // Deleting and clearing reach the disk at once too.
    auto* strip = frame->findChild<CThumbnailView*>();
    ASSERT_NE(strip, nullptr);
    // The entries are 33, 32, 31. Deleting position 1 removes 32, so the files must now give 31
    // there and nothing at position 2.
    strip->DeleteAt(strip->ThumbnailRect(1).center());
    CImageHistory afterDelete;
    afterDelete.Load();
    EXPECT_EQ(afterDelete.entries[1].image.image->at<cv::Vec3b>(0, 0)[0], 31);
    EXPECT_EQ(afterDelete.entries[2].enabled, 0);
    delete frame;
}

#include "common/ProgressProbe.h"
#include "history/CImageHistory.h"

TEST_F(StripFixture, StoringALargePictureShowsItsProgressWithoutCancel)
{
    SetImage(app, 30);
    CProgressProbe probe;
    // Both flags start with the wrong value, so the test fails if the callback never runs.
    bool cancel = true;
    bool onDiskDuring = true;
    // Runs while Store below is still at work, with the progress window up. A slot below zero
    // means that the entry has no file yet.
    probe.StopAt(0, [&](CProgressDlg& w) {
        cancel = w.CancelButton() != nullptr;
        onDiskDuring = view.history.entries[0].slot >= 0;
    }, QStringLiteral("画像履歴"));
    view.Store();
    EXPECT_TRUE(probe.stopped);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(onDiskDuring) << "written once the window is up";
    // Store returns after the writing is done, so the slot is valid at once and names the bitmap
    // file.
    const int slot = view.history.entries[0].slot;
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(QFile::exists(CImageHistory::BitmapPath(slot)));
}
