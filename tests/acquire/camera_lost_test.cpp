// A capture device that stops delivering during live display, through the
// real main frame: a message, live display stops, the last picture stays,
// and live display starts again once the device is back.
#include "acquire/CCameraService.h"
#include "LiveFixture.h"

#include "app/ui/CMainFrame.h"
#include "platform/CommandIds.h"

#include <opencv2/core.hpp>

namespace {
class CameraLost : public LiveFixture {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        useMainFrame = true;
        device = std::make_shared<CTestCaptureDevice::Shared>();
        device->devices = Devices(1);
        device->width = 64;
        device->height = 48;
        ASSERT_TRUE(Start(2001, [this](CAppRoot& a) {
            a.cameras.cameraOptions.captureDevice = [d = device] { return std::make_unique<CTestCaptureDevice>(d); };
        }));
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        ASSERT_NE(frame, nullptr);
    }
    // The number of the device's frame on screen, or -1 for another picture.
    int ShownFrame() { return ShownDeviceFrame(*app, device->width, device->height); }
    int Delivered()
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        return device->framesDelivered;
    }
    void SetUnplugged(bool unplugged)
    {
        std::lock_guard<std::mutex> lock(device->mutex);
        device->unplugged = unplugged;
    }
    // Live display with frames coming one after the other.
    void StartLive()
    {
        ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_LIVE));
        int first = -1;
        ASSERT_TRUE(ProcessUntil([&] { return (first = ShownFrame()) >= 0; }));
        ASSERT_TRUE(ProcessUntil([&] { return ShownFrame() >= 0 && ShownFrame() != first; }));
    }

    std::shared_ptr<CTestCaptureDevice::Shared> device;
    CMainFrame* frame = nullptr;
};
}  // namespace

TEST_F(CameraLost, UnpluggedDuringLiveStopsWithAMessageAndStartsAgainOnceBack)
{
    StartLive();
    SetUnplugged(true);
    ASSERT_TRUE(ProcessUntil([&] { return Live().liveState == LIVE_IDLE; }));
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QString::fromUtf8("ライブ表示を停止しました")))
        << (*prompter)->messages[0].text.toStdString();
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("Test camera 0")));
    EXPECT_EQ((*prompter)->messages[0].icon, PI_WARNING);
    // The last whole frame stays; nothing hangs: the commands answer.
    const int last = ShownFrame();
    EXPECT_GE(last, 0);
    EXPECT_TRUE(frame->QueryCommand(ID_CAMERA_LIVE).enabled);
    EXPECT_FALSE(frame->QueryCommand(ID_CAMERA_STOP).enabled);

    // Still unplugged: live display says so again and stays off.
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_LIVE));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ((*prompter)->messages.size(), 2);
    EXPECT_EQ(ShownFrame(), last);

    // Back: the device is opened again and frames come.
    SetUnplugged(false);
    const int before = Delivered();
    StartLive();
    EXPECT_GT(Delivered(), before);
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    EXPECT_EQ((*prompter)->messages.size(), 2);
}

TEST_F(CameraLost, AStillFromAnUnpluggedDeviceKeepsThePictureAndSaysSo)
{
    StartLive();
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    SetUnplugged(true);
    // The streaming thread finds out at its next read.
    ASSERT_TRUE(ProcessUntil([&] { return CameraAs<CCaptureCamControl>(*app).acquisition.Lost(); }));
    const int last = ShownFrame();
    app->document.measure.count = 0;
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_CAPTURE));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ(ShownFrame(), last);
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_TRUE((*prompter)->messages[0].text.contains(QStringLiteral("Test camera 0")));

    // Back: the still is the device's new picture.
    SetUnplugged(false);
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_CAPTURE));
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ((*prompter)->messages.size(), 1);
    EXPECT_GE(ShownFrame(), 0);
    EXPECT_NE(ShownFrame(), last);
}
