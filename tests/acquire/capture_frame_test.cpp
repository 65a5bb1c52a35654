// The capture device through the real main frame with GrabMode 2001 and the
// FUSE double behind the real libv4l2: listing, stills equal to libv4l2's
// own conversion in every format and both I/O modes, unplugging, busy
// devices, formats nothing converts, short frames, frame sizes kept per
// device, and the controls dialog.
#include "acquire/CCameraService.h"
#include "LiveFixture.h"

#include "acquire/AviCheck.h"
#include "acquire/V4l2DoubleFixture.h"
#include "acquire/ui/CCaptureControlsDlg.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "history/ui/CThumbnailView.h"
#include "platform/CommandIds.h"

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <linux/videodev2.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {
// Joins the program of LiveFixture to the FUSE double. A test starts the double first, because
// that sets the folder in which the program looks for its nodes, and then calls StartProgram.
// Pictures are checked against libv4lconvert's result for a frame the double served, usually after
// Freeze has made all frames alike, so it does not matter which of them the program picked up.
class CaptureFrame : public LiveFixture {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        // Must be set before Start, since StartProgram expects the main window to be a CMainFrame.
        useMainFrame = true;
    }
    void TearDown() override
    {
        // The program closes its devices while the double is still mounted; only then is the
        // double unmounted.
        LiveFixture::TearDown();
        dbl.Stop();
    }
    // The program with GrabMode 2001 on the double's nodes.
    bool StartProgram()
    {
        // Success includes a non-null frame, so tests may use frame without a check after
        // asserting this.
        if (!Start(2001))
            return false;
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        return frame != nullptr;
    }
    // Closes the program and starts it again on the same settings.
    bool Restart()
    {
        // Some tests have already called Shutdown and reset app in order to swap the double
        // between two runs, so this call also meets a program that is gone.
        Shutdown();
        app.reset();
        shutDown = false;
        // The settings file stays as the shutdown saved it.
        app = std::make_unique<CAppRoot>();
        // view and frame pointed into the old program and are fetched anew below. Menus or dialogs
        // a test took from the old window are invalid as well.
        InstallUi(*app);
        const bool ok = app->InitInstance();
        view = app->imageView;
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        return ok && view && frame;
    }
    CCaptureCamControl& Camera() { return CameraAs<CCaptureCamControl>(*app); }
    // True when the picture on screen is byte for byte libv4l2's conversion
    // of the frame served.
    bool ShowsServed(const V4l2ServedFrame& served) { return ShowsBgr(served, dbl.ToBgr(0, served)); }
    // Takes the converted bytes separately, so a test can convert while the node is there and
    // compare after it has been unplugged. Empty bytes mean a failed conversion and never count as
    // a match. Size and channels are compared first because cv::norm needs matching matrices.
    bool ShowsBgr(const V4l2ServedFrame& served, const std::vector<uint8_t>& bgr)
    {
        if (bgr.empty())
            return false;
        auto lk = app->document.LockImage();
        const CImageMem& c = app->document.currentImage;
        if (!c.image || c.width != served.width || c.height != served.height || c.channels != 3)
            return false;
        // Wraps the bytes without copying, so bgr must outlive it; the cast only serves the
        // constructor's non-const pointer. Rows are tightly packed: a width of 320 gives a step of
        // 960 bytes.
        const cv::Mat expected(served.height, served.width, CV_8UC3, const_cast<uint8_t*>(bgr.data()),
                               static_cast<size_t>(served.width) * 3);
        // NORM_INF is the largest single difference, so zero means that every byte is equal.
        return cv::norm(*c.image, expected, cv::NORM_INF) == 0;
    }
    // Live display until it has shown frames one after the other.
    void StartLive()
    {
        ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_LIVE));
        // The counter runs on over the life of the double, so the wait is relative: with 40 served
        // already it ends at 43. This keeps StartLive usable a second time in one test.
        const long served = dbl.Stat(0, "served");
        ASSERT_TRUE(ProcessUntil([&] { return dbl.Stat(0, "served") >= served + 3; }));
        ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_SHOWN; }));
    }
    // Every frame from now on has the same content; returns one of them.
    V4l2ServedFrame Freeze()
    {
        // The frame after the current one may have been begun before the freeze, so it is skipped.
        // If the last sequence is 10, the wait is for one after 11, and frame 12 is the first
        // accepted. EXPECT is used because a fatal ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(dbl.Command(0, "freeze"));
        const uint32_t at = dbl.Served(0).sequence;
        EXPECT_TRUE(dbl.WaitServedAfter(0, at + 1));
        return dbl.Served(0);
    }
    // Looked up on each call, because the menu belongs to the current main frame and goes with it
    // on a restart.
    QMenu* SizeMenu() { return frame->findChild<QMenu*>(QStringLiteral("CaptureSizeMenu")); }

    V4l2Double dbl;
    CMainFrame* frame = nullptr;
};
}  // namespace

