#include "acquire/CVideoRecorder.h"
#include "acquire/ui/CLiveDisplay.h"
#include "acquire/ui/CVideoCommands.h"
#include "acquire/ui/CVideoSetDlg.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/CommandIds.h"
#include "app/ui/CMainFrame.h"
#include "common/WaitFor.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "acquire/AviCheck.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {
// Keeps the box's own order, so one comparison checks both the texts and their sequence.
QStringList Items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// findChildren searches the whole tree below w, so labels inside nested containers are found too.
QStringList LabelTexts(const QWidget* w)
{
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// Compares the whole text, so an access key mark in the caption would prevent a match. Gives
// nullptr when no button fits, and the first one when several do.
QPushButton* Button(const QDialog& dlg, const QString& text)
{
    for (QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

}

TEST(VideoSetDlg, OffersTheRatesAndSizesAndReturnsTheChoice)
{
    CVideoRecorder rec;
    CVideoSetDlg dlg(rec);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("動画設定"));
    EXPECT_EQ(Items(dlg.rateList), (QStringList{"10", "5", "2", "1"}));
    EXPECT_EQ(Items(dlg.sizeList),
              (QStringList{"QVGA(320x240)", "VGA(640x480)", "SVGA(800x600)", "SXGA(1280x1024)"}));
    // Index 1 stands for "5" and "VGA(640x480)", the settings a new recorder starts with.
    EXPECT_EQ(dlg.rateList->currentIndex(), 1);
    EXPECT_EQ(dlg.sizeList->currentIndex(), 1);
    const QStringList labels = LabelTexts(&dlg);
    EXPECT_TRUE(labels.contains(QStringLiteral("フレーム率 ："))) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("画像サイズ ：")));
    ASSERT_NE(Button(dlg, "OK"), nullptr);
    ASSERT_NE(Button(dlg, QStringLiteral("キャンセル")), nullptr);

    // Both new choices differ from the preselected index 1, so a dialog that merely handed back
    // its starting values would fail below.
    dlg.rateList->setCurrentIndex(3);
    dlg.sizeList->setCurrentIndex(0);
    // The dialog is never shown or run with exec; the click alone triggers the button's handler,
    // and result() then holds the outcome.
    QTest::mouseClick(Button(dlg, "OK"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.selectedRate, 3);
    EXPECT_EQ(dlg.selectedSize, 0);
}

TEST(VideoSetDlg, CancelKeepsTheFormerSelection)
{
    CVideoRecorder rec;
    // Neither index is the initial 1, which proves that the dialog opens with the recorder's
    // current settings and not with fixed defaults.
    rec.ApplySettings(2, 3);
    CVideoSetDlg dlg(rec);
    EXPECT_EQ(dlg.rateList->currentIndex(), 2);
    EXPECT_EQ(dlg.sizeList->currentIndex(), 3);
    // Moves the list from 2 to 0. selectedRate must still be 2 after the cancel, so a change in
    // the list alone must not reach it.
    dlg.rateList->setCurrentIndex(0);
    QTest::mouseClick(Button(dlg, QStringLiteral("キャンセル")), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.selectedRate, 2);
    EXPECT_EQ(dlg.selectedSize, 3);
}

class VideoCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        frame = std::make_unique<CMainFrame>(*app);
        InstallVideoCommands(*frame, [this] { return shownView; }, app->document.measure, app->cameras.videoRecorder);
        frame->show();
        // Live display starts, as the view's command does without a question.
        frame->FrameTarget().OnCommandId(ID_CAMERA_LIVE, [this] {
            ++liveCommands;
            CLiveDisplay::Of(*view)->liveState = LIVE_SHOWN;
        });
        // The view of a camera that is connected: there is a picture to record.
        view = std::make_unique<CImageView>(ViewServicesOf(*app));
        CLiveDisplay::Of(*view)->liveState = LIVE_IDLE;
        shownView = view.get();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        app->cameras.videoRecorder.StopThread(app->cameras.videoThread);
        shownView = nullptr;
        frame.reset();
        view.reset();
        app.reset();
    }
    bool Enabled(int id) const { return frame->QueryCommand(id).enabled; }

    CScopedPrompter prompter;
    QTemporaryDir dir;
    std::unique_ptr<CAppRoot> app;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CImageView> view;
    CImageView* shownView = nullptr;  // the view recorded, as the frame shows it
    int liveCommands = 0;
};

TEST_F(VideoCommands, SettingsRunModallyOnTheFrameAndOnlyOkChangesTheRecorder)
{
    int runs = 0;
    bool accept = false;
    frame->modalRunner = [&](QDialog& dlg) {
        ++runs;
        auto* video = qobject_cast<CVideoSetDlg*>(&dlg);
        EXPECT_NE(video, nullptr);
        EXPECT_EQ(dlg.parentWidget(), frame.get());
        video->rateList->setCurrentIndex(0);
        video->sizeList->setCurrentIndex(3);
        QTest::mouseClick(Button(dlg, accept ? QStringLiteral("OK") : QStringLiteral("キャンセル")), Qt::LeftButton);
        return dlg.result();
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_SETTINGS));
    EXPECT_EQ(app->cameras.videoRecorder.rateIndex, 1);
    EXPECT_EQ(app->cameras.videoRecorder.sizeIndex, 1);
    EXPECT_DOUBLE_EQ(app->cameras.videoRecorder.recordRate, 5.0);

    accept = true;
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_SETTINGS));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(app->cameras.videoRecorder.rateIndex, 0);
    EXPECT_EQ(app->cameras.videoRecorder.sizeIndex, 3);
    EXPECT_DOUBLE_EQ(app->cameras.videoRecorder.recordRate, 10.0);
}

