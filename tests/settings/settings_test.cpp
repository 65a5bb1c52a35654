/*
 * Checks the ini reader and writer and the settings record through real files, comparing the
 * values returned and, for writes, the bytes left on disk. A test that needs a folder makes a Home
 * first, then the object under test, whose folder must already point there. From there it writes
 * raw bytes, loads or reads, changes something, saves and looks at the file again. The environment
 * is shared by the whole process, so a test that redirects the home must put a usable one back.
 * The last test covers paths that could block a reader or feed it without end.
 */
#include "common/TestHome.h"
#include "settings/CIniFileCtrl.h"
#include "settings/CSystemProperty.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Returns the path it was given, so a test can create a file and point ini.path at it in one
// expression. The file is closed when f goes out of scope, so the code under test finds the full
// content on disk.
QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // EXPECT and not ASSERT, since ASSERT needs a function that returns void. Truncating matters
    // where a loop writes the same file again: a shorter content must not keep the tail of a
    // longer one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// A file that cannot be opened gives an empty array, so the comparison in the test fails with a
// readable difference. Without the Text flag "\r\n" arrives unchanged, which the line ending
// checks depend on.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A settings record whose program folder is a fresh temporary folder.
struct Home {
    // Runs when a Home is constructed, so declaring one is enough to set up the test.
    QString folder = FreshTestHome();
    // Joined without a separator: the folder has to end with a slash.
    QString ini() const { return folder + "QLXMeasure.ini"; }
};
}

TEST(IniFile, ProgramFolderFollowsQlxHome)
{
    // Must come before the CIniFileCtrl, whose folder is expected to match as soon as it is
    // constructed.
    Home h;
    CIniFileCtrl ini;
    EXPECT_EQ(ini.folder, h.folder);
    EXPECT_EQ(ini.path, QStringLiteral("Default.ini"));
}

TEST(IniFile, ReadsWithThePlatformSemantics)
{
    Home h;
    CIniFileCtrl ini;
    // Built with traps around [system]: a Width in an earlier section (99), a duplicate further
    // down (7), and a key that exists in a later section alone. A reader that ignored section
    // borders would return 99 for Width and 1 for OnlyLater.
    ini.path = WriteFile(h.folder + "a.ini",
                         "; comment\r\n"
                         "[Other]\r\nWidth=99\r\n"
                         "[system]\r\n"
                         "  width = 42 \r\n"
                         "Width=7\r\n"
                         "Neg=-15\r\n"
                         "Tail=12abc\r\n"
                         "Word=abc\r\n"
                         "Empty=\r\n"
                         "noequals line\r\n"
                         "Quoted=\"hello\"\r\n"
                         "Mag=0.5x\r\n"
                         "Colour=16776960\r\n"
                         "[Later]\r\nOnlyLater=1\r\n");
    // The default of 77 appears nowhere in the file, so a fallback can be told from a value read.
    // A key that is present but holds no number gives 0, not the default: Word and Empty give 0,
    // Missing gives 77. Digits before other text count, so "12abc" gives 12.
    struct Case { const char* key; int expected; } ints[] = {
        {"WIDTH", 42},  // case-insensitive, spaces trimmed, first duplicate wins
        {"Neg", -15}, {"Tail", 12}, {"Word", 0}, {"Empty", 0}, {"Missing", 77}, {"OnlyLater", 77}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInt(c.key, 77), c.expected) << c.key;
    EXPECT_EQ(ini.ReadString("quoted", "d"), QStringLiteral("hello"));
    // An empty value is still a value: the default is for missing keys.
    EXPECT_EQ(ini.ReadString("Empty", "d"), QString());
    EXPECT_EQ(ini.ReadString("Missing", "d"), QStringLiteral("d"));
    // Fractions follow the same rule as integers: the leading number is taken from "0.5x", and
    // text without a number gives 0.0 rather than the default of 3.0.
    EXPECT_DOUBLE_EQ(ini.ReadDouble("Mag", 3.0), 0.5);
    EXPECT_DOUBLE_EQ(ini.ReadDouble("Word", 3.0), 0.0);
    EXPECT_DOUBLE_EQ(ini.ReadDouble("Missing", 3.25), 3.25);
    EXPECT_EQ(ini.ReadULong("Colour", 1), 16776960);
    EXPECT_EQ(ini.ReadULong("Missing", 255), 255);
}