// The meta node is video1, so Scope B on video2 must move up to index 1. The four names end at
// Scope D although a fifth capture node exists, and the first one is the camera opened.
TEST_F(CaptureFrame, FiveNodesGiveFourNamesAndANodeThatCapturesNothingIsSkipped)
{
    QLX_START_V4L2_DOUBLE(dbl, {"card=Scope A", "kind=meta;card=Meta", "card=Scope B", "card=Scope C",
                                "card=Scope D", "card=Scope E"});
    ASSERT_TRUE(StartProgram());
    ASSERT_EQ(app->cameras.camera->acquisitionKind, ACQ_CAPTURE_DEVICE);
    const char* names[] = {"Scope A", "Scope B", "Scope C", "Scope D"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Camera().cameraNames[i], QString::fromUtf8(names[i]));
    EXPECT_EQ(app->cameras.camera->DeviceName(), QStringLiteral("Scope A"));
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

struct StillCase {
    const char* format;
    const char* io;
};
// Prints the case as "MJPG/read" in failure messages; found by argument-dependent lookup.
void PrintTo(const StillCase& c, std::ostream* os) { *os << c.format << "/" << c.io; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base next to the one from LiveFixture.
class CaptureStill : public CaptureFrame, public ::testing::WithParamInterface<StillCase> {};

TEST_P(CaptureStill, LiveAndTheStillShowLibv4l2sOwnConversionOfTheServedFrame)
{
    const StillCase c = GetParam();
    // Gives, for example, "formats=MJPG;io=read;sizes=640x480,320x240". One format for each node
    // means the program has no other to fall back on.
    QLX_START_V4L2_DOUBLE(dbl, {std::string("formats=") + c.format + ";io=" + c.io + ";sizes=640x480,320x240"});
    ASSERT_TRUE(StartProgram());
    EXPECT_EQ(app->document.currentImage.width, 640);
    StartLive();
    const V4l2ServedFrame frozen = Freeze();
    // Live: the next frames shown are that content.
    ASSERT_TRUE(ProcessUntil([&] { return ShowsServed(frozen); }));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));

    // The still, with the picture changed in between.
    {
        auto lk = app->document.LockImage();
        // Without this small picture the check below would also pass if the capture did nothing,
        // since live display left the same frozen content on screen.
        ASSERT_TRUE(app->document.currentImage.FromMat(cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3))));
    }
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_CAPTURE));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    // The device is still frozen, so the last frame served has the still's content even if more
    // frames went out after the capture.
    EXPECT_TRUE(ShowsServed(dbl.Served(0)));
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureStill,
                         ::testing::Values(StillCase{"YUYV", "stream"}, StillCase{"MJPG", "stream"},
                                           StillCase{"RGB3", "stream"}, StillCase{"GREY", "stream"},
                                           StillCase{"YUYV", "read"}, StillCase{"MJPG", "read"},
                                           StillCase{"RGB3", "read"}, StillCase{"GREY", "read"}),
                         [](const auto& info) { return std::string(info.param.format) + "_" + info.param.io; });

