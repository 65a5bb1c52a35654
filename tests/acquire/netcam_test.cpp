// The NET camera control against the simulated camera library, loaded with
// dlopen: binding, connection, streaming, broken frames, resolution modes and
// every library error with its message.
#include "AcquireTestSupport.h"

#include "acquire/CCameraFactory.h"

#include "acquire/CNETCamControl.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"

#include <QObject>
#include <QVariant>
#include <gtest/gtest.h>

namespace {
// Collects the texts so that a failed count can print which messages came instead of just their
// number.
QStringList Texts(const CScriptedPrompter& p)
{
    QStringList out;
    for (const auto& m : p.messages)
        out << m.text;
    return out;
}

// A camera control with its own composition root (the frame callback
// reaches the view through it) and a recording view.
struct NetFixture : ::testing::Test {
    void SetUp() override
    {
        // A fresh home comes before the application root, so that what one test stored cannot
        // reach the next.
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageNotify = &view;
        GiveCamera<CNETCamControl>(*app);
    }
    void TearDown() override
    {
        // The camera stops before the view it talks to goes.
        app->cameras.camera->StopStream();
        // Needed even after the stop above: closing also ends a stream whose Stop failed.
        app->cameras.camera->Close();
        // The root must not keep a pointer to the view, which is a member of the fixture; it is
        // cleared before the root itself is destroyed.
        app->document.imageNotify = nullptr;
        app.reset();
    }
    CNETCamControl& Cam() { return CameraAs<CNETCamControl>(*app); }
    // An ASSERT in a helper leaves only the helper. The failure is recorded, but the calling test
    // goes on with its next line.
    void OpenAndConnect()
    {
        ASSERT_EQ(Cam().Open(), 1);
        ASSERT_EQ(Cam().Connect(), 1);
    }

    // Members are destroyed in reverse order, so prompter and view outlast the application that
    // talks to them.
    CScopedPrompter prompter;
    CRecordingView view;
    std::unique_ptr<CAppRoot> app;
};
}  // namespace

TEST_F(NetFixture, BindsAllFunctionsAndConnectsToTheFirstCamera)
{
    // With two cameras present, the checks on index 0 and 1 below prove that the first one was
    // picked and the second left closed.
    CScopedEnv env{{"QLX_CAMSIM_DEVICES", "2"}};
    OpenAndConnect();
    EXPECT_TRUE(Cam().Library().Bound());
    EXPECT_EQ(Cam().Library().FoundCount(), CICubeSDKBinding::FUNCTION_COUNT);
    EXPECT_EQ(Cam().cameraIndex, 0);
    EXPECT_EQ(Cam().currentMode, 1);
    // The simulated camera offers modes 0 to 7 in order, so position and mode number agree here.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Cam().modeList[i], i);
    EXPECT_EQ(Cam().frameWidth, 640);
    EXPECT_EQ(Cam().frameHeight, 480);
    EXPECT_EQ(Cam().frameChannels, 3);
    EXPECT_EQ(Cam().frameDepth, 8);
    EXPECT_EQ(Cam().frameBuffer.width, 640);
    EXPECT_EQ(Cam().frameBuffer.channels, 3);
    EXPECT_EQ(Cam().Library().IsOpen(0), 1);
    EXPECT_EQ(Cam().Library().IsOpen(1), 0);
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_EQ(Cam().Close(), 0);
    EXPECT_EQ(Cam().Library().IsOpen(0), 0);
}

struct OpenCase {
    const char* what;
    const char* library;  // null: the simulated library
    const char* devices;
    // Written as function, colon, result. A trailing @n lets the first n calls succeed:
    // "GetName:-3@1" passes the first camera's name and fails at the second's.
    const char* fail;
    // The results expected from the two calls. They are independent: a name that cannot be read
    // makes Open return 0, yet Connect still returns 1.
    int open, connect;
    const char* message;  // null: none
};
// GoogleTest finds this by argument-dependent lookup and prints the case's label in place of its
// raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.what; }

