/*
 * Gives the cameras the makers of their parameter dialogs and ties the camera-settings command to
 * them. The makers are handed over at installation, before the command can ask the camera for its
 * dialog, which opens with the frame's window as parent.
 */
#include "acquire/ui/CCameraSettingsCommand.h"

#include "acquire/CCaptureCamControl.h"
#include "acquire/CNETCamControl.h"
#include "acquire/ui/CCaptureControlsDlg.h"
#include "acquire/ui/CICubeSDKVidControlDlg.h"
#include "acquire/CCameraService.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"

#include <QMainWindow>

CCameraDialogMakers CameraDialogMakers()
{
    CCameraDialogMakers makers;
    makers.net = [](CNETCamControl& camera, QObject* parent) -> QObject* {
        // A parent that is not a widget casts to null, leaving the dialog without a parent.
        auto* dlg = new CICubeSDKVidControlDlg(camera.Library(), camera.cameraIndex, qobject_cast<QWidget*>(parent));
        dlg->show();
        return dlg;
    };
    makers.capture = [](CCaptureCamControl& camera, QObject* parent) -> QObject* {
        auto* dlg = new CCaptureControlsDlg(camera, qobject_cast<QWidget*>(parent));
        dlg->show();
        return dlg;
    };
    return makers;
}

void InstallCameraSettings(CFrameHost& frame, CCameraService& cameras)
{
    cameras.camera->SetDialogMakers(CameraDialogMakers());
    // The handler keeps references, so frame and cameras must outlive it.
    frame.FrameTarget().OnCommandId(ID_CAMERA_SETTINGS, [&cameras, &frame] {
        if (cameras.camera->HasParameterDialog())
            cameras.camera->ShowParameterDialog(&frame.Window());
    });
    frame.FrameTarget().OnUpdateId(ID_CAMERA_SETTINGS, [](CCmdUI& ui) { ui.Enable(); });
}