// Follows one device through loss and return: a single message naming it, the last picture kept,
// the live command available again, and no further message once it is back.
TEST_F(CaptureFrame, UnpluggedDuringLiveSaysSoKeepsThePictureAndLiveWorksOnceBack)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope"});
    ASSERT_TRUE(StartProgram());
    StartLive();
    const V4l2ServedFrame frozen = Freeze();
    ASSERT_TRUE(ProcessUntil([&] { return ShowsServed(frozen); }));
    // Converted now, so that the comparison after the unplug does not depend on a node that is
    // gone.
    const std::vector<uint8_t> frozenBgr = dbl.ToBgr(0, frozen);
    ASSERT_TRUE(dbl.Command(0, "unplug"));
    ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QString::fromUtf8("ライブ表示を停止しました")));
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("Scope")));
    EXPECT_TRUE(ShowsBgr(frozen, frozenBgr));
    EXPECT_TRUE(frame->QueryCommand(ID_CAMERA_LIVE).enabled);

    ASSERT_TRUE(dbl.Command(0, "plug"));
    // Lets the content change again, so that the old picture cannot pass for the second run's
    // frame.
    ASSERT_TRUE(dbl.Command(0, "thaw"));
    StartLive();
    const V4l2ServedFrame again = Freeze();
    ASSERT_TRUE(ProcessUntil([&] { return ShowsServed(again); }));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    EXPECT_EQ((*prompter)->messages.size(), 1);
}

// The error is never lifted in this test, so retrying cannot help and live display has to end with
// a message, though the node itself is still there.
TEST_F(CaptureFrame, AReadErrorThatLastsEndsLiveLikeAnUnplug)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=MJPG;sizes=320x240;card=Scope"});
    ASSERT_TRUE(StartProgram());
    StartLive();
    ASSERT_TRUE(dbl.Command(0, "eio on"));
    ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("Scope")));
}

// The device is busy before the program starts. The start still succeeds, with one message naming
// the node and live display left without a camera.
TEST_F(CaptureFrame, ABusyDeviceIsNamedAsBusy)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope;busy"});
    ASSERT_TRUE(StartProgram());
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QString::fromUtf8("他のプログラムが使用中")))
        << (*prompter)->messages[0].text.toStdString();
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("video0")));
    EXPECT_EQ(Live().liveState, LIVE_NO_CAMERA);
}

// The message must name the card and the format that cannot be reached, so the user learns that a
// device was found.
TEST_F(CaptureFrame, ADeviceWithNoConvertibleFormatIsNamedNotTakenForNoCamera)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=H264;sizes=320x240;card=Encoder"});
    ASSERT_TRUE(StartProgram());
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("Encoder")));
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("BGR24")));
    EXPECT_EQ(Live().liveState, LIVE_NO_CAMERA);
}

TEST_F(CaptureFrame, ShortFramesNeverShowATornPicture)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope"});
    ASSERT_TRUE(StartProgram());
    StartLive();
    const V4l2ServedFrame whole = Freeze();
    ASSERT_TRUE(ProcessUntil([&] { return ShowsServed(whole); }));
    // From now on every frame is cut short while the content moves on: a
    // torn frame would mix the two.
    ASSERT_TRUE(dbl.Command(0, "short on"));
    // The order matters: thawing before the frames are cut could let a whole frame with new
    // content through, and that would rightly replace the picture checked below.
    ASSERT_TRUE(dbl.Command(0, "thaw"));
    // Waits for a sequence beyond at + 5, so at least six frames are served after this point, well
    // past one that was under way when the faults changed.
    const uint32_t at = dbl.Served(0).sequence;
    ASSERT_TRUE(dbl.WaitServedAfter(0, at + 5));
    // Several frames asked for and shown since.
    int shown = 0;
    // Counting repaints shows that the view did redraw after the short frames arrived; otherwise
    // an idle screen would pass as well.
    auto counting = QObject::connect(&View(), &CImageView::repainting, [&](bool) { ++shown; });
    ASSERT_TRUE(ProcessUntil([&] { return shown >= 5; }));
    // The lambda refers to the local counter, while the view lives on into TearDown.
    QObject::disconnect(counting);
    EXPECT_TRUE(ShowsServed(whole));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_CAPTURE));
    // A still taken while only short frames come must also leave the last whole picture alone.
    EXPECT_TRUE(ShowsServed(whole));
}

