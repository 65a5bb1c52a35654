#pragma once
// The camera the setting GrabMode names: 1 and 1001 the NET camera (1: the
// program does not start without it), 2001 the first capture device, any
// other value no camera.
#include "acquire/CCaptureDevice.h"
#include "acquire/CGrabControl.h"

#include <functional>
#include <memory>
#include <string>

class CIniFileCtrl;
class CSharedImage;

struct CCameraOptions {
    // The NET camera's library file (a test can name one that does not exist).
    std::string netLibrary = "libICubeSDK.so";
    // The capture devices' access; null: V4L2 (tests give their own).
    std::function<std::unique_ptr<CCaptureDevice>()> captureDevice;
    // Where a capture device's chosen size and control values are kept.
    CIniFileCtrl* settings = nullptr;
};

std::unique_ptr<CGrabControl> CreateCamera(int grabMode, const CCameraOptions& options, CSharedImage* frameOwner);
// True when the program must not start without the camera.
bool CameraRequired(int grabMode);
