/*
 * Runs dialogs through one replaceable process-wide hook, falling back to exec() while it is
 * empty, and brings modeless windows to the front.
 */
#include "platform/ui/CModalRunner.h"

#include <QDialog>
#include <QPoint>
#include <QWidget>

namespace {
ModalHook& Hook()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static ModalHook hook;
    return hook;
}
}

int RunModal(QDialog& dialog)
{
    if (Hook())
        return Hook()(dialog);
    return dialog.exec();
}

void ShowInFront(QWidget& window, const QPoint& pos)
{
    if (!window.isVisible())
        window.move(pos);
    window.show();
    window.raise();
    window.activateWindow();
}

ModalHook SetModalHook(ModalHook hook)
{
    ModalHook old = Hook();
    Hook() = std::move(hook);
    return old;
}
