#include "platform/CheckedSave.h"

#include "platform/CProgramFolder.h"
#include "platform/CRegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString SAVE_MARK = QStringLiteral(".qlx-save-");
const QString OLD_MARK = QStringLiteral(".qlx-old-");
constexpr int TAG_LENGTH = 6;
const char* const JOURNAL_HEADER = "QLX save journal 1";

QByteArray Enc(const QString& path) { return QFile::encodeName(path); }

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString RandomTag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < TAG_LENGTH; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    return tag;
}

// The device's error in plain words; errno is what the failed call left.
QString DeviceErrorText(const QFileDevice& file, int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
        return WriteErrorText(err);
    default:
        break;
    }
    const QString text = file.errorString();
    return text.isEmpty() || text == QLatin1String("Unknown error") ? WriteErrorText(err) : text;
}

// A rename or a new name lasts a power cut only once its folder is synced.
void SyncFolder(const QString& folder)
{
    const int d = ::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return;
    ::fsync(d);
    ::close(d);
}

bool SyncFile(int fd, int& err)
{
    if (::fsync(fd) == 0)
        return true;
    err = errno;
    return err == EINVAL || err == EROFS;  // files that cannot be synced, such as pipes
}

bool WriteAllAt(int fd, const QByteArray& bytes, int& err)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    if (::ftruncate(fd, bytes.size()) != 0) {
        err = errno;
        return false;
    }
    return SyncFile(fd, err);
}

