#pragma once
// Every popup menu of our own is shown through TrackPopupMenu, so that tests
// can choose an entry instead of waiting on the menu.
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

struct PopupEntry {
    int id;        // command ID sent to the owner when chosen
    QString text;
};

// Shows the menu at a screen position; returns the chosen entry's ID, or 0
// when the menu was closed without a choice.
int TrackPopupMenu(QWidget* owner, const std::vector<PopupEntry>& entries, QPoint screenPos);

// Replaces how menus are shown (null restores the real menu); returns the
// previous hook.
using PopupHook = std::function<int(const std::vector<PopupEntry>&, QPoint screenPos)>;
PopupHook SetPopupHook(PopupHook hook);

// Installs a hook for the scope of a test.
class CScopedPopupHook {
public:
    explicit CScopedPopupHook(PopupHook hook) : previous(SetPopupHook(std::move(hook))) {}
    ~CScopedPopupHook() { SetPopupHook(previous); }

private:
    PopupHook previous;
};
