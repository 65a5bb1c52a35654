#pragma once
// Tool-bar and menu icons, one SVG file per command in the resources.
#include <QIcon>

// Null icon for a command without a picture.
QIcon CommandIcon(int id);
// True when CommandIcon has a picture for the ID.
bool HasCommandIcon(int id);
// The program's own icon (window and About box).
QIcon AppIcon();
