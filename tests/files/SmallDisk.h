#pragma once
// A folder on a disk that fills up: a 64 KB tmpfs where this process may
// mount one, otherwise the same folder on the normal disk with a small
// file-size limit for the writes under test (run in a child process).
#include "platform/CheckedSave.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class CSmallDisk {
public:
    static constexpr rlim_t LIMIT_BYTES = 1024;

    CSmallDisk()
    {
        dir = root.path() + QStringLiteral("/disk");
        QDir().mkpath(dir);
        // QLX_TEST_NO_TMPFS=1 tries the size-limit form where a mount would work.
        mounted = !qEnvironmentVariableIsSet("QLX_TEST_NO_TMPFS") &&
                  ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~CSmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
    }
    CSmallDisk(const CSmallDisk&) = delete;
    CSmallDisk& operator=(const CSmallDisk&) = delete;

    QString Path(const QString& name) const { return dir + QLatin1Char('/') + name; }
    // The words a writer must use for the failure this disk gives.
    QString ExpectedError() const { return WriteErrorText(mounted ? ENOSPC : EFBIG); }
    bool IsTmpfs() const { return mounted; }

    // Takes every free byte of the tmpfs (nothing to do under the limit).
    void Fill()
    {
        if (!mounted)
            return;
        QFile f(Path(QStringLiteral(".filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(512, 'x');
        while (f.write(block) == block.size()) {
        }
        f.close();
        // A few bytes may still fit into the last page.
        QFile g(Path(QStringLiteral(".filler2")));
        if (g.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            while (g.write("x", 1) == 1) {
            }
    }

    // Gives back about bytes of the space Fill took.
    void Free(qint64 bytes)
    {
        if (!mounted)
            return;
        QFile::remove(Path(QStringLiteral(".filler2")));
        QFile f(Path(QStringLiteral(".filler")));
        f.resize(std::max<qint64>(0, f.size() - bytes));
    }

    // Runs fn with the disk full: in this process on the tmpfs, in a child with
    // the file-size limit otherwise. Returns fn's result, or -1 when the child died.
    int Run(const std::function<int()>& fn)
    {
        if (mounted)
            return fn();
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{LIMIT_BYTES, LIMIT_BYTES};
            ::setrlimit(RLIMIT_FSIZE, &small);
            ::_exit(fn());
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    // The same for a program: its arguments prefixed so that it runs under the limit.
    QStringList Command(const QString& program, const QStringList& args) const
    {
        if (mounted)
            return QStringList{program} + args;
        QString line = QStringLiteral("trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"");
        return QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), line, program} + args;
    }

    // Files in the folder other than the filler.
    QStringList Files() const
    {
        QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".filler"));
        names.removeAll(QStringLiteral(".filler2"));
        return names;
    }

private:
    QTemporaryDir root;
    QString dir;
    bool mounted = false;
};
