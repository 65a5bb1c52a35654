#pragma once
// Tool-bar and menu icons, drawn in code on a 16 x 16 grid, one per command.
#include <QIcon>

// Null icon for a command without a picture.
QIcon CommandIcon(int id);
// True when CommandIcon has a picture for the ID.
bool HasCommandIcon(int id);
// The program's own icon (window and About box).
QIcon AppIcon();