class NetOpenErrors : public NetFixture, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(NetOpenErrors, ReportEachFailureWithItsMessage)
{
    const OpenCase& c = GetParam();
    CScopedEnv env{{"QLX_CAMSIM_DEVICES", c.devices}, {"QLX_CAMSIM_FAIL", c.fail}};
    // The name has to be set before Open, which is where the library is loaded.
    if (c.library)
        Cam().libraryName = c.library;
    EXPECT_EQ(Cam().Open(), c.open);
    // Called even after a failed Open, because it must then refuse without adding a second
    // message; the count below covers both calls.
    EXPECT_EQ(Cam().Connect(), c.connect);
    if (c.message) {
        ASSERT_EQ(prompter->messages.size(), 1) << Texts(prompter.prompter).join('|').toStdString();
        EXPECT_EQ(prompter->messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(prompter->messages[0].buttons, PB_OK);
    } else {
        EXPECT_TRUE(prompter->messages.isEmpty()) << Texts(prompter.prompter).join('|').toStdString();
    }
}

// Connect's result names the step that failed: -1 for no opened camera, -2 for the mode list, -3
// for the mode and -4 for the size. The library's own Open is first needed in Connect, so its
// failure leaves the control's Open at 1, and it is the one failure here without a message.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetOpenErrors,
    ::testing::Values(
        OpenCase{"no library", "libQlxNoSuchCamera.so", nullptr, nullptr, 0, -1, "Can not find libQlxNoSuchCamera.so"},
        OpenCase{"incomplete library", "libICubeSDKIncomplete.so", nullptr, nullptr, 0, -1,
                 "Can not find libICubeSDKIncomplete.so"},
        OpenCase{"no camera", nullptr, "0", nullptr, 0, -1, "No Devices!"},
        OpenCase{"version mismatch", nullptr, nullptr, "GetName:-11", 0, 1, "Error driver version mismatch "},
        OpenCase{"name unreadable", nullptr, nullptr, "GetName:-1", 0, 1, "Error getting model name "},
        // The second camera's name is read too.
        OpenCase{"second name unreadable", nullptr, "2", "GetName:-3@1", 0, 1, "Error getting model name "},
        OpenCase{"open fails", nullptr, nullptr, "Open:-1", 1, -1, nullptr},
        OpenCase{"mode list", nullptr, nullptr, "GetModeList:-1", 1, -2, "Error GetModeList"},
        OpenCase{"mode", nullptr, nullptr, "GetMode:-1", 1, -3, "Error GetMode"},
        OpenCase{"size", nullptr, nullptr, "GetSize:-1", 1, -4, "Error GetSize"}),
    [](const auto& info) {
        std::string n = info.param.what;
        // GoogleTest accepts only letters, digits and underscores in a test name, so "no library"
        // becomes "no_library". The cast keeps a negative char from reaching isalnum, where it
        // would be undefined.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST_F(NetFixture, StreamsNumberedFramesIntoTheFrameBuffer)
{
    CScopedEnv env{{"QLX_CAMSIM_FPS", "200"}};
    OpenAndConnect();
    std::atomic<bool> filled{false};
    // The hook runs on the camera's callback thread while the test thread waits, which is why the
    // flag is atomic.
    view.onSend = [&](int notifyCode, intptr_t) {
        // The callback waits while the view reads the buffer.
        if (notifyCode == IMAGE_NOTIFY_NET_FRAME && cv::countNonZero(Cam().frameBuffer.image->reshape(1)) > 0)
            filled = true;
    };
    EXPECT_EQ(Cam().StartStream(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_LIVE);
    // A second start is refused with its own code and without a message, and the running stream
    // continues.
    EXPECT_EQ(Cam().StartStream(), -20);
    ASSERT_TRUE(view.WaitForCount(5, IMAGE_NOTIFY_NET_FRAME));
    EXPECT_EQ(Cam().StopStream(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_IDLE);
    // The stop resets the number, so the next stream does not continue the old count.
    EXPECT_EQ(Cam().frameNumber, 0);
    EXPECT_EQ(Cam().brokenFrames, 0);
    const auto notes = view.Notes();
    // Only the first five are checked, since more frames may have arrived before the stop. They
    // are sent and not posted, so the callback holds still until the view has finished with the
    // buffer.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(notes[i].notifyCode, IMAGE_NOTIFY_NET_FRAME);
        EXPECT_EQ(notes[i].notifyArg, static_cast<intptr_t>(i));
        EXPECT_FALSE(notes[i].posted);
    }
    EXPECT_EQ(view.Count(IMAGE_NOTIFY_STOP_LIVE), 0u);
    EXPECT_TRUE(filled);
    EXPECT_TRUE(prompter->messages.isEmpty());
    // A new start numbers from 0 again.
    const size_t before = view.Notes().size();
    EXPECT_EQ(Cam().StartStream(), 0);
    // Looks for a 0 followed directly by a 1 among the notes added since the restart. The bound i
    // + 1 < size keeps the pair inside the list while it is still growing.
    EXPECT_TRUE(view.WaitUntil([&](const auto& all) {
        for (size_t i = before; i + 1 < all.size(); ++i)
            if (all[i].notifyArg == 0 && all[i + 1].notifyArg == 1)
                return true;
        return false;
    }));
    Cam().StopStream();  // no callback runs after this: the hook's variables go
}

TEST_F(NetFixture, AFrameLargerThanTheBufferFillsItAndNoMore)
{
    OpenAndConnect();
    // The buffer behind the camera: as a resolution change would leave it.
    Cam().frameBuffer.Create(64, 48, IMAGE_DEPTH_8U, 3);
    std::atomic<bool> filled{false};
    // Written anew by each frame, so the last one counts too: it must still find the small buffer
    // and leave picture in it.
    view.onSend = [&](int notifyCode, intptr_t) {
        if (notifyCode == IMAGE_NOTIFY_NET_FRAME)
            filled = Cam().frameBuffer.width == 64 && cv::countNonZero(Cam().frameBuffer.image->reshape(1)) > 0;
    };
    ASSERT_EQ(Cam().StartStream(), 0);
    // The camera delivers 640 x 480 into a buffer of 64 x 48. Three frames give a write past the
    // end several chances to show.
    ASSERT_TRUE(view.WaitForCount(3, IMAGE_NOTIFY_NET_FRAME));
    Cam().StopStream();
    EXPECT_TRUE(filled);
    EXPECT_EQ(Cam().frameBuffer.width, 64);
    EXPECT_EQ(Cam().frameBuffer.height, 48);
}

TEST_F(NetFixture, EachBrokenFrameIsReportedAndDroppedOnce)
{
    CScopedEnv env{{"QLX_CAMSIM_FPS", "300"}, {"QLX_CAMSIM_BAD_EVERY", "3"}};
    OpenAndConnect();
    ASSERT_EQ(Cam().StartStream(), 0);
    ASSERT_TRUE(view.WaitForCount(3, IMAGE_NOTIFY_BAD_FRAME));
    Cam().StopStream();
    const auto notes = view.Notes();
    // Frames 3, 6, 9... are broken: good, good, bad, good, good, bad...
    int expectedNumber = 0;
    // The third bad frame is the ninth note, so the wait above guarantees that nine exist.
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        if (i % 3 == 2) {
            EXPECT_EQ(notes[i].notifyCode, IMAGE_NOTIFY_BAD_FRAME);
            EXPECT_EQ(notes[i].notifyArg, 0);
        } else {
            EXPECT_EQ(notes[i].notifyCode, IMAGE_NOTIFY_NET_FRAME);
            // Broken frames use up no number: notes 0 and 1 carry 0 and 1, note 2 is the bad one,
            // and notes 3 and 4 carry on with 2 and 3.
            EXPECT_EQ(notes[i].notifyArg, expectedNumber++);
        }
    }
}

// A frame is good only when the camera says so: once its broken-frame count
// cannot be read, no frame passes as good.
TEST_F(NetFixture, AFrameWhoseBrokenCountCannotBeReadIsDropped)
{
    // The broken count can be read twice and fails from the third call on, so exactly two frames
    // can pass as good.
    CScopedEnv env{{"QLX_CAMSIM_FPS", "300"}, {"QLX_CAMSIM_BAD_EVERY", "3"},
                   {"QLX_CAMSIM_FAIL", "GetBrokenFrames:-1@2"}};
    OpenAndConnect();
    ASSERT_EQ(Cam().StartStream(), 0);
    ASSERT_TRUE(view.WaitForCount(5, IMAGE_NOTIFY_BAD_FRAME));
    Cam().StopStream();
    const auto notes = view.Notes();
    // Two good frames and the five bad ones waited for make at least seven.
    ASSERT_GE(notes.size(), 7u);
    EXPECT_EQ(notes[0].notifyCode, IMAGE_NOTIFY_NET_FRAME);
    EXPECT_EQ(notes[1].notifyCode, IMAGE_NOTIFY_NET_FRAME);
    for (size_t i = 2; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].notifyCode, IMAGE_NOTIFY_BAD_FRAME);
    }
    EXPECT_TRUE(prompter->messages.isEmpty());  // the callback's thread shows no message
}

