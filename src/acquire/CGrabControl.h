#pragma once
// The camera interface: the one object through which the program drives its
// camera and through which frames reach the image on screen. The NET camera
// (CNETCamControl), the capture device (CCaptureCamControl) and no camera
// (CNoCamera) implement it; callers never ask which one they hold. The frame
// buffer and the grab thread's request hand-shake are the same for all.
#include "image/CImageMem.h"
#include "platform/CAutoEvent.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CSharedImage;
class QObject;
class CNETCamControl;
class CCaptureCamControl;

enum AcquisitionKind { ACQ_NONE = 0, ACQ_CAPTURE_DEVICE = 1, ACQ_NETCAM = 2 };

// How live frames reach the picture: the view's frame timer asks the grab
// thread for each one, or the camera hands them over from a callback.
enum FramePacing { FRAMES_PACED_BY_VIEW = 0, FRAMES_BY_CALLBACK = 1 };

struct CameraFrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const CameraFrameSize&) const = default;
};

// The user interface's makers of each camera's parameter dialog; a camera
// takes the one that fits it.
struct CCameraDialogMakers;

// Why live display ended by itself, for the message the view shows.
enum CameraFailure {
    CAMERA_OK = 0,
    CAMERA_LOST = 1,     // the device went away or keeps failing to read
    CAMERA_REFUSED = 2,  // it is there but cannot be used now (the camera said why)
};

class CGrabControl {
public:
    explicit CGrabControl(int kind);
    virtual ~CGrabControl();
    CGrabControl(const CGrabControl&) = delete;
    CGrabControl& operator=(const CGrabControl&) = delete;

    // Finds the camera: 1 found, 0 not (reported).
    virtual int Open() = 0;
    // Makes it ready: 1 ready (frameBuffer has the frame size and format),
    // 0 without a camera, negative on failure.
    virtual int Connect() = 0;
    virtual int Close() = 0;
    // Live display starts and ends here. A paced camera that cannot start
    // returns a negative value and says why in Failure.
    virtual int StartStream() = 0;
    virtual int StopStream() = 0;
    // One frame into frameBuffer (a callback camera: starts a one-frame
    // stream). 0; negative when the camera failed (see Failure).
    virtual int Grab() = 0;
    // False only for no camera: live display is never offered.
    virtual bool Available() const = 0;
    virtual FramePacing Pacing() const = 0;

    // Frame sizes the camera offers, and the one in use (-1: unknown).
    virtual std::vector<CameraFrameSize> FrameSizes() const { return {}; }
    virtual int FrameSizeIndex() const { return -1; }
    // Switches to FrameSizes()[index] while no frame is in flight: 0, or negative.
    virtual int SetFrameSize(int /*index*/) { return -1; }
    // True when the sizes are the fixed resolution modes the resolution
    // commands name; false when the camera's own list is offered instead.
    virtual bool UsesResolutionModes() const { return false; }

    virtual bool HasParameterDialog() const { return false; }
    // Takes the dialog maker that fits this camera.
    virtual void SetDialogMakers(const CCameraDialogMakers&) {}
    virtual int ShowParameterDialog(QObject* /*parent*/) { return 0; }

    // The camera's name for settings and messages; empty without one.
    virtual QString DeviceName() const { return QString(); }
    // Set once the camera stopped delivering during live display; cleared
    // by the next start.
    CameraFailure Failure() const { return failure.load(); }

    // Copies frameBuffer into target while no camera thread writes it. The
    // caller holds imageLock when target is the image on screen.
    void CopyFrameTo(CImageMem& target);

    // Asks the grab thread for one live frame. A request already waiting is
    // the one served.
    void RequestFrame();
    // Withdraws the request waiting or being grabbed: its frame never reaches
    // the picture. The caller holds imageLock, under which the grab thread
    // decides whether to copy.
    void WithdrawFrameRequest();

    const int32_t acquisitionKind;
    CImageMem frameBuffer;
    int32_t frameWidth = 640;
    int32_t frameHeight = 480;
    int32_t frameChannels = 1;
    int32_t frameDepth = 8;
    int32_t frameRate = 30;
    CAutoEvent stopEvent;
    CAutoEvent frameEvent;
    std::atomic<int32_t> grabRunning{0};

protected:
    // Guards frameBuffer's pixels against the camera threads writing them
    // while another thread copies or re-creates them; never held across a
    // message to the view.
    mutable std::mutex frameLock;
    // Serialises Grab between the grab thread and a still capture.
    std::mutex grabMutex;
    std::atomic<CameraFailure> failure{CAMERA_OK};

private:
    friend int GrabLoop(CGrabControl* camera, CSharedImage* app);
    // The request the grab thread serves next, 0 for none.
    std::atomic<uint64_t> pendingRequest{0};
    std::atomic<uint64_t> lastRequest{0};
};

// No camera: every operation returns without effect.
class CNoCamera : public CGrabControl {
public:
    CNoCamera() : CGrabControl(ACQ_NONE) {}
    int Open() override { return 0; }
    int Connect() override { return 0; }
    int Close() override { return 0; }
    int StartStream() override { return 0; }
    int StopStream() override { return 0; }
    int Grab() override { return 0; }
    bool Available() const override { return false; }
    FramePacing Pacing() const override { return FRAMES_PACED_BY_VIEW; }
};

// A camera's failure the operator must see: a message box on the
// user-interface thread, the log elsewhere (worker threads never show messages).
void ReportCameraMessage(const QString& text);

// The grab thread's routine: waits for frame requests and the stop event;
// a frame is copied into the picture only while its request stands. A grab
// that fails leaves the picture as it is and tells the view the camera is
// lost. 1 when ended by the stop event, 0 without a picture to copy into.
int GrabLoop(CGrabControl* camera, CSharedImage* app);
