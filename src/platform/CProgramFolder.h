#pragma once
#include <QString>

// The folder that holds the settings, the Log and the Thumbnail folders. Always
// ends with '/'.
//  - QLX_HOME, when set, names it.
//  - An installed program (its executable in <prefix>/bin beside the package's
//    <prefix>/share/qlxmeasure/QLXMeasure.ini) cannot write beside itself, so
//    each user gets <user data folder>/qlxmeasure/ (XDG_DATA_HOME, normally
//    ~/.local/share), created on first use and started with a copy of the
//    package's settings.
//  - Otherwise (a build tree, a program copied into a folder of its own) the
//    running executable's folder.
QString ProgramFolder();

// The rule above without the environment: exeFolder is the executable's
// folder, qlxHome the value of QLX_HOME, userDataHome the user's data folder.
// Creates and seeds the per-user folder when that is the answer.
QString ProgramFolderFor(const QString& exeFolder, const QString& qlxHome, const QString& userDataHome);

// The package's settings file for an executable in exeFolder, or an empty text
// when the executable is not an installed one.
QString PackageSettingsFile(const QString& exeFolder);