// A lock on a folder: shared while a scratch file is created and locked,
// exclusive while leftovers are looked for, so that a file between its
// creation and its lock is never taken for a dead writer's (by another
// thread or process saving beside it). -1 when the folder cannot be read,
// where no leftovers are looked for either.
int LockFolder(const QString& folder, int how)
{
    const int fd = ::open(Enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        ::flock(fd, how);
    return fd;
}

// An open, locked file: while its writer lives, nobody takes it for a leftover.
int OpenLocked(const QString& path, int flags, mode_t mode = 0600)
{
    const int folder = (flags & O_EXCL) ? LockFolder(QFileInfo(path).absolutePath(), LOCK_SH) : -1;
    const int fd = ::open(Enc(path).constData(), flags | O_CLOEXEC, mode);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    if (folder >= 0)
        ::close(folder);
    return fd;
}

// True when no living process holds the file (its writer died).
bool Abandoned(const QString& path)
{
    const int fd = ::open(Enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Scratch files of ours beside a target whose writer was killed.
void RemoveLeftovers(const QString& folder, const QString& name)
{
    DIR* dir = ::opendir(Enc(folder).constData());
    if (!dir)
        return;
    const QString stem = QLatin1Char('.') + name;
    QStringList found;
    while (dirent* e = ::readdir(dir)) {
        const QString entry = QFile::decodeName(e->d_name);
        for (const QString& mark : {SAVE_MARK, OLD_MARK})
            if (entry.size() == stem.size() + mark.size() + TAG_LENGTH && entry.startsWith(stem + mark))
                found << entry;
    }
    ::closedir(dir);
    if (found.isEmpty())
        return;
    const int lock = LockFolder(folder, LOCK_EX);
    for (const QString& entry : found) {
        const QString path = folder + QLatin1Char('/') + entry;
        if (Abandoned(path))
            ::unlink(Enc(path).constData());
    }
    if (lock >= 0)
        ::close(lock);
}

// The file actually written: links are followed, so a link stays a link.
struct Target {
    QString path;
    QString folder;
    QString name;
    bool exists = false;
    struct stat st {};
    bool inPlace = false;  // the folder refuses new files; the file may be written
    bool special = false;  // a FIFO, a device: written into, never replaced
};

bool Resolve(const QString& requested, Target& t, QString& why)
{
    if (requested.isEmpty()) {
        why = QStringLiteral("no file name");
        return false;
    }
    const QFileInfo info(requested);
    QString real = info.absoluteFilePath();
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        real = !canonical.isEmpty() ? canonical : info.symLinkTarget();
    }
    if (QFileInfo(real).isDir()) {
        why = QStringLiteral("a folder of that name exists");
        return false;
    }
    const QFileInfo realInfo(real);
    t.path = realInfo.absoluteFilePath();
    t.folder = realInfo.absolutePath();
    t.name = realInfo.fileName();
    t.exists = ::stat(Enc(t.path).constData(), &t.st) == 0;
    t.inPlace = t.exists && S_ISREG(t.st.st_mode) && ::access(Enc(t.folder).constData(), W_OK | X_OK) != 0 &&
                ::access(Enc(t.path).constData(), W_OK) == 0;
    // A device or a pipe named as the output (/dev/stdout, a FIFO) gets the
    // bytes; a file renamed over it would take its place.
    t.special = t.exists && !S_ISREG(t.st.st_mode) && !S_ISDIR(t.st.st_mode);
    t.inPlace = t.inPlace || t.special;
    return true;
}

// One file of a save: its new content ready beside it (a locked temporary
// file) or, for a file written in place, in memory.
struct Prepared {
    Target t;
    int fd = -1;           // the temporary file, or the target opened for writing in place
    QString temp;          // replacing: the temporary file
    QString backup;        // the old content: a link beside (replacing) or a file in Recovery (in place)
    int backupFd = -1;     // holds the backup's lock
    QByteArray content;    // in place: the new content
    QByteArray oldContent; // in place: the old content
    bool applied = false;  // renamed over the target, or its writing in place begun

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { Close(); }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        if (backupFd >= 0)
            ::close(backupFd);
        fd = backupFd = -1;
    }
};

// A new file beside target with a name of ours, created and locked.
int CreateBeside(const Target& t, const QString& mark, QString& created)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = t.folder + QStringLiteral("/.") + t.name + mark + RandomTag();
        const int fd = OpenLocked(created, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

QString RecoveryPath(const QString& name) { return RecoveryFolder() + QLatin1Char('/') + name; }

bool EnsureRecoveryFolder()
{
    const QString folder = RecoveryFolder();
    if (!QDir().mkpath(folder))
        return false;
    return ::access(Enc(folder).constData(), W_OK | X_OK) == 0;
}

// A whole file in the Recovery folder, synced; false when there is no room.
bool PutRecoveryFile(const QString& path, const QByteArray& bytes, int& fd)
{
    fd = OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    int err = 0;
    if (!WriteAllAt(fd, bytes, err)) {
        ::close(fd);
        fd = -1;
        ::unlink(Enc(path).constData());
        return false;
    }
    return true;
}

// The content the writer makes, in memory.
bool ContentOf(const CheckedWriter* stream, const CheckedNamedWriter* named, QByteArray& out, QString& why)
{
    if (stream) {
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        errno = 0;
        if (!(*stream)(buffer, why)) {
            if (why.isEmpty())
                why = WriteErrorText(errno);
            return false;
        }
        return true;
    }
    // A writer by name writes a scratch file of the program's own.
    const QString folder = EnsureRecoveryFolder() ? RecoveryFolder() : QDir::tempPath();
    QTemporaryFile scratch(folder + QStringLiteral("/scratch-XXXXXX"));
    if (!scratch.open()) {
        why = QStringLiteral("cannot create a temporary file: ") + scratch.errorString();
        return false;
    }
    scratch.close();
    if (!(*named)(scratch.fileName(), why)) {
        if (why.isEmpty())
            why = WriteErrorText(0);
        return false;
    }
    std::string error;
    if (!CRegularFile::ReadAll(scratch.fileName(), out, error)) {
        why = QString::fromStdString(error);
        return false;
    }
    return true;
}

bool PrepareReplacing(Prepared& p, const CheckedWriter* stream, const CheckedNamedWriter* named, QString& why)
{
    RemoveLeftovers(p.t.folder, p.t.name);
    errno = 0;
    p.fd = CreateBeside(p.t, SAVE_MARK, p.temp);
    if (p.fd < 0) {
        why = WriteErrorText(errno);
        return false;
    }
    if (p.t.exists) {
        // The new file keeps the old one's mode (and owner, where we may give it).
        ::fchmod(p.fd, p.t.st.st_mode & 07777);
        if (p.t.st.st_uid != ::geteuid() || p.t.st.st_gid != ::getegid())
            [[maybe_unused]] int ignored = ::fchown(p.fd, p.t.st.st_uid, p.t.st.st_gid);
    }
    auto fail = [&](const QString& reason) {
        ::unlink(Enc(p.temp).constData());
        p.Close();
        why = reason;
        return false;
    };
    int err = 0;
    if (stream) {
        QFile out;
        if (!out.open(p.fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return fail(out.errorString());
        errno = 0;
        QString reason;
        const bool written = (*stream)(out, reason);
        err = errno;
        if (!written || out.error() != QFileDevice::NoError)
            return fail(out.error() != QFileDevice::NoError || reason.isEmpty() ? DeviceErrorText(out, err) : reason);
        // Everything must be out, and on the disk, before the rename.
        errno = 0;
        if (!out.flush() || out.error() != QFileDevice::NoError)
            return fail(DeviceErrorText(out, errno));
    } else {
        QString reason;
        errno = 0;
        if (!(*named)(p.temp, reason))
            return fail(reason.isEmpty() ? WriteErrorText(errno) : reason);
    }
    if (!SyncFile(p.fd, err))
        return fail(WriteErrorText(err));
    return true;
}

bool PrepareInPlace(Prepared& p, const CheckedWriter* stream, const CheckedNamedWriter* named, QString& why)
{
    // Made whole before the file is touched.
    if (!ContentOf(stream, named, p.content, why))
        return false;
    if (p.t.special) {
        // Not waiting for a reader that may never come.
        p.fd = ::open(Enc(p.t.path).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (p.fd < 0) {
            why = errno == ENXIO ? QStringLiteral("nobody reads the pipe") : WriteErrorText(errno);
            return false;
        }
        ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }
    std::string error;
    if (!CRegularFile::ReadAll(p.t.path, p.oldContent, error)) {
        why = QString::fromStdString(error);
        return false;
    }
    p.fd = ::open(Enc(p.t.path).constData(), O_WRONLY | O_CLOEXEC);
    if (p.fd < 0) {
        why = WriteErrorText(errno);
        return false;
    }
    return true;
}

QString Field(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
QString Unfield(const QString& s) { return QUrl::fromPercentEncoding(s.toLatin1()); }

// What a crash in the middle must undo, written before any file changes.
struct Journal {
    QString path;
    int fd = -1;
    ~Journal() { Remove(); }
    bool Write(const std::vector<Prepared*>& ops)
    {
        QString text = QString::fromLatin1(JOURNAL_HEADER) + QLatin1Char('\n');
        // Joined, not formatted: the encoded paths are full of '%'.
        const QString tab = QStringLiteral("\t");
        for (const Prepared* p : ops) {
            if (p->t.inPlace)
                text += QStringLiteral("inplace") + tab + Field(p->t.path) + tab + Field(p->backup) + tab +
                        QStringLiteral("1\n");
            else
                text += QStringLiteral("replace") + tab + Field(p->t.path) + tab + Field(p->temp) + tab +
                        (p->backup.isEmpty() ? QStringLiteral("-") : Field(p->backup)) + tab +
                        (p->t.exists ? QStringLiteral("1\n") : QStringLiteral("0\n"));
        }
        text += QStringLiteral("end\n");
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            path = RecoveryPath(RandomTag() + QStringLiteral(".journal"));
            fd = OpenLocked(path, O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return false;
        int err = 0;
        if (!WriteAllAt(fd, text.toUtf8(), err)) {
            Remove();
            return false;
        }
        SyncFolder(RecoveryFolder());
        return true;
    }
    // The save is complete (or undone): nothing is left to put back.
    void Remove()
    {
        if (fd < 0)
            return;
        ::unlink(Enc(path).constData());
        SyncFolder(RecoveryFolder());
        ::close(fd);
        fd = -1;
    }
};

// Keeps the old content of a file about to be replaced or written in place,
// for a failure or a crash before the save is complete.
bool KeepOldContent(Prepared& p)
{
    if (p.t.inPlace) {
        p.backup = RecoveryPath(RandomTag() + QStringLiteral(".old"));
        return PutRecoveryFile(p.backup, p.oldContent, p.backupFd);
    }
    if (!p.t.exists)
        return true;
    // A second name for the old file costs nothing; where the disk has no
    // links, a copy beside it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        p.backup = p.t.folder + QStringLiteral("/.") + p.t.name + OLD_MARK + RandomTag();
        if (::link(Enc(p.t.path).constData(), Enc(p.backup).constData()) == 0) {
            p.backupFd = OpenLocked(p.backup, O_RDONLY);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    QByteArray old;
    std::string error;
    if (!CRegularFile::ReadAll(p.t.path, old, error))
        return false;
    Target copy = p.t;
    int err = 0;
    p.backupFd = CreateBeside(copy, OLD_MARK, p.backup);
    if (p.backupFd >= 0 && WriteAllAt(p.backupFd, old, err))
        return true;
    if (p.backupFd >= 0)
        ::unlink(Enc(p.backup).constData());
    p.backup.clear();
    return false;
}

void DropBackup(Prepared& p)
{
    if (!p.backup.isEmpty())
        ::unlink(Enc(p.backup).constData());
    p.backup.clear();
}

bool Apply(Prepared& p, QString& why)
{
    if (p.t.special) {
        p.applied = true;
        for (qsizetype done = 0; done < p.content.size();) {
            const ssize_t n = ::write(p.fd, p.content.constData() + done, static_cast<size_t>(p.content.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = WriteErrorText(n < 0 ? errno : 0);
                return false;
            }
            done += n;
        }
        return true;
    }
    if (p.t.inPlace) {
        p.applied = true;
        int err = 0;
        if (!WriteAllAt(p.fd, p.content, err)) {
            why = WriteErrorText(err);
            return false;
        }
        return true;
    }
    if (::rename(Enc(p.temp).constData(), Enc(p.t.path).constData()) != 0) {
        why = WriteErrorText(errno);
        return false;
    }
    p.applied = true;
    return true;
}

// Puts one file back as it was; false when that failed.
bool Undo(Prepared& p)
{
    if (p.t.special)
        return true;  // what a pipe or a device took cannot come back
    if (p.t.inPlace) {
        if (!p.applied)
            return true;
        int err = 0;
        return WriteAllAt(p.fd, p.oldContent, err);
    }
    if (!p.applied) {
        ::unlink(Enc(p.temp).constData());
        return true;
    }
    if (!p.t.exists)
        return ::unlink(Enc(p.t.path).constData()) == 0;
    if (p.backup.isEmpty())
        return false;
    if (::rename(Enc(p.backup).constData(), Enc(p.t.path).constData()) != 0)
        return false;
    p.backup.clear();
    return true;
}

enum WriterKind { STREAM, NAMED };

CheckedSetResult SaveAll(const std::vector<QString>& paths, const std::vector<const CheckedWriter*>& streams,
                         const std::vector<const CheckedNamedWriter*>& named)
{
    CheckedSetResult result;
    const size_t n = paths.size();
    std::vector<std::unique_ptr<Prepared>> ops;
    for (size_t i = 0; i < n; ++i) {
        auto p = std::make_unique<Prepared>();
        QString why;
        if (!Resolve(paths[i], p->t, why)) {
            result.failed = static_cast<int>(i);
            result.why = why;
            break;
        }
        ops.push_back(std::move(p));
    }
    auto discard = [&]() {
        for (auto& p : ops) {
            if (!p->t.inPlace && !p->temp.isEmpty() && !p->applied)
                ::unlink(Enc(p->temp).constData());
            DropBackup(*p);
            p->Close();
        }
    };
    if (result.failed >= 0)
        return result;

    // 1. Every new content whole on the disk (or in memory) before anything changes.
    for (size_t i = 0; i < n; ++i) {
        Prepared& p = *ops[i];
        QString why;
        const bool ok = p.t.inPlace ? PrepareInPlace(p, streams[i], named[i], why)
                                    : PrepareReplacing(p, streams[i], named[i], why);
        if (!ok) {
            discard();
            result.failed = static_cast<int>(i);
            result.why = why;
            return result;
        }
    }

    // 2. What a crash must undo. A single file replaced needs nothing: the
    //    rename is the change.
    bool inPlace = false;
    for (auto& p : ops)
        inPlace = inPlace || (p->t.inPlace && !p->t.special);
    Journal journal;
    if (n > 1 || inPlace) {
        bool kept = true;
        const bool recovery = EnsureRecoveryFolder();
        for (auto& p : ops)
            if (!p->t.special && (n > 1 || p->t.inPlace))
                kept = (recovery || !p->t.inPlace) && KeepOldContent(*p) && kept;
        std::vector<Prepared*> list;
        for (auto& p : ops)
            if (!p->t.special)
                list.push_back(p.get());
        // Without a place for the journal the save still goes on: a failure
        // is undone from memory, only a crash in the middle is not.
        if (!kept || !recovery || !journal.Write(list))
            std::fprintf(stderr, "checked save: no journal in %s, a crash while saving cannot be undone\n",
                         qUtf8Printable(RecoveryFolder()));
    }

    // 3. The changes, one after the other; a failure undoes them all.
    std::set<QString> folders;
    for (size_t i = 0; i < n; ++i) {
        Prepared& p = *ops[i];
        QString why;
        if (Apply(p, why)) {
            if (!p.t.inPlace)
                folders.insert(p.t.folder);
            continue;
        }
        for (size_t j = i + 1; j-- > 0;)
            if (!Undo(*ops[j]))
                result.notRestored << ops[j]->t.path;
        for (const QString& folder : folders)
            SyncFolder(folder);
        discard();
        result.failed = static_cast<int>(i);
        result.why = why;
        return result;
    }
    for (const QString& folder : folders)
        SyncFolder(folder);
    // 4. Complete: the journal goes first, then the old contents.
    journal.Remove();
    discard();
    result.ok = true;
    return result;
}

// Puts back what one journal's interrupted save had changed.
QStringList UndoJournal(const QString& journalPath, int fd)
{
    QFile f;
    QStringList restored;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return restored;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // A journal cut short was written before anything changed.
    const bool whole = lines.size() >= 2 && lines.first() == QLatin1String(JOURNAL_HEADER) && lines.contains(QStringLiteral("end"));
    for (qsizetype i = lines.size(); whole && i-- > 1;) {
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        if (f.size() == 4 && f[0] == QLatin1String("inplace")) {
            const QString target = Unfield(f[1]), backup = Unfield(f[2]);
            QByteArray old, now;
            std::string error;
            if (!CRegularFile::ReadAll(backup, old, error))
                continue;
            CRegularFile::ReadAll(target, now, error);
            const int out = ::open(Enc(target).constData(), O_WRONLY | O_CLOEXEC);
            int err = 0;
            if (now != old && out >= 0 && WriteAllAt(out, old, err))
                restored << target;
            if (out >= 0)
                ::close(out);
            ::unlink(Enc(backup).constData());
        } else if (f.size() == 5 && f[0] == QLatin1String("replace")) {
            const QString target = Unfield(f[1]), temp = Unfield(f[2]), backup = Unfield(f[3]);
            const bool existed = f[4] == QLatin1String("1");
            const QByteArray t = Enc(target);
            if (QFileInfo::exists(temp)) {
                // Not renamed yet: the target is still the old file.
                ::unlink(Enc(temp).constData());
                if (backup != QLatin1String("-"))
                    ::unlink(Enc(backup).constData());
            } else if (existed && backup != QLatin1String("-") && QFileInfo::exists(backup)) {
                if (::rename(Enc(backup).constData(), t.constData()) == 0)
                    restored << target;
            } else if (!existed && ::unlink(t.constData()) == 0) {
                restored << target;
            }
            SyncFolder(QFileInfo(target).absolutePath());
        }
    }
    ::unlink(Enc(journalPath).constData());
    SyncFolder(RecoveryFolder());
    return restored;
}
}

QString RecoveryFolder() { return ProgramFolder() + QStringLiteral("Recovery"); }

QString LibraryScratchFolder()
{
    const QString folder = RecoveryFolder() + QStringLiteral("/scratch");
    return QDir().mkpath(folder) && ::access(Enc(folder).constData(), W_OK | X_OK) == 0 ? folder : QString();
}

void RemoveSaveLeftovers(const QString& path)
{
    const QFileInfo info(path);
    RemoveLeftovers(info.absolutePath(), info.fileName());
}

QStringList RecoverInterruptedSaves()
{
    QStringList restored;
    const QDir dir(RecoveryFolder());
    if (!dir.exists())
        return restored;
    for (const QString& name : dir.entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        const int fd = ::open(Enc(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A save in progress holds its journal.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            restored << UndoJournal(path, fd);
        ::close(fd);
    }
    // The libraries' files are unlinked as soon as they are made: what is
    // left there, a killed program left.
    const QDir libraries(RecoveryFolder() + QStringLiteral("/scratch"));
    for (const QString& name : libraries.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(libraries.filePath(name));
    // Old contents and scratch files no journal names any more.
    for (const QString& name : dir.entryList({QStringLiteral("*.old"), QStringLiteral("scratch-*")}, QDir::Files)) {
        if (Abandoned(dir.filePath(name)))
            QFile::remove(dir.filePath(name));
    }
    return restored;
}

QString WriteErrorText(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("disk full (no space left on the device)");
    case EFBIG: return QStringLiteral("file too large for the disk or the size limit");
    case EROFS: return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case EIO: return QStringLiteral("input/output error on the disk");
    case ENOENT: return QStringLiteral("the folder does not exist");
    case ENOTDIR: return QStringLiteral("a folder in the path is not a folder");
    case ENAMETOOLONG: return QStringLiteral("file name too long");
    case 0: return QStringLiteral("write failed");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

CheckedSetResult SaveFilesChecked(const std::vector<CheckedFile>& files)
{
    std::vector<QString> paths;
    std::vector<const CheckedWriter*> streams;
    std::vector<const CheckedNamedWriter*> named;
    for (const CheckedFile& f : files) {
        paths.push_back(f.path);
        streams.push_back(&f.write);
        named.push_back(nullptr);
    }
    return SaveAll(paths, streams, named);
}

bool SaveFileChecked(const QString& path, const QByteArray& bytes, QString* error)
{
    return SaveFileChecked(
        path, [&bytes](QIODevice& out, QString&) { return out.write(bytes) == bytes.size(); }, error);
}

bool SaveFileChecked(const QString& path, const CheckedWriter& write, QString* error)
{
    const CheckedSetResult r = SaveAll({path}, {&write}, {nullptr});
    return r.ok || Fail(error, r.why);
}

bool SaveFileCheckedByName(const QString& path, const CheckedNamedWriter& write, QString* error)
{
    const CheckedSetResult r = SaveAll({path}, {nullptr}, {&write});
    return r.ok || Fail(error, r.why);
}

bool SaveNewFileChecked(const std::function<QString(int)>& nameFor, const CheckedNamedWriter& write, QString* pathOut,
                        QString* error)
{
    Prepared p;
    QString why;
    if (!Resolve(nameFor(0), p.t, why))
        return Fail(error, why);
    p.t.exists = false;
    p.t.inPlace = false;
    if (!PrepareReplacing(p, nullptr, &write, why))
        return Fail(error, why);
    const QByteArray temp = Enc(p.temp);
    for (int n = 0; n < 10000; ++n) {
        const QString candidate = QDir(p.t.folder).filePath(QFileInfo(nameFor(n)).fileName());
        const QByteArray c = Enc(candidate);
        int rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, c.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A disk without the no-replace rename: a link fails as well on a taken name.
            rc = ::link(temp.constData(), c.constData());
            if (rc == 0)
                ::unlink(temp.constData());
        }
        if (rc == 0) {
            SyncFolder(p.t.folder);
            if (pathOut)
                *pathOut = candidate;
            return true;
        }
        if (errno != EEXIST) {
            const int err = errno;
            ::unlink(temp.constData());
            return Fail(error, WriteErrorText(err));
        }
    }
    ::unlink(temp.constData());
    return Fail(error, QStringLiteral("no free file name"));
}

namespace {
// The INI text itself is Qt's own: the map goes through an IniFormat file in
// the temporary folder, read back whole before it counts.
bool ReadIni(QIODevice& device, QSettings::SettingsMap& map)
{
    QTemporaryFile temp;
    if (!temp.open() || temp.write(device.readAll()) < 0 || !temp.flush())
        return false;
    temp.close();
    QSettings ini(temp.fileName(), QSettings::IniFormat);
    for (const QString& key : ini.allKeys())
        map.insert(key, ini.value(key));
    return ini.status() == QSettings::NoError;
}

bool WriteIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    QTemporaryFile temp;
    if (!temp.open())
        return false;
    temp.close();
    {
        QSettings ini(temp.fileName(), QSettings::IniFormat);
        for (auto it = map.begin(); it != map.end(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QFile text(temp.fileName());
    if (!text.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = text.readAll();
    // Read back whole (a full temporary folder leaves a cut text), from a
    // file of another name: QSettings keeps what it wrote in a cache by name.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    copy.close();
    QSettings check(copy.fileName(), QSettings::IniFormat);
    if (check.status() != QSettings::NoError || check.allKeys().size() != map.size())
        return false;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (check.value(it.key()) != it.value())
            return false;
    if (device.write(bytes) != bytes.size())
        return false;
    // QSettings commits what it is given: make sure it is on the disk first.
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (!file)
        return true;
    return file->flush() && file->error() == QFileDevice::NoError && ::fsync(file->handle()) == 0;
}
}

QSettings::Format CheckedIniFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), ReadIni, WriteIni);
    return format;
}
