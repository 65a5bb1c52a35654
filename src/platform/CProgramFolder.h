#pragma once
#include <QString>

// The folder that holds the settings, the Log and the Thumbnail folders: the
// running executable's folder, or the folder named by QLX_HOME. Always ends
// with '/'.
QString ProgramFolder();
