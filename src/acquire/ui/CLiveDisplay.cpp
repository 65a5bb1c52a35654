#include "acquire/ui/CLiveDisplay.h"

#include "acquire/CGrabControl.h"
#include "image/ui/CFilterCommands.h"
#include "image/ui/CImageView.h"
#include "measure/CMeasuredImage.h"
#include "measure/UnsavedMeasurements.h"
#include "platform/CPrompter.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"

#include <algorithm>

namespace {
struct ResolutionCommand {
    int id;
    int mode;
};
constexpr ResolutionCommand RESOLUTIONS[] = {{ID_RES_VGA, 1},  {ID_RES_SVGA, 3}, {ID_RES_XGA, 4},
                                             {ID_RES_SXGA, 5}, {ID_RES_UXGA, 6}, {ID_RES_QXGA, 7}};
}

CLiveDisplay::CLiveDisplay(CImageView& view, CLiveSources s) : QObject(&view), view(view), sources(std::move(s))
{
    setObjectName(QStringLiteral("CLiveDisplay"));
    frameTimer.setTimerType(Qt::PreciseTimer);
    rateTimer.setInterval(RATE_PERIOD_MS);
    connect(&frameTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_FRAME); });
    connect(&rateTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_RATE); });
    CGrabControl* camera = Camera();
    if (!camera || !camera->Available())
        liveState = LIVE_NO_CAMERA;
    view.stopLiveDisplay = [this] {
        if (Running())
            OnCameraStop();
    };
    RegisterCommands();
}

CLiveDisplay* CLiveDisplay::Of(const CImageView& view)
{
    return view.findChild<CLiveDisplay*>(QStringLiteral("CLiveDisplay"), Qt::FindDirectChildrenOnly);
}