TEST_F(NetFixture, AStillCaptureStreamsOneFrameThenAsksTheViewToStop)
{
    OpenAndConnect();
    EXPECT_EQ(Cam().Grab(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_STILL);
    // The stop request follows the frame, so once it is there both notes can be read by index.
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_STOP_LIVE));
    const auto notes = view.Notes();
    EXPECT_EQ(notes[0].notifyCode, IMAGE_NOTIFY_NET_FRAME);
    EXPECT_EQ(notes[0].notifyArg, 0);
    EXPECT_EQ(notes[1].notifyCode, IMAGE_NOTIFY_STOP_LIVE);
    // Posted and not sent: the callback must not wait for a handler whose job is to stop the very
    // stream the callback belongs to.
    EXPECT_TRUE(notes[1].posted);
    // What the view does on that message.
    EXPECT_EQ(Cam().StopStream(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_IDLE);
    EXPECT_EQ(Cam().Library().IsStarted(0), 0);
}

TEST_F(NetFixture, AStillCaptureDuringLiveDisplayChangesNothing)
{
    OpenAndConnect();
    ASSERT_EQ(Cam().StartStream(), 0);
    // Returns 0 as if it had worked, but the state stays live; otherwise the next frame would end
    // the operator's live display.
    EXPECT_EQ(Cam().Grab(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_LIVE);
    ASSERT_TRUE(view.WaitForCount(2, IMAGE_NOTIFY_NET_FRAME));
    EXPECT_EQ(view.Count(IMAGE_NOTIFY_STOP_LIVE), 0u);
}

// One failing library call with the result and the message that StartStream must give for it.
struct StreamCase {
    const char* fail;
    int result;
    const char* message;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.fail; }

class NetStreamErrors : public NetFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(NetStreamErrors, LeaveLiveDisplayOffButAStillCaptureMarked)
{
    const StreamCase& c = GetParam();
    CScopedEnv env{{"QLX_CAMSIM_FAIL", c.fail}};
    OpenAndConnect();
    EXPECT_EQ(Cam().StartStream(), c.result);
    // A start that failed at any of its steps must not leave the control marked as live, or later
    // starts would be refused.
    EXPECT_EQ(Cam().captureState, CAPTURE_IDLE);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QString::fromLatin1(c.message));
    // A still capture marks itself whatever the start gave; a second does nothing.
    EXPECT_EQ(Cam().Grab(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_STILL);
    // The second message shows that this Grab really tried to start the stream again and met the
    // same failure.
    EXPECT_EQ(prompter->messages.size(), 2);
    EXPECT_EQ(Cam().Grab(), 0);
    // The control is already marked as taking a still, so the repeated Grab returns before the
    // library and no third message appears.
    EXPECT_EQ(prompter->messages.size(), 2);
    // The view's stop makes still captures possible again.
    EXPECT_EQ(Cam().StopStream(), 0);
    EXPECT_EQ(Cam().captureState, CAPTURE_IDLE);
    EXPECT_EQ(Cam().Library().IsStarted(0), 0);
}

// Each step of the start has a result of its own, so the caller can tell which one failed.
INSTANTIATE_TEST_SUITE_P(Cases, NetStreamErrors,
                         ::testing::Values(StreamCase{"SetMode:-1", -11, "Error SetMode"},
                                           StreamCase{"SetCallback:-1", -12, "Error SetCallback"},
                                           StreamCase{"Start:-1", -15, "Error Start"}));

TEST_F(NetFixture, AFailingStopIsReportedAndKeepsTheState)
{
    CScopedEnv env{{"QLX_CAMSIM_FAIL", "Stop:-6"}};
    OpenAndConnect();
    ASSERT_EQ(Cam().StartStream(), 0);
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_NET_FRAME));
    // The library's own code is handed through unchanged, unlike a failed Close, which becomes -5.
    EXPECT_EQ(Cam().StopStream(), -6);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("Error Stop"));
    // The stream is still running, so the state has to say so; turning idle here would allow a
    // start on top of it.
    EXPECT_EQ(Cam().captureState, CAPTURE_LIVE);
    EXPECT_EQ(Cam().Library().IsStarted(0), 1);
    // Closing still ends the stream.
    EXPECT_EQ(Cam().Close(), 0);
    EXPECT_EQ(Cam().Library().IsStarted(0), 0);
}

