#pragma once
// The one way a file reaches the disk: either every byte is written and
// synced, or the file that was there stays as it was and the error says why.
//
// The new content goes to a temporary file beside the target (".NAME.qlx-save-
// XXXXXX", locked while it is written) that is renamed over it; the folder is
// synced after the rename, so a saved file survives a power cut. Such a file
// left by a killed program is removed at the next save of that target.
//
// Where the folder allows no new file but the file itself may be written,
// the file is written in place. Its old content is kept in the program
// folder's "Recovery" folder until the write is complete; a write cut short
// by a crash is undone at the next start (RecoverInterruptedSaves).
//
// Several files saved as one (an image and its data file) are all written
// completely before any is replaced, then replaced one after the other. The
// old ones are kept (as links beside them) until all are replaced, so a
// failure or a crash in between puts every one of them back.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QIODevice;

// Writes the content into out; returns false (with why, if it knows more
// than the device's error) when it could not.
using CheckedWriter = std::function<bool(QIODevice& out, QString& why)>;
// Writes the content into the file named (for libraries that write by name);
// the file exists and is empty.
using CheckedNamedWriter = std::function<bool(const QString& scratchPath, QString& why)>;

bool SaveFileChecked(const QString& path, const QByteArray& bytes, QString* error = nullptr);
bool SaveFileChecked(const QString& path, const CheckedWriter& write, QString* error = nullptr);
bool SaveFileCheckedByName(const QString& path, const CheckedNamedWriter& write, QString* error = nullptr);

// A new file that replaces nothing: written under a scratch name beside the
// first candidate, then given the first of nameFor(0), nameFor(1), ... that
// no file holds, in one step, so two saves never take the same name.
// *path receives the name given.
bool SaveNewFileChecked(const std::function<QString(int)>& nameFor, const CheckedNamedWriter& write,
                        QString* path, QString* error = nullptr);

struct CheckedFile {
    QString path;
    CheckedWriter write;
};

struct CheckedSetResult {
    bool ok = false;
    int failed = -1;         // index of the file whose writing failed
    QString why;             // the reason, in English
    QStringList notRestored; // files left changed (only when putting back failed too)
};

// Saves all files or none: on failure every file is as it was before.
CheckedSetResult SaveFilesChecked(const std::vector<CheckedFile>& files);

// Removes what killed saves of path left beside it (done by every save of
// path itself; for files that are saved under changing names).
void RemoveSaveLeftovers(const QString& path);

// Puts back the files of saves that a crash interrupted (their journals in
// the program folder's "Recovery" folder) and returns their names.
// Journals of saves still running in another process are left alone.
QStringList RecoverInterruptedSaves();

// The program folder's folder for the journals and the old contents.
QString RecoveryFolder();
// A folder of the program's own for the temporary files of libraries that
// write by name (emptied at the next start); empty when none can be made.
QString LibraryScratchFolder();

// Words for a failed write: "disk full" for ENOSPC and the like, the system's
// text otherwise.
QString WriteErrorText(int err);

// A QSettings format with the INI text of QSettings::IniFormat, whose file is
// written through the same checks: a failed write keeps the old file.
QSettings::Format CheckedIniFormat();
