#include "acquire/ui/CVideoCommands.h"

#include "acquire/CVideoRecorder.h"
#include "acquire/ui/CVideoSetDlg.h"
#include "app/CCommandTarget.h"
#include "app/CNimoViewerApp.h"
#include "app/CommandIds.h"
#include "app/ui/CMainFrame.h"
#include "image/ui/CImageView.h"

void InstallVideoCommands(CCommandTarget& target, CVideoRecorder& recorder, VideoCommandHooks hooks)
{
    CVideoRecorder* rec = &recorder;
    target.OnCommandId(ID_VIDEO_RECORD, [rec, hooks] { rec->RecordCommand(hooks.startLiveIfIdle); });
    target.OnUpdateId(ID_VIDEO_RECORD, [rec](CCmdUI& ui) { ui.Enable(rec->recording == 0 && !rec->IsStartPending()); });

    target.OnCommandId(ID_VIDEO_STOP, [rec] { rec->RequestStop(); });
    target.OnUpdateId(ID_VIDEO_STOP, [rec](CCmdUI& ui) { ui.Enable(rec->recording == 1); });

    target.OnCommandId(ID_VIDEO_SETTINGS, [rec, hooks] {
        CVideoSetDlg dlg(*rec, hooks.dialogParent ? hooks.dialogParent() : nullptr);
        const int result = hooks.execDialog ? hooks.execDialog(dlg) : dlg.exec();
        if (result == QDialog::Accepted)
            rec->ApplySettings(dlg.selectedRate, dlg.selectedSize);
    });
    target.OnUpdateId(ID_VIDEO_SETTINGS, [rec](CCmdUI& ui) { ui.Enable(rec->recording == 0 && !rec->IsStartPending()); });
}

void InstallVideoCommands(CMainFrame& frame, CNimoViewerApp& app)
{
    VideoCommandHooks hooks;
    CMainFrame* f = &frame;
    CNimoViewerApp* a = &app;
    hooks.startLiveIfIdle = [f, a] {
        if (a->imageView && a->imageView->liveState == LIVE_IDLE)
            f->ExecuteCommand(ID_CAMERA_LIVE);
    };
    hooks.dialogParent = [f] { return static_cast<QWidget*>(f); };
    hooks.execDialog = [f](CVideoSetDlg& dlg) { return f->RunModal(dlg); };
    InstallVideoCommands(frame.FrameTarget(), app.videoRecorder, hooks);
}
