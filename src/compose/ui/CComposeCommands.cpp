/*
 * Registers the two compose commands, each of which builds its dialog on the stack from a copy of
 * the screen image; frame and image are captured by reference and must outlive the handlers.
 */
#include "compose/ui/CComposeCommands.h"

#include "image/CSharedImage.h"
#include "platform/CommandIds.h"
#include "platform/ui/CFrameHost.h"
#include "compose/ui/CImageComposeDlg.h"
#include "compose/ui/CImageJoinDlg.h"

#include <QMainWindow>

namespace {
// The image on screen, copied under the lock; the dialog then works on its own.
CImageMem ScreenImage(CSharedImage& image)
{
    CImageMem copy;
    // Held until this function returns, so the lock is free again before the modal dialog opens.
    auto lk = image.LockImage();
    copy.Copy(image.SharedImage());
    return copy;
}
}

void InstallComposeCommands(CFrameHost& frame, CSharedImage& image)
{
    frame.FrameTarget().OnCommandId(ID_TOOL_COMPOSE, [&frame, &image] {
        CImageComposeDlg dlg(ScreenImage(image), &frame.Window());
        frame.RunModal(dlg);
    });
    frame.FrameTarget().OnCommandId(ID_TOOL_JOIN, [&frame, &image] {
        CImageJoinDlg dlg(ScreenImage(image), &frame.Window());
        frame.RunModal(dlg);
    });
}