bool CLiveDisplay::IsIdle(const CImageView& view)
{
    const CLiveDisplay* live = Of(view);
    return !live || live->liveState == LIVE_IDLE;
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

CGrabControl* CLiveDisplay::Camera() const { return sources.camera ? sources.camera() : nullptr; }

void CLiveDisplay::RegisterCommands()
{
    view.OnCommandId(ID_CAMERA_LIVE, [this] { OnCameraLive(); });
    view.OnUpdateId(ID_CAMERA_LIVE, [this](CCmdUI& ui) { ui.Enable(liveState == LIVE_IDLE); });
    view.OnCommandId(ID_CAMERA_CAPTURE, [this] { OnCameraCapture(); });
    view.OnUpdateId(ID_CAMERA_CAPTURE, [this](CCmdUI& ui) { ui.Enable(liveState == LIVE_IDLE); });
    view.OnCommandId(ID_CAMERA_STOP, [this] { OnCameraStop(); });
    view.OnUpdateId(ID_CAMERA_STOP, [this](CCmdUI& ui) {
        ui.Enable(liveState != LIVE_IDLE && liveState != LIVE_NO_CAMERA);
    });
    for (const ResolutionCommand& r : RESOLUTIONS) {
        const int mode = r.mode;
        view.OnCommandId(r.id, [this, mode] { OnResolution(mode); });
        view.OnUpdateId(r.id, [this, mode](CCmdUI& ui) {
            ui.Enable(ResolutionAllowed());
            CGrabControl* camera = Camera();
            ui.SetCheck(camera && camera->UsesResolutionModes() && camera->FrameSizeIndex() == mode);
        });
    }
    view.SetNotifyHandler(IMAGE_NOTIFY_NET_FRAME, [this](CImageView&, intptr_t notifyArg) -> intptr_t {
        OnNetFrame(notifyArg);
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_STOP_LIVE, [this](CImageView&, intptr_t) -> intptr_t {
        // A late stop request of a camera that never opened, or of a still
        // whose stop has already run, changes nothing.
        if (liveState != LIVE_NO_CAMERA && liveState != LIVE_IDLE)
            OnCameraStop();
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_DEVICE_FRAME, [this](CImageView&, intptr_t) -> intptr_t {
        OnCaptureFrame();
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_BAD_FRAME, [this](CImageView&, intptr_t) -> intptr_t {
        OnBadFrame();
        return 0;
    });
    view.SetNotifyHandler(IMAGE_NOTIFY_CAMERA_LOST, [this](CImageView&, intptr_t) -> intptr_t {
        OnCameraLost();
        return 0;
    });
}

void CLiveDisplay::ClearMeasurements()
{
    if (sources.image)
        sources.image->Measurements().Clear();
    view.RebuildResults();
}

void CLiveDisplay::ReportFailure()
{
    CGrabControl* camera = Camera();
    // A camera that refused has said why itself.
    if (camera && camera->Failure() == CAMERA_REFUSED)
        return;
    const QString name = camera ? camera->DeviceName() : QString();
    QString text = QString::fromUtf8("カメラから画像を取得できません。ライブ表示を停止しました。\n"
                                     "カメラの接続を確かめてから、もう一度ライブを開始して下さい。");
    if (!name.isEmpty())
        text += QStringLiteral("\n%1").arg(name);
    Prompter().MessageBox(text, PB_OK, PI_WARNING);
}

// The frames to come are new pictures: no filter step leads back past them.
void CLiveDisplay::ClearUndo()
{
    if (CPictureUndo* undo = CPictureUndo::Of(view))
        undo->steps.Clear();
}

void CLiveDisplay::OnCameraLive()
{
    CGrabControl* camera = Camera();
    if (!camera || liveState != LIVE_IDLE)
        return;
    if (sources.image && !ConfirmDiscardMeasurements(sources.image->Measurements()))
        return;
    ClearUndo();
    liveState = LIVE_RUNNING;
    if (camera->Pacing() == FRAMES_PACED_BY_VIEW) {
        // A device lost earlier is opened again; one still gone stays idle.
        if (camera->StartStream() < 0) {
            liveState = LIVE_IDLE;
            ReportFailure();
            return;
        }
        ClearMeasurements();
        frameTimer.start(FramePeriodMs(camera->frameRate));
        liveState = LIVE_SHOWN;
    } else {
        // A failing start reports itself; the state stays until stopped.
        camera->StartStream();
        ClearMeasurements();
        // The first read-out counts this stream's frames only.
        frameCount = 0;
        rateTimer.start();
    }
    view.Repaint();
}

void CLiveDisplay::OnCameraCapture()
{
    CGrabControl* camera = Camera();
    if (!camera || !sources.image || liveState != LIVE_IDLE ||
        !ConfirmDiscardMeasurements(sources.image->Measurements()))
        return;
    ClearUndo();
    liveState = LIVE_REQUESTED;
    if (camera->Pacing() == FRAMES_PACED_BY_VIEW) {
        if (camera->StartStream() < 0 || camera->Grab() < 0) {
            liveState = LIVE_IDLE;
            ReportFailure();
            return;
        }
        ClearMeasurements();
        bool grabbed;
        {
            auto lk = sources.image->LockImage();
            grabbed = camera->Grab() >= 0;
            if (grabbed)
                camera->CopyFrameTo(sources.image->SharedImage());
        }
        liveState = LIVE_IDLE;
        view.Repaint();
        if (!grabbed)
            ReportFailure();
        return;
    }
    // The camera starts a one-frame stream; its first good frame arrives as
    // message 2 and the posted message 3 ends the capture.
    camera->Grab();
    ClearMeasurements();
}

void CLiveDisplay::OnCameraStop()
{
    CGrabControl* camera = Camera();
    // One stop at a time: "Error Stop" runs an event loop of its own, which
    // must not start another stop (and another message box) inside it.
    if (!camera || liveState == LIVE_NO_CAMERA || stopping)
        return;
    stopping = true;
    liveState = LIVE_IDLE;
    frameTimer.stop();
    // Stopped first: "Error Stop" (shown by the camera) runs an event loop,
    // where the timer would show a read-out of no frames.
    rateTimer.stop();
    if (camera->Pacing() == FRAMES_PACED_BY_VIEW) {
        // A frame requested before the stop would overwrite whatever picture
        // the operator opens next.
        std::unique_lock<std::recursive_mutex> lk;
        if (sources.image)
            lk = sources.image->LockImage();
        camera->WithdrawFrameRequest();
    }
    camera->StopStream();
    // The last read-out would stay as if frames still came.
    if (CStatusServices* status = view.Status())
        status->ShowFrameRate(QString());
    if (sources.liveStopped)
        sources.liveStopped();
    stopping = false;
}

bool CLiveDisplay::ResolutionAllowed() const
{
    // A frame in flight (live display or a still capture) is written into the
    // frame buffer that a resolution change re-creates.
    return liveState == LIVE_IDLE || liveState == LIVE_NO_CAMERA;
}

void CLiveDisplay::OnResolution(int mode)
{
    CGrabControl* camera = Camera();
    if (!camera || !camera->UsesResolutionModes() || !ResolutionAllowed())
        return;
    camera->SetFrameSize(mode);
}

void CLiveDisplay::OnTimer(int timerId)
{
    if (timerId == TIMER_FRAME) {
        if (liveState != LIVE_SHOWN)
            return;  // the last frame is still in flight
        liveState = LIVE_REQUESTED;
        if (CGrabControl* camera = Camera())
            camera->RequestFrame();
    } else if (timerId == TIMER_RATE) {
        if (CStatusServices* status = view.Status())
            status->ShowFrameRate(QString::asprintf("F/R: %d", frameCount));
        frameCount = 0;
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
    CGrabControl* camera = Camera();
    // A frame of a stream already stopped (its callback was waiting while the
    // stop ran) would replace the picture the operator stopped on.
    if (!camera || !sources.image || liveState == LIVE_IDLE || liveState == LIVE_NO_CAMERA)
        return;
    {
        auto lk = sources.image->LockImage();
        camera->CopyFrameTo(sources.image->SharedImage());
    }
    ++frameCount;
    view.Repaint(frameNumber <= 1);
}

void CLiveDisplay::OnCaptureFrame()
{
    view.Repaint();
    if (liveState == LIVE_REQUESTED)
        liveState = LIVE_SHOWN;
}

void CLiveDisplay::OnBadFrame()
{
    if (CStatusServices* status = view.Status())
        status->ShowFrameRate(QStringLiteral("Bad Frame!!"));
}

void CLiveDisplay::OnCameraLost()
{
    // Only live display hears of it: a stop since has already settled things.
    if (!Running())
        return;
    OnCameraStop();
    view.Repaint();
    ReportFailure();
}

void InstallLiveDisplay(CImageView& view, CLiveSources sources)
{
    if (!CLiveDisplay::Of(view))
        new CLiveDisplay(view, std::move(sources));
}