TEST_F(CaptureFrame, OpensAtTheLargestSizeAndTheSizeChosenSurvivesARestart)
{
    // The largest size stands in the middle of the list, so neither taking the first nor the last
    // entry would pass.
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=640x480,1280x720,320x240;card=Scope"});
    ASSERT_TRUE(StartProgram());
    EXPECT_EQ(app->document.currentImage.width, 1280);
    EXPECT_EQ(app->document.currentImage.height, 720);
    QMenu* sizes = SizeMenu();
    ASSERT_NE(sizes, nullptr);
    // The menu is never opened here, so the signal is sent by hand. It is sent again after each
    // change because the entries' states are brought up to date on it.
    emit sizes->aboutToShow();
    QStringList labels;
    for (QAction* a : sizes->actions())
        labels << a->text();
    EXPECT_EQ(labels, (QStringList{"1280 x 720", "640 x 480", "320 x 240"}));
    EXPECT_TRUE(sizes->actions()[0]->isChecked());
    // The NET camera's resolution modes are not this camera's.
    for (QAction* a : frame->menuBar()->actions()) {
        if (!a->menu() || a->menu()->objectName() != QString::fromUtf8("カメラ"))
            continue;
        for (QAction* sub : a->menu()->actions()) {
            if (sub->menu() && sub->menu()->title() == QString::fromUtf8("解像度")) {
                // For a QAction this is its own visible property, so the check works without
                // opening the menu.
                EXPECT_FALSE(sub->isVisible());
            }
        }
    }

    // Not while live display runs.
    StartLive();
    emit sizes->aboutToShow();
    EXPECT_FALSE(sizes->actions()[1]->isEnabled());
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    emit sizes->aboutToShow();
    ASSERT_TRUE(sizes->actions()[1]->isEnabled());
    // Entry 1 is 640 x 480 in the order checked above. The camera's frame buffer must change at
    // once, before any capture.
    sizes->actions()[1]->trigger();
    EXPECT_EQ(app->cameras.camera->frameBuffer.width, 640);
    // Live display is off here, yet Freeze waits for new frames. It works because the device keeps
    // streaming while nothing is displayed.
    const V4l2ServedFrame frozen = Freeze();
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_CAPTURE));
    EXPECT_EQ(app->document.currentImage.width, 640);
    EXPECT_EQ(app->document.currentImage.height, 480);
    EXPECT_EQ(frozen.width, 640);
    EXPECT_TRUE(ShowsServed(frozen));

    // The double keeps running with the same sizes, so opening at 640 instead of 1280 can only
    // come from the saved choice.
    ASSERT_TRUE(Restart());
    EXPECT_EQ(app->document.currentImage.width, 640);
    EXPECT_EQ(app->document.currentImage.height, 480);
    emit SizeMenu()->aboutToShow();
    EXPECT_TRUE(SizeMenu()->actions()[1]->isChecked());
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

