/*
 * Registers two tool commands with the frame's command target; each handler builds its dialog on a
 * fresh copy of the current image and runs it modally.
 */
#include "compose/ui/CComposeCommands.h"

#include "app/CNimoViewerApp.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"
#include "compose/ui/CImageComposeDlg.h"
#include "compose/ui/CImageJoinDlg.h"

#include <QMainWindow>

namespace {
// The image on screen, copied under the lock; the dialog then works on its own.
CImageMem ScreenImage(CNimoViewerApp& app)
{
    CImageMem copy;
    auto lk = app.LockImage();
    copy.Copy(app.currentImage);
    return copy;
}
}

void InstallComposeCommands(CFrameHost& frame, CNimoViewerApp& app)
{
    // The handlers keep references, so frame and app must outlive the registered commands.
    frame.FrameTarget().OnCommandId(ID_TOOL_COMPOSE, [&frame, &app] {
        CImageComposeDlg dlg(ScreenImage(app), &frame.Window());
        frame.RunModal(dlg);
    });
    frame.FrameTarget().OnCommandId(ID_TOOL_JOIN, [&frame, &app] {
        CImageJoinDlg dlg(ScreenImage(app), &frame.Window());
        frame.RunModal(dlg);
    });
}