TEST_F(VideoCommands, RecordAndStopFollowTheRecordingState)
{
    CVideoRecorder& rec = app->cameras.videoRecorder;
    EXPECT_TRUE(Enabled(ID_VIDEO_RECORD));
    EXPECT_FALSE(Enabled(ID_VIDEO_STOP));
    EXPECT_TRUE(Enabled(ID_VIDEO_SETTINGS));

    rec.StartThread(app->cameras.videoThread, &app->document);
    ASSERT_TRUE(WaitFor([&] { return rec.threadRunning == 1; }));
    const QString path = dir.filePath("menu.avi");
    prompter->AnswerFile(path);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    ASSERT_TRUE(WaitFor([&] { return rec.recording == 1; }));
    EXPECT_FALSE(Enabled(ID_VIDEO_RECORD));
    EXPECT_TRUE(Enabled(ID_VIDEO_STOP));
    EXPECT_FALSE(Enabled(ID_VIDEO_SETTINGS));
    EXPECT_FALSE(frame->ExecuteCommand(ID_VIDEO_RECORD)) << "a disabled command does not run";

    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_STOP));
    ASSERT_TRUE(WaitFor([&] { return rec.recording == 0; }));
    EXPECT_TRUE(Enabled(ID_VIDEO_RECORD));
    EXPECT_FALSE(Enabled(ID_VIDEO_STOP));
    const AviContents a = ReadAvi(path, false);
    EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_GE(a.frames.size(), 1u);
}

// With live display idle the record command starts it.
TEST_F(VideoCommands, RecordingStartsLiveDisplayOnlyWhenItIsIdle)
{
    CVideoRecorder& rec = app->cameras.videoRecorder;
    rec.StartThread(app->cameras.videoThread, &app->document);
    ASSERT_TRUE(WaitFor([&] { return rec.threadRunning == 1; }));
    struct {
        int liveState;
        int wantLiveCommands;
    } cases[] = {{LIVE_IDLE, 1}, {LIVE_SHOWN, 0}, {LIVE_RUNNING, 0}};
    for (const auto& c : cases) {
        liveCommands = 0;
        CLiveDisplay::Of(*view)->liveState = c.liveState;
        prompter->AnswerFile(dir.filePath(QString("live%1.avi").arg(c.liveState)));
        ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
        EXPECT_EQ(liveCommands, c.wantLiveCommands) << "liveState " << c.liveState;
        ASSERT_TRUE(WaitFor([&] { return rec.recording == 1; }));
        rec.RequestStop();
        ASSERT_TRUE(WaitFor([&] { return rec.recording == 0; }));
        EXPECT_TRUE(ReadAvi(dir.filePath(QString("live%1.avi").arg(c.liveState)), false).error.isEmpty());
    }
}

// Without a view there is no picture: nothing is offered. Without a camera
// the picture on screen is recorded, and live display is not started. The
// status bar says a recording runs while it runs.
TEST_F(VideoCommands, RecordingNeedsAViewAndTheStatusBarShowsItWhileItRuns)
{
    CVideoRecorder& rec = app->cameras.videoRecorder;
    rec.StartThread(app->cameras.videoThread, &app->document);
    ASSERT_TRUE(WaitFor([&] { return rec.threadRunning == 1; }));
    const QString path = dir.filePath("nocamera.avi");
    shownView = nullptr;
    EXPECT_FALSE(Enabled(ID_VIDEO_RECORD));
    prompter->AnswerFile(path);
    EXPECT_FALSE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    EXPECT_TRUE(prompter->fileRequests.isEmpty());
    shownView = view.get();

    auto* field = frame->findChild<QLabel*>(QStringLiteral("recordingField"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isVisible());
    CLiveDisplay::Of(*view)->liveState = LIVE_NO_CAMERA;
    ASSERT_TRUE(Enabled(ID_VIDEO_RECORD));
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    EXPECT_EQ(liveCommands, 0);
    ASSERT_TRUE(WaitFor([&] { return field->isVisible(); }));
    EXPECT_TRUE(field->text().startsWith(QStringLiteral("録画中"))) << field->text().toStdString();
    EXPECT_TRUE(field->text().contains(QStringLiteral("nocamera.avi")));
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_STOP));
    ASSERT_TRUE(WaitFor([&] { return rec.recording == 0 && !field->isVisible(); }));
}

#include "common/ProgressProbe.h"

TEST_F(VideoCommands, StopWaitsForTheFinishedFileWithProgressButNoCancel)
{
    CVideoRecorder& rec = app->cameras.videoRecorder;
    rec.StartThread(app->cameras.videoThread, &app->document);
    ASSERT_TRUE(WaitFor([&] { return rec.threadRunning == 1; }));
    const QString path = dir.filePath("finish.avi");
    prompter->AnswerFile(path);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    ASSERT_TRUE(WaitFor([&] { return rec.recording == 1 && rec.framesWritten >= 1; }));

    CProgressProbe probe;
    bool cancel = true;
    probe.StopAt(0, [&](CProgressDlg& w) { cancel = w.CancelButton() != nullptr; },
                 QString::fromUtf8("録画を終了しています"));
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_STOP));
    EXPECT_TRUE(probe.stopped);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(rec.recording, 0) << "the command ends once the file is complete";
    const AviContents a = ReadAvi(path, false);
    EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
}