// Covers the way from editor to device, refusals shown in the status line, and the saved values
// being written to a device that has lost them.
TEST_F(CaptureFrame, TheSettingsDialogShowsTheDevicesControlsSetsThemAndKeepsThemForTheNextStart)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope;controls=brightness,gain,exposureauto,exposure"});
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_SETTINGS));
    auto* dlg = qobject_cast<CCaptureControlsDlg*>(Camera().paramDialog.data());
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    // What the device lacks is not shown.
    EXPECT_NE(dlg->Editor(V4L2_CID_BRIGHTNESS), nullptr);
    EXPECT_NE(dlg->Editor(V4L2_CID_GAIN), nullptr);
    EXPECT_EQ(dlg->Editor(V4L2_CID_CONTRAST), nullptr);
    EXPECT_EQ(dlg->Editor(V4L2_CID_SATURATION), nullptr);

    auto* brightness = qobject_cast<QSlider*>(dlg->Editor(V4L2_CID_BRIGHTNESS));
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->minimum(), -64);
    EXPECT_EQ(brightness->maximum(), 64);
    // Moving the slider writes straight to the device; the double's own value is read back, not
    // the dialog's.
    brightness->setValue(10);
    EXPECT_EQ(dbl.Stat(0, "control brightness"), 10);
    EXPECT_TRUE(dlg->StatusText().isEmpty());

    // Exposure is ruled by its automatic mode until that is set to manual.
    auto* exposure = qobject_cast<QSlider*>(dlg->Editor(V4L2_CID_EXPOSURE_ABSOLUTE));
    auto* mode = qobject_cast<QComboBox*>(dlg->Editor(V4L2_CID_EXPOSURE_AUTO));
    ASSERT_NE(exposure, nullptr);
    ASSERT_NE(mode, nullptr);
    EXPECT_FALSE(exposure->isEnabled());
    // Writes past the disabled slider to show that a refusal is reported instead of being dropped.
    dlg->Write(V4L2_CID_EXPOSURE_ABSOLUTE, 100);
    EXPECT_FALSE(dlg->StatusText().isEmpty());
    // The item's data holds the V4L2 value, which need not equal its position in the list, so the
    // index is looked up.
    const int manual = mode->findData(V4L2_EXPOSURE_MANUAL);
    ASSERT_GE(manual, 0);
    mode->setCurrentIndex(manual);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test sends it.
    emit mode->activated(manual);
    EXPECT_TRUE(exposure->isEnabled());
    exposure->setValue(500);
    EXPECT_EQ(dbl.Stat(0, "control exposure"), 500);

    // A value the device refuses is reported in the status line.
    dlg->Write(V4L2_CID_GAIN, 1000);
    EXPECT_TRUE(dlg->StatusText().contains(QStringLiteral("1000"))) << dlg->StatusText().toStdString();
    EXPECT_LE(dbl.Stat(0, "control gain"), 100);

    // A fresh device with its defaults: the values kept are set again.
    Shutdown();
    app.reset();
    // The program is gone before the double is unmounted. The new double starts from its defaults,
    // which the zero brightness below confirms, so the values found after Restart come from the
    // settings.
    dbl.Stop();
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope;controls=brightness,gain,exposureauto,exposure"});
    EXPECT_EQ(dbl.Stat(0, "control brightness"), 0);
    ASSERT_TRUE(Restart());
    EXPECT_EQ(dbl.Stat(0, "control brightness"), 10);
    EXPECT_EQ(dbl.Stat(0, "control exposureauto"), V4L2_EXPOSURE_MANUAL);
    // Exposure was refused under the automatic mode above, so getting 500 back depends on the
    // manual mode being set before it.
    EXPECT_EQ(dbl.Stat(0, "control exposure"), 500);
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