TEST_F(NetFixture, AFailingCloseIsReported)
{
    CScopedEnv env{{"QLX_CAMSIM_FAIL", "Close:-1"}};
    OpenAndConnect();
    // The library's -1 is turned into the control's own code.
    EXPECT_EQ(Cam().Close(), -5);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("Error close Cam"));
}

TEST_F(NetFixture, ResolutionModesGiveTheirFrameSizes)
{
    OpenAndConnect();
    // Connecting leaves mode 1, so beginning at 7 and counting down makes every call a real
    // change, with mode 0 as the lower limit.
    for (int mode = 7; mode >= 0; --mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Cam().SetResolution(mode), 0);
        EXPECT_EQ(Cam().currentMode, mode);
        EXPECT_EQ(Cam().frameWidth, CNETCamControl::MODE_SIZE[mode][0]);
        EXPECT_EQ(Cam().frameHeight, CNETCamControl::MODE_SIZE[mode][1]);
        EXPECT_EQ(Cam().frameBuffer.width, CNETCamControl::MODE_SIZE[mode][0]);
        EXPECT_EQ(Cam().frameBuffer.height, CNETCamControl::MODE_SIZE[mode][1]);
        EXPECT_EQ(Cam().frameBuffer.channels, 3);
    }
    // The stream uses the mode chosen last.
    ASSERT_EQ(Cam().SetResolution(4), 0);
    std::atomic<int> width{0};
    // The hook uses a local variable, so the stream is stopped before the test returns.
    view.onSend = [&](int, intptr_t) { width = Cam().frameBuffer.width; };
    ASSERT_EQ(Cam().StartStream(), 0);
    ASSERT_TRUE(view.WaitForCount(1, IMAGE_NOTIFY_NET_FRAME));
    Cam().StopStream();
    // The width of mode 4 seen during a frame proves that starting the stream did not go back to
    // the mode set at connection.
    EXPECT_EQ(width, 1024);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

