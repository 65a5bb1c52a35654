// SIGKILL at random moments of every writer over a good file: afterwards the
// file is the old version or the new one, whole, and what the killed save
// left beside it goes at the next save. A file written in place is put back
// at the next start (RecoverInterruptedSaves) when a kill cut it.
//
// The suite runs a few kills per writer with fixed seeds; QLX_KILL_RUNS and
// QLX_KILL_SEED make the long form (README) and print its table.
#include "files/KillWriters.h"

#include "common/TestHome.h"
#include "platform/CheckedSave.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include "OtherUser.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr uid_t NOBODY = 65534;

struct Tally {
    int kills = 0, oldWhole = 0, newWhole = 0, torn = 0, leftovers = 0, putBack = 0;
};

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// The versions the child has reported saved, the last one last.
int LastReported(QProcess& child, QByteArray& pending, int last)
{
    pending += child.readAllStandardOutput();
    for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
        last = pending.left(nl).toInt();
    return last;
}

class KillTest : public ::testing::TestWithParam<KillWriter> {};
}

TEST_P(KillTest, OldOrNewWholeAfterAKill)
{
    const KillWriter& w = GetParam();
    const int runs = EnvInt("QLX_KILL_RUNS", 6);
    std::mt19937 random(static_cast<uint32_t>(EnvInt("QLX_KILL_SEED", 1)) * 7919u + static_cast<uint32_t>(std::strlen(w.name)));
    if (w.lockedFolder && ::geteuid() != 0)
        GTEST_SKIP() << "writing in place is tested as root (the child becomes another user)";
    if (w.lockedFolder && !OthersCanRun(QStringLiteral(QLX_KILL_WRITER)))
        GTEST_SKIP() << "the build folder is private: the child, as another user, cannot start " QLX_KILL_WRITER;
    Tally tally;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir root;
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        const QString home = root.filePath(QStringLiteral("home"));
        const QString folder = root.filePath(QStringLiteral("target"));
        QDir().mkpath(home);
        QDir().mkpath(folder);
        const QString besides = w.history ? home + QStringLiteral("/Thumbnail") : folder;
        const QString path = besides + QLatin1Char('/') + QLatin1String(w.file);
        if (w.lockedFolder) {
            // The good file, the child's own; the folder the child may not add to.
            ASSERT_TRUE(w.write(path, 0));
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), NOBODY, NOBODY), 0);
            ASSERT_EQ(::chown(QFile::encodeName(home).constData(), NOBODY, NOBODY), 0);
        }

        QProcess child;
        QStringList env = QProcess::systemEnvironment();
        env << QStringLiteral("QLX_HOME=") + home;
        child.setEnvironment(env);
        if (w.lockedFolder)
            child.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
                    ::_exit(100);
            });
        child.start(QStringLiteral(QLX_KILL_WRITER), {QString::fromLatin1(w.name), path});
        ASSERT_TRUE(child.waitForStarted()) << child.errorString().toStdString();

        // Killed while saving some version after the good one.
        const int after = std::uniform_int_distribution<int>(0, 3)(random);
        QByteArray pending;
        int last = -1;
        while ((last = LastReported(child, pending, last)) < after && child.state() == QProcess::Running)
            child.waitForReadyRead(1000);
        ASSERT_GE(last, after) << w.name << ": " << child.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 15000)(random)));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        last = LastReported(child, pending, last);

        // The next start puts back what a write in place left cut.
        const QByteArray oldHome = qgetenv("QLX_HOME");
        qputenv("QLX_HOME", QFile::encodeName(home));
        QStringList journals = QDir(home + QStringLiteral("/Recovery")).entryList(QDir::Files);
        for (QString& j : journals)
            j += QLatin1Char('\n') + QString::fromUtf8(Bytes(home + QStringLiteral("/Recovery/") + j));
        const QStringList before = QDir(besides).entryList(QDir::Files | QDir::Hidden);
        if (!RecoverInterruptedSaves().isEmpty())
            ++tally.putBack;
        const int found = w.version(path);
        ++tally.kills;
        if (found == w.Seen(last))
            ++tally.oldWhole;
        else if (found == w.Seen(last + 1))
            ++tally.newWhole;
        else
            ++tally.torn;
        EXPECT_TRUE(found == w.Seen(last) || found == w.Seen(last + 1))
            << w.name << ", run " << run << ": version " << found << " after " << last << " was reported saved\n"
            << "\nbefore recovery: " << before.join(' ').toStdString() << "\nrecovery: " << journals.join(' ').toStdString();

        // The next save of that file leaves nothing of the killed one beside it.
        ASSERT_TRUE(w.write(path, last + 2)) << w.name;
        qputenv("QLX_HOME", oldHome);
        QStringList beside = QDir(besides).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        beside.removeAll(QLatin1String(w.file));
        beside.removeAll(QFileInfo(path).completeBaseName() + QStringLiteral(".bmp"));
        if (w.history)
            beside = beside.filter(QRegularExpression(QStringLiteral("^(?!LogImg\\d\\d\\.(bmp|qlx)$)")));
        if (!beside.isEmpty())
            ++tally.leftovers;
        EXPECT_TRUE(beside.isEmpty()) << w.name << ": " << beside.join(QLatin1Char(' ')).toStdString();
    }
    std::printf("| %-14s | %5d | %9d | %9d | %4d | %9d | %8d |\n", w.name, tally.kills, tally.oldWhole, tally.newWhole,
                tally.torn, tally.leftovers, tally.putBack);
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, KillTest, ::testing::ValuesIn(KillWriters()),
                         [](const ::testing::TestParamInfo<KillWriter>& info) {
                             QString n = QString::fromLatin1(info.param.name);
                             n.remove(QLatin1Char(' '));
                             return n.toStdString();
                         });