TEST_F(CaptureFrame, ARecordingHoldsTheFramesAsLibv4l2ConvertsThem)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=MJPG;sizes=640x480;card=Scope"});
    ASSERT_TRUE(StartProgram());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StartLive();
    const V4l2ServedFrame frozen = Freeze();
    // Recording starts only once the frozen content is on screen, so every recorded frame can be
    // compared with the same bytes.
    ASSERT_TRUE(ProcessUntil([&] { return ShowsServed(frozen); }));
    const std::vector<uint8_t> bgr = dbl.ToBgr(0, frozen);
    ASSERT_FALSE(bgr.empty());

    const QString path = dir.filePath("scope.avi");
    (*prompter)->AnswerFile(path);
    // The answer for the file dialog is queued beforehand because the command asks for the path
    // while it runs.
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    CVideoRecorder& rec = app->cameras.videoRecorder;
    ASSERT_TRUE(ProcessUntil([&] { return rec.framesWritten >= 3; }));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    // Stopping the camera also ends the recording, but not necessarily at once; the file is read
    // only after the recorder reports that it has finished.
    ASSERT_TRUE(ProcessUntil([&] { return rec.recording == 0; }));

    const AviContents avi = ReadAvi(path);
    ASSERT_TRUE(avi.error.isEmpty()) << avi.error.toStdString();
    // The recording's size (VGA unless chosen otherwise) is the device's.
    EXPECT_EQ(avi.width, 640);
    EXPECT_EQ(avi.height, 480);
    ASSERT_GE(avi.frames.size(), 3u);
    const cv::Mat expected(480, 640, CV_8UC3, const_cast<uint8_t*>(bgr.data()), 640 * 3);
    for (size_t i = 0; i < avi.frames.size(); ++i) {
        SCOPED_TRACE(i);
        // No tolerance is given: MJPG is decoded once by libv4lconvert, and the recording itself
        // may not lose anything after that.
        EXPECT_EQ(cv::norm(avi.frames[i], expected, cv::NORM_INF), 0);
    }
}

class CaptureNewPicture : public CaptureFrame, public ::testing::WithParamInterface<const char*> {};