TEST(IniFile, MissingFileGivesDefaultsAndWritingCreatesIt)
{
    Home h;
    CIniFileCtrl ini;
    ini.path = h.folder + "new.ini";
    EXPECT_EQ(ini.ReadInt("A", 5), 5);
    ini.WriteInt("A", 6);
    EXPECT_TRUE(QFile::exists(ini.path));
    // A file made from nothing gets the section header and plain "\n" endings.
    EXPECT_EQ(ReadFile(ini.path), QByteArray("[SYSTEM]\nA=6\n"));
    // The same object reads its own write back, with the key in the other case, so a miss
    // remembered from the first read would fail here.
    EXPECT_EQ(ini.ReadInt("a", 5), 6);
}

TEST(IniFile, WritingKeepsEveryOtherLine)
{
    Home h;
    CIniFileCtrl ini;
    ini.path = WriteFile(h.folder + "b.ini",
                         "[Foreign]\r\nKeep=me\r\n; note\r\n\r\n[SYSTEM]\r\nA=1\r\nB=2\r\n\r\n[Tail]\r\nZ=9\r\n");
    ini.WriteInt("b", 20);        // replaces in place, whatever the case
    ini.WriteString("C", "new");  // appended to the section, before its blank line
    // The added line takes over the file's "\r\n" ending, and the replaced line carries the key as
    // the caller spelled it: "B=2" becomes "b=20".
    EXPECT_EQ(ReadFile(ini.path),
              QByteArray("[Foreign]\r\nKeep=me\r\n; note\r\n\r\n[SYSTEM]\r\nA=1\r\nb=20\r\nC=new\r\n\r\n"
                         "[Tail]\r\nZ=9\r\n"));
}

TEST(IniFile, WritingAddsTheSectionAfterForeignOnes)
{
    Home h;
    CIniFileCtrl ini;
    ini.path = WriteFile(h.folder + "c.ini", "[Foreign]\nKeep=me\n");
    ini.WriteULong("Colour", 255);
    // A blank line separates the new section from the foreign one, and the endings stay "\n" as in
    // the input.
    EXPECT_EQ(ReadFile(ini.path), QByteArray("[Foreign]\nKeep=me\n\n[SYSTEM]\nColour=255\n"));
}

TEST(SystemProperty, NoFileLeavesDefaultsAndSaveWritesEveryKeyButGrabMode)
{
    Home h;
    CSystemProperty sp;
    sp.Load("QLXMeasure.ini");
    EXPECT_EQ(sp.GrabMode, 1);
    EXPECT_EQ(sp.MeasureColor, 16776960u);
    EXPECT_EQ(sp.CounterColor, 255u);
    EXPECT_EQ(sp.DataAccuracy, 1);
    EXPECT_EQ(sp.MeasureLinewidth, 1);
    EXPECT_EQ(sp.ScaleCnt, 0);
    EXPECT_EQ(sp.UnitName[0], QString::fromUtf8("μm"));
    // Loading must not create the file; the save below is the first thing to do so.
    EXPECT_FALSE(QFile::exists(h.ini()));
    sp.Save("QLXMeasure.ini");
    // Spelled out in full because the order of the keys is part of the check. With ScaleCnt at 0
    // no record keys appear, and GrabMode is absent although the record holds 1.
    QByteArray expected = "[SYSTEM]\nMeasureColor=16776960\n";
    for (int n = 0; n < 16; ++n)
        expected += "CustomizeColor" + QByteArray::number(n) + "=0\n";
    expected += "ScaleCnt=0\nMeasureLinewidth=1\nScaleActive=0\nDataAccuracy=1\nCounterColor=255\nResultSummary=1\n";
    EXPECT_EQ(ReadFile(h.ini()), expected);
}

