// A save in place cut short by a kill: the next start of the program puts
// the old content back and tells the operator which file it was.
#include "app/WiredFrameFixture.h"
#include "files/KillWriters.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <grp.h>
#include "OtherUser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t NOBODY = 65534;

class FrameRecovery : public WiredFrameTest {};

bool JournalIn(const QString& home)
{
    return !QDir(home + QStringLiteral("/Recovery")).entryList({QStringLiteral("*.journal")}, QDir::Files).isEmpty();
}
}

TEST_F(FrameRecovery, TheNextStartPutsBackAnInterruptedSaveAndSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the saving child becomes a user who may not add files to the folder";
    if (!OthersCanRun(QStringLiteral(QLX_KILL_WRITER)))
        GTEST_SKIP() << "the build folder is private: the child, as another user, cannot start " QLX_KILL_WRITER;
    const KillWriter* writer = nullptr;
    const std::vector<KillWriter> writers = KillWriters();
    for (const KillWriter& w : writers)
        if (QLatin1String(w.name) == QLatin1String("in place BMP"))
            writer = &w;
    ASSERT_NE(writer, nullptr);

    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString home = root.filePath(QStringLiteral("home")), folder = root.filePath(QStringLiteral("shared"));
    const QString path = folder + QStringLiteral("/a.bmp");
    // Kill the child while it writes the file in place: its journal is
    // there and the file is no longer the old one. Kills that land before
    // or after that do not count, so try again.
    bool caught = false;
    QByteArray old;
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
        QDir(home).removeRecursively();
        QDir(folder).removeRecursively();
        QDir().mkpath(home);
        QDir().mkpath(folder);
        ASSERT_TRUE(writer->write(path, 0));
        old = Bytes(path);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), NOBODY, NOBODY), 0);
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), NOBODY, NOBODY), 0);
        QProcess child;
        QStringList env = QProcess::systemEnvironment();
        env << QStringLiteral("QLX_HOME=") + home;
        child.setEnvironment(env);
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
                ::_exit(100);
        });
        child.start(QStringLiteral(QLX_KILL_WRITER), {QString::fromLatin1(writer->name), path});
        ASSERT_TRUE(child.waitForStarted());
        // Past version 0 (the same bytes as the good file), into version 1.
        while (child.bytesAvailable() == 0 && child.state() == QProcess::Running)
            child.waitForReadyRead(1000);
        // Killed as soon as the file grows (the large version is being written in place).
        while (QFileInfo(path).size() == old.size() && child.state() == QProcess::Running) {
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        // Still in the save of version 1 (not reported done), the file changed.
        const QByteArray reported = child.readAllStandardOutput();
        caught = JournalIn(home) && reported.count('\n') <= 1 && Bytes(path) != old;
    }
    ASSERT_TRUE(caught) << "no kill landed during a save";

    qputenv("QLX_HOME", QFile::encodeName(home));
    CreateFrame();
    QApplication::processEvents();
    ASSERT_EQ(prompter->messages.size(), 1);
    const QString told = prompter->messages[0].text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("前回、ファイルの保存中にプログラムが終了しました。"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(path))) << told.toStdString();
    EXPECT_EQ(Bytes(path), old);
    EXPECT_FALSE(JournalIn(home));
    EXPECT_TRUE(QDir(home + QStringLiteral("/Recovery")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
