/*
 * Runs the batch program's csv command on small measurement files and checks its exit code, its
 * error text and the rows of the CSV it writes. Input comes from CImageMeasure where a valid file
 * is wanted and from literal bytes where the layout matters. CsvRows turns the output back into
 * comparable lines without its header. The fixture gives each test its own temporary folder, so no
 * output is left over from another test.
 */
#include "common/QlxBatch.h"
#include "measure/CImageMeasure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <iconv.h>

namespace {
MeasurePoint P(int x, int y) { return {x, y}; }

BatchRun Batch(const QStringList& args) { return RunQlxBatch(QStringList{QStringLiteral("csv")} + args); }

// Decodes the CP932 file to UTF-8, splits it at CRLF and drops the three header lines. A file that
// cannot be opened fails the test, but still yields an empty list.
QStringList CsvRows(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    // One CP932 byte becomes at most three UTF-8 bytes, as with half-width katakana, so the
    // conversion cannot run out of room.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size()), outLeft = static_cast<size_t>(out.size());
    char* dst = out.data();
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv lowers outLeft by what it writes, so the difference is the decoded length; without the
    // cut, trailing zero bytes would end up in the last line.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    QStringList lines = QString::fromUtf8(out).split(QStringLiteral("\r\n"));
    // The text ends in CRLF, so the split leaves an empty last piece.
    lines.removeLast();
    return lines.mid(3);
}

class BatchCsv : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // A failed ASSERT here leaves only this helper, and the calling test goes on. The file is
    // closed on return, before the batch program reads it.
    void Write(const char* name, const QByteArray& bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};
}

TEST_F(BatchCsv, ExportsADataFileWithAFactor)
{
    CImageMeasure m;
    m.Add(ComputeLine, P(0, 0), P(50, 0));
    m.Add(ComputeRect, P(40, 30), P(10, 10));
    m.Add(ComputeAngle, P(10, 0), P(0, 0), P(0, 10));
    ASSERT_EQ(m.WriteMeasureFile(Path("in.qlx")), 0);

    // The rectangle runs from (40, 30) to (10, 10): second point minus first gives -30 and -20,
    // then 2 * (30 + 20) = 100 and 30 * 20 = 600. Factor 0.5 halves lengths, quarters the area to
    // 150 and leaves the angle at 90.
    struct Case { QStringList args; QStringList rows; } cases[] = {
        {{}, {"1,直線,50.0,,,,,,", "2,四角形,,-30.0,-20.0,100.0,,600.0,", "3,角度,,,,,,,90.0"}},
        {{"--factor", "0.5"}, {"1,直線,25.0,,,,,,", "2,四角形,,-15.0,-10.0,50.0,,150.0,", "3,角度,,,,,,,90.0"}},
    };
    for (const auto& c : cases) {
        const QString out = Path("出力.csv");
        // Otherwise the second case could read the rows written by the first.
        QFile::remove(out);
        const BatchRun r = Batch(c.args + QStringList{Path("in.qlx"), out});
        EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
        EXPECT_TRUE(r.err.isEmpty()) << qPrintable(r.err);
        EXPECT_EQ(CsvRows(out), c.rows);
    }
}

TEST_F(BatchCsv, AnEmptyDataFileGivesTheHeaderOnly)
{
    CImageMeasure empty;
    ASSERT_EQ(empty.WriteMeasureFile(Path("empty.qlx")), 0);
    const BatchRun r = Batch({Path("empty.qlx"), Path("empty.csv")});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_TRUE(CsvRows(Path("empty.csv")).isEmpty());
    // CsvRows gives an empty list for a missing file too, so existence is checked separately.
    EXPECT_TRUE(QFileInfo::exists(Path("empty.csv")));
}

TEST_F(BatchCsv, FailuresSayWhatAndWhereAndWriteNothing)
{
    // The fifth line stops after five fields. Line numbers start at 1 and include the three header
    // lines, hence ":5:" in the expected message.
    Write("bad.qlx", "Date,2026/01/01\r\nTime,00:00:00\r\nNo,Type,SubNo\r\n0,1,0,1,1,4,5,5.0\r\n0,1,0,1,1\r\n");
    Write("good.qlx", "0,1,0,1,1,4,5,5.0\r\n");
    // A folder can be neither read nor written as a file, so it serves as bad input and as bad
    // output.
    QDir(dir.path()).mkdir(QStringLiteral("adir"));
    struct Case { QStringList args; QString expected; } cases[] = {
        {{Path("bad.qlx"), Path("out.csv")}, Path("bad.qlx") + ":5: format error"},
        {{Path("none.qlx"), Path("out.csv")}, "cannot read " + Path("none.qlx")},
        {{Path("adir"), Path("out.csv")}, "cannot read " + Path("adir")},
        {{Path("good.qlx"), Path("adir")}, "cannot write " + Path("adir")},
        {{Path("good.qlx"), Path("no/such/out.csv")}, "cannot write"},
        {{"--factor", "abc", Path("good.qlx"), Path("out.csv")}, "invalid factor 'abc'"},
        {{"--factor", "inf", Path("good.qlx"), Path("out.csv")}, "invalid factor 'inf'"},
        {{Path("good.qlx"), Path("out.csv"), "--factor"}, "--factor needs a number"},
        {{Path("good.qlx")}, "usage"},
    };
    for (const auto& c : cases) {
        const BatchRun r = Batch(c.args);
        EXPECT_NE(r.exitCode, 0) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qlxbatch: "))) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.expected)) << qPrintable(r.err);
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << qPrintable(r.err);
        // Checked after each case, so a partial file from the valid row in bad.qlx would show.
        EXPECT_FALSE(QFileInfo::exists(Path("out.csv")));
    }
}

TEST_F(BatchCsv, ADataFileBeyondTheStoreExportsWhatFitsAndWarns)
{
    QByteArray text = "No,Type,SubNo\r\n";
    for (int i = 0; i < 150; ++i)
        text += QByteArray::number(i) + ",1,0,0,0,3,4,5.000000\r\n";
    Write("long.qlx", text);
    const BatchRun r = Batch({Path("long.qlx"), Path("long.csv")});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(CsvRows(Path("long.csv")).size(), 100);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("qlxbatch: warning: ") + Path("long.qlx") + ":102: item number 100"))
        << qPrintable(r.err);
}
