/*
 * Keeps a small Key=Value note on disk while a recording runs, so that a later start can find
 * recordings that never ended. Begin writes the note and End deletes it; the note's path, held in
 * between, is the object's only state. Interrupted reads the notes back and tells a dead recording
 * from a live one by trying the same flock that LockFile takes, so the writer must hold that lock
 * on the partial file for as long as it writes.
 */
#include "acquire/CRecordingJournal.h"

#include "platform/CheckedSave.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr const char* NOTE_SUFFIX = ".recording";

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

bool ReadNote(const QString& path, CRecordingJournal::Entry* entry)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    entry->note = path;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Split at the first equals sign, so a path may hold more of them: Target=/a=b.avi gives
        // /a=b.avi.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "Partial")
            entry->partial = value;
        else if (key == "Target")
            entry->target = value;
    }
    return !entry->partial.isEmpty() && !entry->target.isEmpty();
}

// True while a running process writes the file.
bool InUse(const QString& path)
{
    // flock belongs to the open file description, so this fresh open also sees a lock held by this
    // very process.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // releases the lock taken for the look
    return locked;
}
}

QString CRecordingJournal::FolderIn(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("Recording"));
}

bool CRecordingJournal::LockFile(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool CRecordingJournal::Begin(const QString& folder, const QString& partial, const QString& target, QString* error)
{
    // One object holds one note: without this, the path of an earlier note would be overwritten
    // below and End could not remove it.
    End();
    // ReadNote splits at line breaks, so a path with one would come back cut.
    if (partial.contains('\n') || target.contains('\n'))
        return Fail(error, QStringLiteral("a file name with a line break"));
    if (!QDir().mkpath(folder))
        return Fail(error, QStringLiteral("cannot create %1").arg(folder));
    // Shared by all journals of the process: two that begin in the same millisecond still get
    // different names.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("%1-%2-%3%4")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(::getpid())
                             .arg(++serial)
                             .arg(QLatin1String(NOTE_SUFFIX));
    const QString path = QDir(folder).filePath(name);
    const QByteArray text = "Partial=" + partial.toUtf8() + "\nTarget=" + target.toUtf8() + "\n";
    if (!SaveFileChecked(path, text, error))
        return false;
    // Set only after the save succeeded, so Active stays false when Begin fails.
    note = path;
    return true;
}

void CRecordingJournal::End()
{
    if (note.isEmpty())
        return;
    QFile::remove(note);
    note.clear();
}

void CRecordingJournal::Forget(const Entry& entry)
{
    QFile::remove(entry.note);
}

QList<CRecordingJournal::Entry> CRecordingJournal::Interrupted(const QString& folder)
{
    QList<Entry> out;
    QDir dir(folder);
    if (!dir.exists())
        return out;
    // Names begin with the time of the start: sorted by name is oldest first.
    const QStringList notes =
        dir.entryList({QStringLiteral("*") + QLatin1String(NOTE_SUFFIX)}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : notes) {
        Entry e;
        const QString path = dir.filePath(name);
        if (!ReadNote(path, &e)) {
            QFile::remove(path);  // torn or foreign: names nothing to finish
            continue;
        }
        if (!QFileInfo(e.partial).isFile()) {
            QFile::remove(path);  // finished or removed by hand since
            continue;
        }
        if (InUse(e.partial))
            continue;
        out << e;
    }
    return out;
}
