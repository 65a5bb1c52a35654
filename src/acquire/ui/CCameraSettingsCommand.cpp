#include "acquire/ui/CCameraSettingsCommand.h"

#include "acquire/ui/CICubeSDKVidControlDlg.h"
#include "app/CNimoViewerApp.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"
#include "platform/CPrompter.h"

#include <QMainWindow>

void InstallCameraSettings(CFrameHost& frame, CNimoViewerApp& app)
{
    app.camera.createParameterDialog = [](CNETCamControl& camera, QObject* parent) -> QObject* {
        auto* dlg = new CICubeSDKVidControlDlg(camera.Library(), camera.cameraIndex, qobject_cast<QWidget*>(parent));
        dlg->show();
        return dlg;
    };
    frame.FrameTarget().OnCommandId(ID_CAMERA_SETTINGS, [&app, &frame] {
        if (app.camera.acquisitionKind != ACQ_NETCAM)
            return;
        // Without the library nothing is open either; say so rather than nothing.
        if (!app.camera.Library().Bound()) {
            Prompter().MessageBox(QStringLiteral("Camera not open!"), PB_OK, PI_WARNING);
            return;
        }
        app.camera.ShowParameterDialog(&frame.Window());
    });
    frame.FrameTarget().OnUpdateId(ID_CAMERA_SETTINGS, [](CCmdUI& ui) { ui.Enable(); });
}