TEST_P(CaptureNewPicture, OpenDropOrRestoreDuringLiveShowsTheChosenPicture)
{
    // Made a std::string so that the comparisons below look at the text and not at pointers.
    const std::string how = GetParam();
    // The higher rate puts more frames in flight around the moment the picture is replaced.
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope;fps=60"});
    ASSERT_TRUE(StartProgram());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A size no camera frame here has, so a stray frame is caught by its dimensions alone. At 53
    // pixels a row has 159 bytes, which BMP pads to 160, so reading the file back must skip the
    // padding. BMP is lossless, which allows the exact comparison.
    const cv::Mat chosen(37, 53, CV_8UC3, cv::Scalar(90, 45, 165));
    const QString file = dir.filePath("picture.bmp");
    ASSERT_TRUE(cv::imwrite(file.toStdString(), chosen));
    {
        auto lk = app->document.LockImage();
        ASSERT_TRUE(app->document.currentImage.FromMat(chosen));
    }
    // Puts the picture in the history for the "restore" case. It has to happen before live display
    // starts, which would replace the current image.
    ASSERT_TRUE(frame->ExecuteCommand(ID_IMAGE_STORE));
    auto* strip = frame->findChild<CThumbnailView*>();
    ASSERT_NE(strip, nullptr);
    // Checks size before content, since cv::norm needs matrices of equal size.
    auto shows = [&] {
        auto lk = app->document.LockImage();
        const CImageMem& c = app->document.currentImage;
        return c.image && c.width == 53 && c.height == 37 && cv::norm(*c.image, chosen, cv::NORM_INF) == 0;
    };
    // Whether a frame is on its way at the moment of the change depends on timing, so the change
    // is tried five times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        StartLive();
        if (how == "open") {
            (*prompter)->AnswerFile(file);
            ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN_IMAGE));
        } else if (how == "drop") {
            View().OpenImageFile(file);
        } else {
            strip->Restore(0);
        }
        // Checked without processing events in between: live display must have ended by the time
        // the call returns.
        EXPECT_EQ(Live().liveState, LIVE_IDLE);
        EXPECT_TRUE(shows());
        // Frames go on being served and read; none reaches the picture.
        const uint32_t at = dbl.Served(0).sequence;
        ASSERT_TRUE(dbl.WaitServedAfter(0, at + 3));
        // Frame notifications may still be queued for this thread. Handling them now gives a late
        // frame its chance to overwrite the picture before the second check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(shows()) << "a camera frame replaced the chosen picture";
    }
    EXPECT_TRUE((*prompter)->messages.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureNewPicture, ::testing::Values("open", "drop", "restore"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(CaptureFrame, AControlWithStepsTakesTheSliderOnItsStepsAndKeepsWhatTheDeviceHolds)
{
    // Both runs use the same spec, so the second device offers the same controls with fresh
    // defaults.
    const std::string node = "formats=YUYV;sizes=320x240;card=Scope;controls=awb,wbt";
    QLX_START_V4L2_DOUBLE(dbl, {node});
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_SETTINGS));
    auto* dlg = qobject_cast<CCaptureControlsDlg*>(Camera().paramDialog.data());
    ASSERT_NE(dlg, nullptr);
    auto* automatic = qobject_cast<QCheckBox*>(dlg->Editor(V4L2_CID_AUTO_WHITE_BALANCE));
    auto* temperature = qobject_cast<QSlider*>(dlg->Editor(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(temperature, nullptr);
    // Automatic white balance has to be off before the temperature can be set.
    automatic->setChecked(false);
    ASSERT_TRUE(temperature->isEnabled());
    // A drag between two steps (2800 + 10 n) sets the nearer one, unrefused.
    temperature->setValue(4606);
    // 4606 lies 180.6 steps above 2800; the nearest step is 181, which gives 2800 + 1810 = 4610.
    EXPECT_EQ(dbl.Stat(0, "control wbt"), 4610);
    EXPECT_TRUE(dlg->StatusText().isEmpty()) << dlg->StatusText().toStdString();
    // Typed off the steps: refused, and the value the device made of it is kept.
    dlg->Write(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5003);
    EXPECT_FALSE(dlg->StatusText().isEmpty());
    // 5003 is 220.3 steps above 2800, so the device cannot hold it. What it made of it is read
    // back instead of assumed, and the checks only rule out the typed value and the earlier one.
    const long held = dbl.Stat(0, "control wbt");
    EXPECT_NE(held, 5003);
    EXPECT_NE(held, 4610);

    Shutdown();
    app.reset();
    dbl.Stop();
    QLX_START_V4L2_DOUBLE(dbl, {node});
    ASSERT_TRUE(Restart());
    EXPECT_EQ(dbl.Stat(0, "control awb"), 0);
    // The settings must keep the value the device held, not the 5003 that was typed. Automatic
    // mode has to come back as off too, or the temperature could not be set.
    EXPECT_EQ(dbl.Stat(0, "control wbt"), held);
}

// The first message is for the unplug, the second for the busy device. Being plugged in again but
// in use must not be reported as still missing.
TEST_F(CaptureFrame, ADeviceBackButBusyIsNamedAsBusyWhenLiveStartsAgain)
{
    QLX_START_V4L2_DOUBLE(dbl, {"formats=YUYV;sizes=320x240;card=Scope"});
    ASSERT_TRUE(StartProgram());
    StartLive();
    ASSERT_TRUE(dbl.Command(0, "unplug"));
    ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    ASSERT_EQ((*prompter)->messages.size(), 1);
    ASSERT_TRUE(dbl.Command(0, "plug"));
    ASSERT_TRUE(dbl.Command(0, "busy on"));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_LIVE));
    // The command itself counts as executed although live display did not start; the failure shows
    // in the state and the message.
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    ASSERT_EQ((*prompter)->messages.size(), 2);
    EXPECT_TRUE((*prompter)->messages[1].text.contains(QString::fromUtf8("他のプログラムが使用中")))
        << (*prompter)->messages[1].text.toStdString();
    ASSERT_TRUE(dbl.Command(0, "busy off"));
    StartLive();
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    // The successful start after the device is released adds no message.
    EXPECT_EQ((*prompter)->messages.size(), 2);
}
