/*
 * Shows a popup menu through the installed hook or, without one, as a real QMenu.
 */
#include "platform/ui/CPopupMenu.h"

#include <QAction>
#include <QMenu>

namespace {
PopupHook& Hook()
{
    static PopupHook hook;
    return hook;
}
}

int TrackPopupMenu(QWidget* owner, const std::vector<PopupEntry>& entries, QPoint screenPos)
{
    if (Hook())
        return Hook()(entries, screenPos);
    QMenu menu(owner);
    // Each action carries its entry's ID as data, so the result does not depend on text or
    // position.
    for (const PopupEntry& e : entries)
        menu.addAction(e.text)->setData(e.id);
    QAction* chosen = menu.exec(screenPos);
    return chosen ? chosen->data().toInt() : 0;
}

PopupHook SetPopupHook(PopupHook hook)
{
    PopupHook old = Hook();
    Hook() = std::move(hook);
    return old;
}