TEST(SystemProperty, LoadRepairsAndReadsOnlyTheRecordsInUse)
{
    Home h;
    // Writes six records while ScaleCnt says three. For n = 1 the loop gives unit 1, factor 0.15,
    // name "obj" and interval 21; record 2 gets an empty name.
    QByteArray body = "[SYSTEM]\nGrabMode=1001\nMeasureColor=16776960\nScaleCnt=3\n";
    for (int n = 0; n < 6; ++n)
        body += QString::asprintf("ScaleUnit%d=%d\nScaleMag%d=0.%d5\nScaleName%d=%s\nScaleInterval%d=%d\n", n, n % 3,
                                  n, n, n, n == 2 ? "" : "obj", n, 20 + n)
                    .toUtf8();
    // ScaleActive falls back to 0 when it is negative, too large or names a record without a name.
    // DataAccuracy keeps 0 and 4, while 7 and -1 turn into 1.
    struct Case { QByteArray extra; int active; int accuracy; } cases[] = {
        {"ScaleActive=1\nDataAccuracy=0\n", 1, 0},
        {"ScaleActive=2\nDataAccuracy=4\n", 0, 4},   // record 2 has no name
        {"ScaleActive=30\nDataAccuracy=7\n", 0, 1},
        {"ScaleActive=-1\nDataAccuracy=-1\n", 0, 1},
    };
    for (const auto& c : cases) {
        WriteFile(h.ini(), body + c.extra);
        CSystemProperty sp;
        sp.Load("QLXMeasure.ini");
        EXPECT_EQ(sp.GrabMode, 1001);
        // 16776960 is 0xFFFF00 and red is the lowest byte, so red is 0 while green and blue are
        // 255.
        EXPECT_EQ(RgbRed(sp.MeasureColor), 0);
        EXPECT_EQ(RgbGreen(sp.MeasureColor), 255);
        EXPECT_EQ(RgbBlue(sp.MeasureColor), 255);
        EXPECT_EQ(sp.ScaleCnt, 3);
        EXPECT_DOUBLE_EQ(sp.scales[1].factor, 0.15);
        EXPECT_EQ(sp.scales[1].unit, 1);
        EXPECT_EQ(sp.scales[1].interval, 21);
        EXPECT_EQ(sp.scales[0].name, QStringLiteral("obj"));
        // Records 3 to 5 are in the file but not in use: defaults stay.
        EXPECT_DOUBLE_EQ(sp.scales[3].factor, 1.0);
        EXPECT_EQ(sp.scales[4].interval, 10);
        EXPECT_TRUE(sp.scales[5].name.isEmpty());
        EXPECT_EQ(sp.ScaleActive, c.active) << c.extra.toStdString();
        EXPECT_EQ(sp.DataAccuracy, c.accuracy) << c.extra.toStdString();
    }
}

TEST(SystemProperty, FactorsSaveWithSixDecimalsAndJapaneseNamesRoundTrip)
{
    Home h;
    WriteFile(h.ini(), "[SYSTEM]\nScaleCnt=1\nScaleMag0=0.0001234567\nScaleName0=x\n");
    CSystemProperty sp;
    sp.Load("QLXMeasure.ini");
    // Set after the load, so the name read back at the end can have come from nowhere but the
    // save.
    sp.scales[0].name = QString::fromUtf8("対物レンズ×40 μｍ");
    sp.Save("QLXMeasure.ini");
    const QByteArray text = ReadFile(h.ini());
    EXPECT_TRUE(text.contains("ScaleMag0=0.000123\n")) << text.toStdString();
    CSystemProperty back;
    back.Load("QLXMeasure.ini");
    EXPECT_EQ(back.scales[0].name, QString::fromUtf8("対物レンズ×40 μｍ"));
    // The digits beyond the sixth decimal do not survive a save: 0.0001234567 comes back as
    // 0.000123.
    EXPECT_DOUBLE_EQ(back.scales[0].factor, 0.000123);
}

TEST(SystemProperty, ShrinkingTheTableLeavesOldRecordKeysUntouched)
{
    Home h;
    CSystemProperty sp;
    sp.ScaleCnt = 5;
    for (int n = 0; n < 5; ++n)
        sp.scales[n] = {n % 3, 0.5 * (n + 1), QString("s%1").arg(n), 10 + n};
    sp.Save("QLXMeasure.ini");
    sp.ScaleCnt = 2;
    sp.scales[0].name = "changed";
    // Changed in memory at an index beyond the new count of 2. The file must keep the "s3" of the
    // first save.
    sp.scales[3].name = "not written";
    sp.Save("QLXMeasure.ini");
    const QByteArray text = ReadFile(h.ini());
    EXPECT_TRUE(text.contains("ScaleCnt=2\n"));
    EXPECT_TRUE(text.contains("ScaleName0=changed\n"));
    EXPECT_TRUE(text.contains("ScaleName3=s3\n"));
    EXPECT_TRUE(text.contains("ScaleName4=s4\n"));
    EXPECT_FALSE(text.contains("not written"));
}

