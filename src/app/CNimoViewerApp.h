#pragma once
// The one application object: owns the state that more than one window or
// thread needs, and runs the start-up and shutdown sequences. It names no
// acquisition header: the windows built on it reach the camera only through
// what they are handed.
#include "cells/CKepImageProc.h"
#include "image/CImageMem.h"
#include "measure/CCountMarks.h"
#include "measure/CImageMeasure.h"
#include "measure/CMeasuredImage.h"
#include "settings/CSystemProperty.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CGrabControl;
class CImageView;
class CImageNotifyTarget;
class CVideoRecorder;
struct CCameraOptions;
class CStatusServices;
class QWidget;

class CNimoViewerApp : public CMeasuredImage {
public:
    static constexpr const char* APP_NAME = "QLX Measure";
    static constexpr const char* SETTINGS_FILE = "QLXMeasure.ini";

    CNimoViewerApp();
    ~CNimoViewerApp() override;
    CNimoViewerApp(const CNimoViewerApp&) = delete;
    CNimoViewerApp& operator=(const CNimoViewerApp&) = delete;

    // Start-up; false when the start fails (the shutdown must still run).
    virtual bool InitInstance();
    // Shutdown; safe after a failed or partial start, and only once.
    virtual int ExitInstance();

    CImageMem currentImage;
    std::unique_ptr<std::recursive_mutex> imageLock;  // created during start-up
    // The camera GrabMode names, made at start-up (no camera before);
    // cameraOptions say where it is found.
    std::unique_ptr<CGrabControl> camera;
    std::unique_ptr<CCameraOptions> cameraOptions;
    CSystemProperty systemProperty;
    CImageView* imageView = nullptr;  // set at the view's first update
    // The view as worker threads reach it (set and cleared with imageView's
    // life); atomic because those threads read it while the view sets it.
    std::atomic<CImageNotifyTarget*> imageNotify{nullptr};
    // The main frame's status bar; null without a main window.
    CStatusServices* status = nullptr;
    CImageMeasure measure;
    CKepImageProc blobProc;  // the cell measurement's blobs, kept until the next run
    CCountMarks countMarks;
private:
    std::unique_ptr<CVideoRecorder> recorder;

public:
    CVideoRecorder& videoRecorder;
    std::thread videoThread;  // runs videoRecorder's control loop from start-up to shutdown
    std::thread grabThread;   // runs GrabLoop on camera from start-up to shutdown
    unsigned appLook = 214;
    bool hiColorIcons = true;

    // Holds imageLock when it exists (it does not before start-up, in tests
    // that use the state alone).
    std::unique_lock<std::recursive_mutex> LockImage() override;
    CImageMem& SharedImage() override { return currentImage; }
    CImageNotifyTarget* ImageNotifyTarget() override { return imageNotify.load(); }
    CImageMeasure& Measurements() override { return measure; }

    // Creates and shows the main window; installed by the user interface.
    // Returns the window, or null when it cannot be created.
    std::function<QWidget*(CNimoViewerApp&)> createMainWindow;
    QWidget* mainWindow = nullptr;

    bool started() const { return initRan; }

private:
    void StopGrabThread();

    bool initRan = false;
    bool exitRan = false;
};

// The process-wide application object, or null outside its lifetime.
CNimoViewerApp* TheApp();
