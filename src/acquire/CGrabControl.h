#pragma once
// The camera control: the one object through which the program drives its
// camera and through which frames reach the image on screen. The base class
// serves capture devices (V4L2); CNETCamControl adds the NET camera.
#include "acquire/CKepAcquisition.h"
#include "image/CImageMem.h"
#include "platform/CAutoEvent.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class CSharedImage;

enum AcquisitionKind { ACQ_NONE = 0, ACQ_DIRECTSHOW = 1, ACQ_NETCAM = 2 };

class CGrabControl {
public:
    static constexpr int MAX_CAMERA_NAMES = 4;

    CGrabControl();
    virtual ~CGrabControl();
    CGrabControl(const CGrabControl&) = delete;
    CGrabControl& operator=(const CGrabControl&) = delete;

    virtual int Open();
    // Kind 1: starts the capture device. 1 started, 0 failed, -1 other kinds.
    virtual int Start();
    // Kind 1: stops the capture device. 1, or -1 for other kinds.
    virtual int Close();
    // Kind 1: the device's latest frame into frameBuffer. 0, or -1 for other kinds.
    virtual int Grab();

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

    CKepAcquisition acquisition;
    QString cameraNames[MAX_CAMERA_NAMES];
    CImageMem frameBuffer;
    int32_t acquisitionKind = ACQ_NONE;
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
    std::mutex frameLock;
    // Serialises Grab between the grab thread and a still capture.
    std::mutex grabMutex;

private:
    friend int GrabLoop(CGrabControl* camera, CSharedImage* app);
    // The request the grab thread serves next, 0 for none.
    std::atomic<uint64_t> pendingRequest{0};
    std::atomic<uint64_t> lastRequest{0};
};

// The grab thread's routine: waits for frame requests and the stop event;
// a frame is copied into the picture only while its request stands.
// 1 when ended by the stop event, 0 without an application object.
int GrabLoop(CGrabControl* camera, CSharedImage* app);
