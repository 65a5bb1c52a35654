/*
 * Modal dialogs go through one replaceable hook held in this unit, with the dialog's own exec() as
 * the fallback.
 */
#include "platform/ui/CModalRunner.h"

#include <QDialog>

namespace {
ModalHook& Hook()
{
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

ModalHook SetModalHook(ModalHook hook)
{
    ModalHook old = Hook();
    Hook() = std::move(hook);
    return old;
}