struct ResolutionCase {
    int mode;
    // Connect has already made one GetMode and one GetSize call, so @1 lets it succeed and the
    // failure falls into SetResolution.
    const char* fail;
    int result;
    const char* message;  // null: none
};
void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << "mode " << c.mode << " " << c.fail; }

class NetResolutionErrors : public NetFixture, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(NetResolutionErrors, AreReportedAndKeepTheBuffer)
{
    const ResolutionCase& c = GetParam();
    CScopedEnv env{{"QLX_CAMSIM_FAIL", c.fail}};
    OpenAndConnect();
    EXPECT_EQ(Cam().SetResolution(c.mode), c.result);
    // Mode 3 would be 800 wide. A width of 640 shows that the buffer is only replaced after all
    // library calls have succeeded.
    EXPECT_EQ(Cam().frameBuffer.width, 640);
    if (c.message) {
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(prompter->messages[0].text, QString::fromLatin1(c.message));
    } else {
        EXPECT_TRUE(prompter->messages.isEmpty());
    }
}

// A mode above 7 is refused before any library call: a failing SetMode would
// otherwise show its message.
INSTANTIATE_TEST_SUITE_P(Cases, NetResolutionErrors,
                         ::testing::Values(ResolutionCase{8, "SetMode:-1", -1, nullptr},
                                           ResolutionCase{1000, "SetMode:-1", -1, nullptr},
                                           ResolutionCase{3, "SetMode:-1", -2, "Error SetMode"},
                                           ResolutionCase{3, "GetMode:-1@1", -3, "Error GetMode"},
                                           ResolutionCase{3, "GetSize:-1@1", -4, "Error GetSize"}));

