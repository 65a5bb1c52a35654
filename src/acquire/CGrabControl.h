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
};

// The grab thread's routine: waits for frame requests and the stop event.
// 1 when ended by the stop event, 0 without an application object.
int GrabLoop(CGrabControl* camera, CSharedImage* app);