TEST(SystemProperty, DamagedFilesLoadWhatCanBeReadAndSaveStaysValid)
{
    Home h;
    QByteArray garbage;
    // 7919 is odd, so the low byte runs through all 256 values before it repeats, sixteen times
    // over. Zero bytes, line breaks and brackets are therefore among the garbage.
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) & 0xFF);
    const QByteArray files[] = {
        QByteArray(),
        garbage,
        "[SYSTEM]",
        "[SYSTEM]\nDataAccuracy\n=5\nMeasureLinewidth=3\nMeasureLinewidth=9\n[Mine]\nKeep=1\n",
        "MeasureLinewidth=4\n",  // no section header: not in SYSTEM
        "[SYSTEM]\nScaleCnt=99999\nScaleName29=last\n",
        "[SYSTEM]\nScaleCnt=-4\n",
    };
    for (const QByteArray& content : files) {
        WriteFile(h.ini(), content);
        CSystemProperty sp;
        sp.Load("QLXMeasure.ini");
        // Both ends of the count are tried: -4 must not stay negative and 99999 must not pass the
        // table's 30 records. Index 29 is the last one, which is why its name is checked for the
        // large count.
        EXPECT_GE(sp.ScaleCnt, 0);
        EXPECT_LE(sp.ScaleCnt, 30);
        sp.Save("QLXMeasure.ini");
        CSystemProperty back;
        back.Load("QLXMeasure.ini");
        // The default colour must come through a load, a save and a second load, whatever the
        // damaged input was.
        EXPECT_EQ(back.MeasureColor, 16776960u);
        EXPECT_EQ(back.MeasureLinewidth, sp.MeasureLinewidth);
        if (content.contains("[Mine]")) {
            EXPECT_EQ(sp.MeasureLinewidth, 3);
            EXPECT_TRUE(ReadFile(h.ini()).contains("[Mine]\nKeep=1\n"));
        }
        if (content.contains("99999")) {
            EXPECT_EQ(sp.scales[29].name, QStringLiteral("last"));
        }
    }
}

TEST(SystemProperty, SaveToAFolderThatCannotBeWrittenFailsSilently)
{
    // Set directly instead of through a Home, as the folder must not exist.
    qputenv("QLX_HOME", QByteArray("/nonexistent/qlx/home"));
    CSystemProperty sp;
    sp.Save("QLXMeasure.ini");
    EXPECT_FALSE(QFile::exists("/nonexistent/qlx/home/QLXMeasure.ini"));
    // Gives the tests that follow in this process a usable home again.
    FreshTestHome();
}

TEST(SystemProperty, CopyFromTakesTheRecordButKeepsPathAndUnitNames)
{
    CSystemProperty a, b;
    a.GrabMode = 2001;
    a.MeasureColor = 5;
    // The last element of each array is set (15 here, 29 below), so a copy that stopped early
    // would show.
    a.CustomizeColor[15] = 77;
    a.scales[29] = {2, 0.25, "far", 3};
    a.ScaleCnt = 30;
    a.ScaleActive = 29;
    a.MeasureLinewidth = 4;
    a.DataAccuracy = 3;
    a.CounterColor = 9;
    a.ResultSummary = 0;
    a.path = "/a";
    a.UnitName[0] = "x";
    b.path = "/b";
    b.CopyFrom(a);
    EXPECT_EQ(b.GrabMode, 2001);
    EXPECT_EQ(b.CustomizeColor[15], 77u);
    EXPECT_EQ(b.scales[29].name, QStringLiteral("far"));
    EXPECT_EQ(b.ScaleActive, 29);
    EXPECT_EQ(b.CounterColor, 9u);
    EXPECT_EQ(b.ResultSummary, 0);
    EXPECT_EQ(b.path, QStringLiteral("/b"));
    EXPECT_EQ(b.UnitName[0], QString::fromUtf8("μm"));
}

// A FIFO or a device in place of the settings file reads as a missing file:
// the program neither waits for a writer nor reads without end.
TEST(IniFile, AnythingButARegularFileReadsAsMissing)
{
    Home h;
    CIniFileCtrl ini;
    ini.path = h.folder + "fifo.ini";
    const QByteArray fifo = QFile::encodeName(ini.path);
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    // -1 stands for "no answer yet"; the read itself can give only 5 if it treats the FIFO as
    // missing.
    std::atomic<int> value{-1};
    // Opening a FIFO for reading waits for a writer. On a thread of its own such a wait cannot
    // hang the test program.
    std::thread reader([&] { value = ini.ReadInt("A", 5); });
    // Waits at most 1000 times 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && value == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the release below, which would let a blocked reader finish and store a value
    // too late to count.
    const int got = value;
    if (got == -1) {
        // Blocked in open(): a writer releases it, so the test can end.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    reader.join();
    EXPECT_EQ(got, 5);

    // This device never reports an end of file, so reading it to the end would not return.
    ini.path = QStringLiteral("/dev/zero");
    EXPECT_EQ(ini.ReadInt("A", 7), 7);
}