TEST_F(NetFixture, TheParameterDialogNeedsAnOpenCameraAndOnlyTheLastIsKept)
{
    // Opened but not connected: the library is loaded, yet no camera is open, which is the case
    // the message is for.
    ASSERT_EQ(Cam().Open(), 1);
    int made = 0;
    // Stands in for the real dialog, so the test can count how many are made without a window.
    Cam().createParameterDialog = [&](CNETCamControl& camera, QObject* parent) -> QObject* {
        EXPECT_EQ(&camera, &Cam());
        ++made;
        auto* dialog = new QObject;
        // The parent is only recorded, not attached, so the owner does not delete the dialog and
        // its lifetime depends on the control alone.
        dialog->setProperty("parentGiven", parent != nullptr);
        return dialog;
    };
    QObject owner;
    EXPECT_EQ(Cam().ShowParameterDialog(&owner), 0);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("Camera not open!"));
    EXPECT_EQ(made, 0);

    ASSERT_EQ(Cam().Connect(), 1);
    EXPECT_EQ(Cam().ShowParameterDialog(&owner), 0);
    // A QPointer turns null when its object is deleted, so it can tell a replaced dialog from one
    // that was merely forgotten.
    QPointer<QObject> first = Cam().paramDialog;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->property("parentGiven").toBool());
    EXPECT_EQ(Cam().ShowParameterDialog(&owner), 0);
    // The second call makes a new dialog instead of raising the old one.
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(first);  // replaced
    EXPECT_TRUE(Cam().paramDialog);
}

TEST(NetCamControl, OtherGrabModesLeaveTheLibraryAlone)
{
    struct Case {
        int grabMode;
        int kind;
    };
    // Modes 0 and 5 give a control without acquisition and 2001 a capture device; none of them may
    // end up as the NET camera.
    const Case cases[] = {{0, ACQ_NONE}, {5, ACQ_NONE}, {2001, ACQ_CAPTURE_DEVICE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grabMode);
        CScopedPrompter prompter;
        CCameraOptions options;
        options.netLibrary = "libQlxNoSuchCamera.so";  // a load attempt would show a message
        options.captureDevice = [] { return std::make_unique<CTestCaptureDevice>(std::make_shared<CTestCaptureDevice::Shared>()); };
        std::unique_ptr<CGrabControl> cam = CreateCamera(c.grabMode, options, nullptr);
        EXPECT_EQ(cam->acquisitionKind, c.kind);
        EXPECT_EQ(dynamic_cast<CNETCamControl*>(cam.get()), nullptr);
        // The results are ignored: the point is that the whole sequence can be called on these
        // controls without loading the library or showing a message.
        cam->Open();
        cam->StartStream();
        cam->Grab();
        cam->Close();
        // Resolution modes belong to the NET camera, so these controls must not claim them.
        EXPECT_FALSE(cam->UsesResolutionModes());
        EXPECT_TRUE(prompter->messages.isEmpty());
    }
}
