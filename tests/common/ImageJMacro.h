#pragma once
// Runs a macro in Debian's ImageJ (headless: -batch), which needs an X
// display even so. The X server picks a free display itself and names it
// (-displayfd), so parallel tests never race for a display number as
// xvfb-run -a does.
#include <QString>
#include <QStringList>

struct ImageJRun {
    bool available = false;  // ImageJ, Java and Xvfb are installed
    bool finished = false;   // ImageJ ran and ended
    QString output;          // what the macro printed, with ImageJ's own messages
    QString problem;         // why it did not run
};

// True when ImageJ can run here; otherwise why not, for GTEST_SKIP.
bool ImageJAvailable(QString* why);
// Writes macro into folder, runs it with argument (getArgument()) and ImageJ's
// preferences in folder.
ImageJRun RunImageJMacro(const QString& folder, const QByteArray& macro, const QString& argument);
// The fields of every printed line that starts with tag, split at '|'
// (the tag itself dropped).
QList<QStringList> ImageJLines(const QString& output, const QString& tag);
