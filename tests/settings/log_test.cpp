/*
 * Checks that Log always feeds the debug sink but writes to the daily file only for levels
 * switched on in fileEnabled. Each fixture test logs through its own CLog, whose sink collects
 * lines in a global list, then compares that list or the decoded file with the calls made. The
 * last test looks at the shared instance instead.
 */
#include "common/TestHome.h"
#include "settings/CLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {
QList<QByteArray> g_lines;
void Capture(const QByteArray& line) { g_lines.append(line); }

QString DecodeUtf16Le(const QByteArray& b)
{
    // Halving the byte count gives the number of 16-bit units; the cast relies on a little-endian
    // host.
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

struct LogFixture : ::testing::Test {
    // Declared before log, so the fresh home is set up before CLog is constructed.
    QString home = FreshTestHome();
    CLog log;
    void SetUp() override
    {
        // The list is global and outlives each fixture, so lines from an earlier test would spoil
        // the counts.
        g_lines.clear();
        log.debugSink = Capture;
    }
    QString TodayFile() const
    {
        return home + "Log/" + QDate::currentDate().toString("yyyy-MM-dd") + ".txt";
    }
};
}

TEST_F(LogFixture, AllSwitchesOffWritesOneDebuggerLineAndTouchesNoFile)
{
    Log(log, LOG_INFO, "Grab Thread Run %d", 7);
    ASSERT_EQ(g_lines.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\tGrab Thread Run 7\\n$")
                    .match(QString::fromUtf8(g_lines[0]))
                    .hasMatch())
        << g_lines[0].toStdString();
    EXPECT_FALSE(QDir(home + "Log").exists());
}

TEST_F(LogFixture, SwitchedLevelAppendsUtf16LinesToTheDailyFile)
{
    log.fileEnabled[LOG_INFO] = true;
    Log(log, LOG_INFO, "first");
    Log(log, LOG_INFO, "二行目\nsecond part");
    Log(log, LOG_DEBUG, "not in the file");
    // Level 9 has no switch, yet the line must still reach the sink.
    Log(log, 9, "outside the levels");
    QFile f(TodayFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << TodayFile().toStdString();
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 2);
    EXPECT_NE(bytes.left(2), QByteArray("\xFF\xFE"));  // no byte-order mark
    const QString text = DecodeUtf16Le(bytes);
    // Records end in CRLF, so the bare \n inside the second message doesn't split it.
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\tInfo\\tfirst$").match(lines[0]).hasMatch());
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("\tInfo\t二行目\nsecond part")));
    // All four calls reach the sink, though only two reach the file.
    EXPECT_EQ(g_lines.size(), 4);
}

TEST_F(LogFixture, ConcurrentCallsNeverInterleave)
{
    log.fileEnabled[LOG_WARNING] = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                Log(log, LOG_WARNING, "thread %d line %d end", t, i);
        });
    for (auto& th : threads)
        th.join();
    QFile f(TodayFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = DecodeUtf16Le(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // 4 threads times 50 calls; a torn or merged record would break this count or the pattern
    // below.
    ASSERT_EQ(lines.size(), 200);
    for (const QString& l : lines)
        EXPECT_TRUE(QRegularExpression("\\tWarning\\tthread \\d line \\d+ end$").match(l).hasMatch()) << l.toStdString();
}

TEST(LogInstance, IsOneObject)
{
    EXPECT_EQ(&LogInstance(), &LogInstance());
    for (bool on : LogInstance().fileEnabled)
        EXPECT_FALSE(on);
}
