#include "image/ui/CLiveDisplay.h"

#include "app/CNimoViewerApp.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "measure/UnsavedMeasurements.h"

#include <algorithm>

namespace {
struct ResolutionCommand {
    int id;
    int mode;
};
constexpr ResolutionCommand RESOLUTIONS[] = {{ID_RES_VGA, 1},  {ID_RES_SVGA, 3}, {ID_RES_XGA, 4},
                                             {ID_RES_SXGA, 5}, {ID_RES_UXGA, 6}, {ID_RES_QXGA, 7}};
}

CLiveDisplay::CLiveDisplay(CImageView& view) : QObject(&view), view(view)
{
    setObjectName(QStringLiteral("CLiveDisplay"));
    frameTimer.setTimerType(Qt::PreciseTimer);
    rateTimer.setInterval(RATE_PERIOD_MS);
    connect(&frameTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_FRAME); });
    connect(&rateTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_RATE); });
    if (Kind() == ACQ_NONE)
        view.liveState = LIVE_NO_CAMERA;
    RegisterCommands();
}

CLiveDisplay* CLiveDisplay::Of(const CImageView& view)
{
    return view.findChild<CLiveDisplay*>(QStringLiteral("CLiveDisplay"), Qt::FindDirectChildrenOnly);
}

int CLiveDisplay::FramePeriodMs(int frameRate)
{
    const int n = std::clamp(frameRate - 1, 1, MAX_FRAME_RATE);
    return 1000 / n;
}

int CLiveDisplay::ResolutionMode(int commandId)
{
    for (const ResolutionCommand& r : RESOLUTIONS)
        if (r.id == commandId)
            return r.mode;
    return -1;
}

CNETCamControl* CLiveDisplay::Camera() const
{
    CNimoViewerApp* app = TheApp();
    return app ? &app->camera : nullptr;
}

int CLiveDisplay::Kind() const
{
    CNETCamControl* camera = Camera();
    return camera ? camera->acquisitionKind : ACQ_NONE;
}

