#pragma once
// Notes in the program folder of the recordings that are being written: one
// small file per recording naming the file being written and its target. A
// recording that ends normally removes its note; a note that outlives its
// process marks a recording that was interrupted (the program was killed or
// the power went), which the next start offers to finish.
//
// The file being written is locked (flock) by the process that writes it, so
// a recording of another running instance is never taken for an interrupted
// one; the lock goes with the process.
#include <QList>
#include <QString>

class CRecordingJournal {
public:
    struct Entry {
        QString note;     // the note's own file
        QString partial;  // the file being written
        QString target;   // where it goes when complete (the same file when written in place)
    };

    CRecordingJournal() = default;
    ~CRecordingJournal() = default;  // the note stays unless End ran
    CRecordingJournal(const CRecordingJournal&) = delete;
    CRecordingJournal& operator=(const CRecordingJournal&) = delete;

    // Writes the note of a recording into folder (created when missing).
    bool Begin(const QString& folder, const QString& partial, const QString& target, QString* error = nullptr);
    // The recording ended (complete or dropped): the note goes.
    void End();
    bool Active() const { return !note.isEmpty(); }

    // The folder of the notes inside the program folder.
    static QString FolderIn(const QString& programFolder);
    // The interrupted recordings of folder, oldest first: notes whose file
    // still exists and is locked by no process. Notes whose file is gone
    // are removed.
    static QList<Entry> Interrupted(const QString& folder);
    // Drops the note of an interrupted recording (finished or given up).
    static void Forget(const Entry& entry);

    // Takes the lock a recording process holds on its file (fd of the open
    // file); false when another process holds it.
    static bool LockFile(int fd);

private:
    QString note;
};
