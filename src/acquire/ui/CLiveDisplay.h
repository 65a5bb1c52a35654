#pragma once
// Live display and still capture in the image view: the live, capture and
// stop commands, the camera resolution commands, the frame and rate timers,
// and the view's handling of camera frames (IMAGE_NOTIFY_MESSAGE 2 to 6).
//
// A camera paced by the view (the capture device) gets one frame in flight:
// a tick in LIVE_SHOWN requests a frame (LIVE_REQUESTED) and the grab
// thread's message 4 brings the state back to LIVE_SHOWN. A camera that
// streams by itself (the NET camera) hands each frame over with message 2.
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

// Live hand-shake states.
enum LiveState { LIVE_IDLE = 0, LIVE_RUNNING = 1, LIVE_REQUESTED = 2, LIVE_SHOWN = 3, LIVE_NO_CAMERA = 4 };

class CGrabControl;
class CImageView;
class CMeasuredImage;

// What live display works on, handed in by whoever installs it.
struct CLiveSources {
    // The camera in use (it is made at start-up, after early views exist).
    std::function<CGrabControl*()> camera;
    // The picture the frames go into, its lock and its measurements.
    CMeasuredImage* image = nullptr;
    // Told when live display stops (a recording stops with it).
    std::function<void()> liveStopped;
};

class CLiveDisplay : public QObject {
    Q_OBJECT
public:
    static constexpr int TIMER_FRAME = 1;
    static constexpr int TIMER_RATE = 2;
    static constexpr int RATE_PERIOD_MS = 1000;
    static constexpr int MAX_FRAME_RATE = 30;

    // Registers the commands and message handlers on view; owned by view.
    CLiveDisplay(CImageView& view, CLiveSources sources);
    // The one attached to view, or null.
    static CLiveDisplay* Of(const CImageView& view);
    // No frame shown or asked for and a camera to start (true on a view without live display).
    static bool IsIdle(const CImageView& view);

    int liveState = LIVE_IDLE;
    int frameCount = 0;  // frames shown since the last rate read-out
    // Live display is on (started, or a frame in flight).
    bool Running() const { return liveState == LIVE_RUNNING || liveState == LIVE_SHOWN || liveState == LIVE_REQUESTED; }

    // Frame timer period for a paced camera's frame rate: 1000 / (rate - 1)
    // with the divisor limited to 1...30.
    static int FramePeriodMs(int frameRate);
    // The resolution mode an ID_RES_* command selects, or -1.
    static int ResolutionMode(int commandId);

    void OnCameraLive();
    void OnCameraCapture();
    void OnCameraStop();
    void OnResolution(int mode);
    // A tick of TIMER_FRAME or TIMER_RATE (the timers call this too).
    void OnTimer(int timerId);

    bool TimerActive(int timerId) const;
    int TimerInterval(int timerId) const;

    // Message handlers (user-interface thread).
    void OnNetFrame(intptr_t frameNumber);
    void OnCaptureFrame();
    void OnBadFrame();
    // The camera stopped delivering: live display stops, the last picture stays.
    void OnCameraLost();

private:
    CGrabControl* Camera() const;
    void ClearMeasurements();
    void RegisterCommands();
    // Resolution changes only while no frame is in flight.
    bool ResolutionAllowed() const;
    // Tells the operator the camera is gone (one that refused has said why).
    void ReportFailure();
    void ClearUndo();

    CImageView& view;
    CLiveSources sources;
    QTimer frameTimer;
    QTimer rateTimer;
    bool stopping = false;
};

// Installs live display on the view (called once from its constructor).
void InstallLiveDisplay(CImageView& view, CLiveSources sources);
