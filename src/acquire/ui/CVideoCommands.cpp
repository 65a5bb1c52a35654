#include "acquire/ui/CVideoCommands.h"

#include "acquire/CVideoRecorder.h"
#include "acquire/ui/CLiveDisplay.h"
#include "acquire/ui/CVideoSetDlg.h"
#include "platform/CCommandTarget.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"
#include "image/ui/CImageView.h"
#include "measure/CImageMeasure.h"
#include "measure/UnsavedMeasurements.h"
#include "platform/CProgress.h"
#include "platform/ui/CBackgroundWork.h"

#include <QMainWindow>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <chrono>
#include <thread>

namespace {
constexpr int RECORDING_WATCH_MS = 200;
}

void InstallVideoCommands(CCommandTarget& target, CVideoRecorder& recorder, VideoCommandHooks hooks)
{
    CVideoRecorder* rec = &recorder;
    target.OnCommandId(ID_VIDEO_RECORD, [rec, hooks] { rec->RecordCommand(hooks.startLiveIfIdle, hooks.confirmStart); });
    target.OnUpdateId(ID_VIDEO_RECORD, [rec, hooks](CCmdUI& ui) {
        const bool source = !hooks.hasPictureSource || hooks.hasPictureSource();
        ui.Enable(source && rec->recording == 0 && !rec->IsStartPending());
    });

    target.OnCommandId(ID_VIDEO_STOP, [rec, hooks] {
        rec->RequestStop();
        // The video thread completes the file (its indexes); a long finish
        // shows its progress, never a cancel: the recording would be lost.
        CProgress progress(false);
        QWidget* parent = hooks.dialogParent ? hooks.dialogParent() : nullptr;
        RunBackgroundWork(
            [rec, &progress] {
                progress.SetStage(QStringLiteral("録画を終了しています"));
                while (rec->recording == 1 && rec->threadRunning == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            },
            &progress, parent, parent ? parent->windowTitle() : QString());
    });
    target.OnUpdateId(ID_VIDEO_STOP, [rec](CCmdUI& ui) { ui.Enable(rec->recording == 1); });

    target.OnCommandId(ID_VIDEO_SETTINGS, [rec, hooks] {
        CVideoSetDlg dlg(*rec, hooks.dialogParent ? hooks.dialogParent() : nullptr);
        const int result = hooks.execDialog ? hooks.execDialog(dlg) : dlg.exec();
        if (result == QDialog::Accepted)
            rec->ApplySettings(dlg.selectedRate, dlg.selectedSize);
    });
    target.OnUpdateId(ID_VIDEO_SETTINGS, [rec](CCmdUI& ui) { ui.Enable(rec->recording == 0 && !rec->IsStartPending()); });
}

void InstallVideoCommands(CFrameHost& frame, std::function<CImageView*()> shownView, CImageMeasure& measure,
                          CVideoRecorder& recorder)
{
    VideoCommandHooks hooks;
    CFrameHost* f = &frame;
    CImageMeasure* m = &measure;
    // Live display replaces the measurements: asked before the recording is
    // prepared, so that キャンセル starts nothing.
    auto liveIdle = [shownView] {
        const CImageView* shown = shownView();
        return shown && CLiveDisplay::IsIdle(*shown);
    };
    hooks.confirmStart = [m, liveIdle] { return !liveIdle() || ConfirmDiscardMeasurements(*m); };
    hooks.startLiveIfIdle = [f, m, liveIdle] {
        if (!liveIdle())
            return true;  // live already, or no camera: the picture on screen
        m->Clear();  // agreed to above; the live command asks no more
        f->ExecuteCommand(ID_CAMERA_LIVE);
        return !liveIdle();
    };
    hooks.dialogParent = [f] { return static_cast<QWidget*>(&f->Window()); };
    hooks.execDialog = [f](CVideoSetDlg& dlg) { return f->RunModal(dlg); };
    hooks.hasPictureSource = [shownView] { return shownView() != nullptr; };
    InstallVideoCommands(frame.FrameTarget(), recorder, hooks);

    auto* field = new QLabel(frame.Window().statusBar());
    field->setObjectName(QStringLiteral("recordingField"));
    field->setStyleSheet(QStringLiteral("color: red"));
    field->hide();
    frame.Window().statusBar()->addPermanentWidget(field);
    // The recording state is the video thread's: looked at a few times a second.
    auto* watch = new QTimer(field);
    CVideoRecorder* rec = &recorder;
    QObject::connect(watch, &QTimer::timeout, field, [field, rec] {
        const bool on = rec->recording == 1;
        if (on)
            field->setText(QStringLiteral("録画中 %1").arg(QFileInfo(rec->FilePath()).fileName()));
        field->setVisible(on);
    });
    watch->start(RECORDING_WATCH_MS);

    // Once the window is up: a recording the last run could not end.
    QTimer::singleShot(0, field, [rec] { rec->FinishInterrupted(); });
}
