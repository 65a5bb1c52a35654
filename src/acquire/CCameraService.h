#pragma once
// The camera the settings name with the threads that serve it: the grab
// thread and the video recorder's control thread. Start-up connects the
// camera, then (once the windows exist) starts the threads; shutdown closes
// the camera, then stops the threads, abandoning one that does not stop
// within 10 s rather than hanging.
#include "acquire/CCameraFactory.h"
#include "acquire/CGrabControl.h"
#include "acquire/CVideoRecorder.h"

#include <memory>
#include <thread>

class CSharedImage;
class CSystemProperty;

class CCameraService {
public:
    CCameraService();
    ~CCameraService();
    CCameraService(const CCameraService&) = delete;
    CCameraService& operator=(const CCameraService&) = delete;

    // Makes, opens and connects the camera GrabMode names; its first frame
    // goes into the picture. A camera that does not connect is replaced by
    // no camera; false (after telling the operator) when that camera was
    // required.
    bool Connect(CSystemProperty& settings, CSharedImage& image);
    // The recorder's control thread and the grab thread, on the picture.
    void StartThreads(CSharedImage& image);
    void Close() { camera->Close(); }
    // A recording in progress is completed by its thread before it ends.
    void StopThreads();

    // Declared first, so it goes last, after the camera, as it always did.
    CVideoRecorder videoRecorder;
    // The camera GrabMode names once connected; no camera before.
    std::unique_ptr<CGrabControl> camera;
    // Where the camera is found; set before Connect.
    CCameraOptions cameraOptions;
    std::thread videoThread;  // the recorder's control loop, start-up to shutdown
    std::thread grabThread;   // GrabLoop on the camera, start-up to shutdown

private:
    void StopGrabThread();
};
