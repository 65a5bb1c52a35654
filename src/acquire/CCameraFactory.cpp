/*
 * Turns a GrabMode number into an unopened camera, never null, so callers can go straight on to
 * Open and Connect.
 */
#include "acquire/CCameraFactory.h"

#include "acquire/CCaptureCamControl.h"
#include "acquire/CNETCamControl.h"

namespace {
constexpr int GRAB_NETCAM_REQUIRED = 1;
constexpr int GRAB_NETCAM_OPTIONAL = 1001;
constexpr int GRAB_CAPTURE_DEVICE = 2001;
}

std::unique_ptr<CGrabControl> CreateCamera(int grabMode, const CCameraOptions& options, CSharedImage* frameOwner)
{
    switch (grabMode) {
    case GRAB_NETCAM_REQUIRED:
    case GRAB_NETCAM_OPTIONAL: {
        auto net = std::make_unique<CNETCamControl>();
        net->libraryName = options.netLibrary;
        net->frameOwner = frameOwner;
        return net;
    }
    // No frameOwner here: GrabLoop copies this camera's frames into the shared image.
    case GRAB_CAPTURE_DEVICE: {
        auto capture = std::make_unique<CCaptureCamControl>();
        // Borrowed pointer, still written by later size and control changes, so it must outlive
        // them.
        capture->settings = options.settings;
        if (options.captureDevice)
            capture->acquisition.SetDevice(options.captureDevice());
        return capture;
    }
    default:
        return std::make_unique<CNoCamera>();
    }
}

// 1001 builds the same camera as 1 but gives false here.
bool CameraRequired(int grabMode) { return grabMode == GRAB_NETCAM_REQUIRED; }
