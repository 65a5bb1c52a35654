#pragma once
// The one table of the program's commands: menu place and label, prompt,
// tool-bar slot and keys. Menus, the tool bar, shortcuts, status-bar prompts
// and tool tips are all built from it.
#include "platform/CommandIds.h"

#include <QString>
#include <QStringList>
#include <span>

struct CommandEntry {
    int id;
    // Pop-up path of the menu entry, levels joined by '/' ("カメラ/解像度");
    // null when the command has no menu entry.
    const char* menu;
    // Menu text with access key and, after '\t', the key text.
    const char* label;
    // "status-bar text\ntool tip"; null when there is none.
    const char* prompt;
    // 1-based slot on the tool bar; 0 for none. A free slot between two
    // buttons is a separator.
    int toolbarSlot;
    // Keys in portable form, several separated by "; "; null for none.
    const char* keys;
    // A menu separator goes before this entry.
    bool separatorBefore;
};

struct MenuPopup {
    const char* name;   // as used in CommandEntry::menu
    const char* title;  // shown, with its access key
};

std::span<const CommandEntry> CommandTable();
// The top-level pop-ups in menu-bar order.
std::span<const MenuPopup> MenuPopups();
// Null when the ID is not in the table.
const CommandEntry* FindCommand(int id);

// Prompt halves: before the line break (status bar) and after it (tool tip).
QString PromptStatusText(const CommandEntry& entry);
QString PromptToolTip(const CommandEntry& entry);

// Tool-bar layout: command IDs in order, 0 for a separator.
QList<int> ToolbarLayout();

// Commands that act only while their owner window has the keyboard focus:
// the frame does not forward them to the image view from another pane.
bool IsFocusOnlyCommand(int id);
