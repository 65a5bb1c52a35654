#pragma once
// The camera-settings command of the frame and the makers of the parameter
// dialogs the cameras open.
#include "acquire/CCameraDialogMakers.h"

class CFrameHost;
class CCameraService;

CCameraDialogMakers CameraDialogMakers();
void InstallCameraSettings(CFrameHost& frame, CCameraService& cameras);
