// A folder the user may not write, holding files the user may: saving over
// such a file writes it in place, a new file there is refused, and a failure
// while writing in place puts the old content back.
#include "files/FileWriters.h"
#include "files/SmallDisk.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr uid_t NOBODY = 65534;

// Runs fn as a user who owns the files but may not create any in the folder:
// as root in a child that becomes an unprivileged user, otherwise in this
// process with the folder made read-only. Returns fn's result, or -1.
int RunLocked(const QString& folder, const QStringList& files, const std::function<int()>& fn)
{
    const QByteArray dir = QFile::encodeName(folder);
    if (::geteuid() != 0) {
        ::chmod(dir.constData(), 0555);
        const int rc = fn();
        ::chmod(dir.constData(), 0755);
        return rc;
    }
    for (const QString& f : files)
        if (::chown(QFile::encodeName(f).constData(), NOBODY, NOBODY) != 0)
            return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(100);
        if (::access(dir.constData(), W_OK) == 0)
            ::_exit(101);  // the folder must refuse us
        ::_exit(fn());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A folder everybody may enter, writable only by its owner.
struct LockedFolder {
    QTemporaryDir root;
    QString folder;
    LockedFolder()
    {
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        folder = root.path() + QStringLiteral("/shared");
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    QString Path(const char* name) const { return folder + QLatin1Char('/') + QString::fromLatin1(name); }
    QStringList Files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }
};

class UnwritableFolder : public ::testing::TestWithParam<Writer> {};
}

TEST_P(UnwritableFolder, OverwritesAWritableFileInPlaceAndRefusesNewFiles)
{
    const Writer& w = GetParam();
    if (!w.inPlace)
        GTEST_SKIP() << w.name << " always writes a new file beside the target";
    LockedFolder place;
    const QString path = place.Path(w.file);
    QString error;
    ASSERT_TRUE(w.write(path, 0, error)) << error.toStdString();
    const QByteArray old = Bytes(path);
    const QString fresh = place.Path("new-file");
    const QString expected = WriteErrorText(EACCES);

    const int rc = RunLocked(place.folder, {path}, [&] {
        QString why;
        if (!w.write(path, 1, why)) {
            std::fprintf(stderr, "%s over its file: %s\n", w.name, qUtf8Printable(why));
            return 1;
        }
        const QString other = fresh + QLatin1Char('.') + QFileInfo(path).suffix();
        if (w.write(other, 0, why))
            return 2;
        std::fprintf(stderr, "%s, new file: %s\n", w.name, qUtf8Printable(why));
        return why.contains(expected) ? 0 : 3;
    });
    ASSERT_NE(rc, 100) << "cannot become an unprivileged user";
    ASSERT_NE(rc, 101) << "the folder is writable for the unprivileged user";
    EXPECT_EQ(rc, 0) << w.name << ": 1 = overwrite failed, 2 = a new file was created, 3 = not told '"
                     << expected.toStdString() << "'";
    const QByteArray now = Bytes(path);
    EXPECT_NE(now, old) << w.name;
    EXPECT_GT(now.size(), old.size()) << w.name;
    EXPECT_EQ(place.Files(), QStringList{QFileInfo(path).fileName()}) << w.name;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, UnwritableFolder, ::testing::ValuesIn(WRITERS),
                         WriterTestName);

// Written in place there is no temporary to fall back on: when the disk fills
// up half way, the old content is written back.
TEST(UnwritableFolderFullDisk, PutsTheOldContentBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small disk and to become another user";
    CSmallDisk disk;
    if (!disk.IsTmpfs())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString above = QFileInfo(disk.Path(QStringLiteral("x"))).absoluteDir().absolutePath() + QStringLiteral("/..");
    ::chmod(QFile::encodeName(above).constData(), 0755);
    QTemporaryDir scratch;
    int tried = 0;
    for (const Writer& w : WRITERS) {
        if (!w.inPlace || !w.putsBackOldContent)
            continue;
        const QString path = disk.Path(QString::fromLatin1(w.file));
        QString error;
        // Truncating the old file frees its pages; the new content must not fit in them.
        const QString sample = scratch.filePath(QString::fromLatin1(w.file));
        ASSERT_TRUE(w.write(sample, 1, error)) << w.name << ": " << error.toStdString();
        if (QFileInfo(sample).size() <= 8192)
            continue;
        ++tried;
        ASSERT_TRUE(w.write(path, 0, error)) << w.name << ": " << error.toStdString();
        const QByteArray old = Bytes(path);
        disk.Fill();
        const QString expected = disk.ExpectedError();
        const int rc = RunLocked(disk.Path(QString()), {path}, [&] {
            QString why;
            if (w.write(path, 1, why))
                return 2;
            std::fprintf(stderr, "%s: %s\n", w.name, qUtf8Printable(why));
            return why.contains(expected) ? 0 : 1;
        });
        EXPECT_EQ(rc, 0) << w.name << ": 2 = success reported, 1 = not told '" << expected.toStdString() << "'";
        EXPECT_EQ(Bytes(path), old) << w.name;
        QFile::remove(path);
        QFile::remove(disk.Path(QStringLiteral(".filler")));
        QFile::remove(disk.Path(QStringLiteral(".filler2")));
    }
    EXPECT_GT(tried, 0) << "no writer makes a file larger than the space freed";
}