void CLiveDisplay::RegisterCommands()
{
    view.OnCommandId(ID_CAMERA_LIVE, [this] { OnCameraLive(); });
    view.OnUpdateId(ID_CAMERA_LIVE, [this](CCmdUI& ui) { ui.Enable(view.liveState == LIVE_IDLE); });
    view.OnCommandId(ID_CAMERA_CAPTURE, [this] { OnCameraCapture(); });
    view.OnUpdateId(ID_CAMERA_CAPTURE, [this](CCmdUI& ui) { ui.Enable(view.liveState == LIVE_IDLE); });
    view.OnCommandId(ID_CAMERA_STOP, [this] { OnCameraStop(); });
    view.OnUpdateId(ID_CAMERA_STOP, [this](CCmdUI& ui) {
        ui.Enable(view.liveState != LIVE_IDLE && view.liveState != LIVE_NO_CAMERA);
    });
    for (const ResolutionCommand& r : RESOLUTIONS) {
        const int mode = r.mode;
        view.OnCommandId(r.id, [this, mode] { OnResolution(mode); });
        view.OnUpdateId(r.id, [this, mode](CCmdUI& ui) {
            ui.Enable(ResolutionAllowed());
            CNETCamControl* camera = Camera();
            ui.SetCheck(camera && camera->currentMode == mode);
        });
    }
    view.SetNotifyHandler(IMAGE_NOTIFY_NET_FRAME, [this](CImageView&, intptr_t lParam) -> intptr_t {
        OnNetFrame(lParam);
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_STOP_LIVE, [this](CImageView&, intptr_t) -> intptr_t {
        // A late stop request of a camera that never opened, or of a still
        // whose stop has already run, changes nothing.
        if (view.liveState != LIVE_NO_CAMERA && view.liveState != LIVE_IDLE)
            OnCameraStop();
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_DS_FRAME, [this](CImageView&, intptr_t) -> intptr_t {
        OnCaptureFrame();
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_BAD_FRAME, [this](CImageView&, intptr_t) -> intptr_t {
        OnBadFrame();
        return 0;
    });
}

void CLiveDisplay::ClearMeasurements()
{
    if (CNimoViewerApp* app = TheApp())
        app->measure.Clear();
    view.RebuildResults();
}

void CLiveDisplay::OnCameraLive()
{
    CNETCamControl* camera = Camera();
    if (!camera || view.liveState != LIVE_IDLE)
        return;
    if (CNimoViewerApp* app = TheApp(); app && !ConfirmDiscardMeasurements(app->measure))
        return;
    // The frames to come are new pictures: no undo step leads back past them.
    view.undoHistory.Clear();
    view.liveState = LIVE_RUNNING;
    if (camera->acquisitionKind == ACQ_DIRECTSHOW) {
        camera->StartStream();
        ClearMeasurements();
        frameTimer.start(FramePeriodMs(camera->frameRate));
        view.liveState = LIVE_SHOWN;
    } else {
        // A failing start reports itself; the state stays until stopped.
        camera->StartStream();
        ClearMeasurements();
        // The first read-out counts this stream's frames only.
        view.frameCount = 0;
        rateTimer.start();
    }
    view.Repaint();
}

void CLiveDisplay::OnCameraCapture()
{
    CNimoViewerApp* app = TheApp();
    if (!app || view.liveState != LIVE_IDLE || !ConfirmDiscardMeasurements(app->measure))
        return;
    CNETCamControl& camera = app->camera;
    view.undoHistory.Clear();
    view.liveState = LIVE_REQUESTED;
    if (camera.acquisitionKind == ACQ_DIRECTSHOW) {
        camera.Grab();
        ClearMeasurements();
        {
            auto lk = app->LockImage();
            camera.Grab();
            camera.CopyFrameTo(app->currentImage);
        }
        view.liveState = LIVE_IDLE;
        view.Repaint();
        return;
    }
    // The camera starts a one-frame stream; its first good frame arrives as
    // message 2 and the posted message 3 ends the capture.
    camera.Grab();
    ClearMeasurements();
}

void CLiveDisplay::OnCameraStop()
{
    CNimoViewerApp* app = TheApp();
    // One stop at a time: "Error Stop" runs an event loop of its own, which
    // must not start another stop (and another message box) inside it.
    if (!app || view.liveState == LIVE_NO_CAMERA || stopping)
        return;
    stopping = true;
    CNETCamControl& camera = app->camera;
    view.liveState = LIVE_IDLE;
    if (camera.acquisitionKind == ACQ_DIRECTSHOW) {
        frameTimer.stop();
        // A frame requested before the stop would overwrite whatever picture
        // the operator opens next.
        auto lk = app->LockImage();
        camera.WithdrawFrameRequest();
    } else if (camera.acquisitionKind == ACQ_NETCAM) {
        // Stopped first: "Error Stop" (shown by the camera control) runs an
        // event loop, where the timer would show a read-out of no frames.
        rateTimer.stop();
        camera.StopStream();
    }
    // The last read-out would stay as if frames still came.
    if (CStatusServices* status = CImageView::Status())
        status->ShowFrameRate(QString());
    app->videoRecorder.OnLiveStopped();
    stopping = false;
}

bool CLiveDisplay::ResolutionAllowed() const
{
    // A frame in flight (live display or a still capture) is written into the
    // frame buffer that a resolution change re-creates.
    return view.liveState == LIVE_IDLE || view.liveState == LIVE_NO_CAMERA;
}

void CLiveDisplay::OnResolution(int mode)
{
    CNETCamControl* camera = Camera();
    if (!camera || camera->acquisitionKind != ACQ_NETCAM || !ResolutionAllowed())
        return;
    camera->SetResolution(mode);
}

void CLiveDisplay::OnTimer(int timerId)
{
    if (timerId == TIMER_FRAME) {
        if (view.liveState != LIVE_SHOWN)
            return;  // the last frame is still in flight
        view.liveState = LIVE_REQUESTED;
        if (CNETCamControl* camera = Camera())
            camera->RequestFrame();
    } else if (timerId == TIMER_RATE) {
        if (CStatusServices* status = CImageView::Status())
            status->ShowFrameRate(QString::asprintf("F/R: %d", view.frameCount));
        view.frameCount = 0;
    }
}

bool CLiveDisplay::TimerActive(int timerId) const
{
    if (timerId == TIMER_FRAME)
        return frameTimer.isActive();
    if (timerId == TIMER_RATE)
        return rateTimer.isActive();
    return false;
}

int CLiveDisplay::TimerInterval(int timerId) const
{
    if (timerId == TIMER_FRAME)
        return frameTimer.interval();
    if (timerId == TIMER_RATE)
        return rateTimer.interval();
    return 0;
}

void CLiveDisplay::OnNetFrame(intptr_t frameNumber)
{
    CNimoViewerApp* app = TheApp();
    // A frame of a stream already stopped (its callback was waiting while the
    // stop ran) would replace the picture the operator stopped on.
    if (!app || view.liveState == LIVE_IDLE || view.liveState == LIVE_NO_CAMERA)
        return;
    {
        auto lk = app->LockImage();
        app->camera.CopyFrameTo(app->currentImage);
    }
    ++view.frameCount;
    view.Repaint(frameNumber <= 1);
}

void CLiveDisplay::OnCaptureFrame()
{
    view.Repaint();
    if (view.liveState == LIVE_REQUESTED)
        view.liveState = LIVE_SHOWN;
}

void CLiveDisplay::OnBadFrame()
{
    if (CStatusServices* status = CImageView::Status())
        status->ShowFrameRate(QStringLiteral("Bad Frame!!"));
}

void InstallLiveDisplay(CImageView& view)
{
    if (!CLiveDisplay::Of(view))
        new CLiveDisplay(view);
}
