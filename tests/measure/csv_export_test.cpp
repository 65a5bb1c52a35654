/*
 * Exports measurements to CSV files in a temporary directory and compares the bytes and the
 * decoded rows with expected text. A CImageMeasure is filled, then CCsvExport::Export runs with a
 * length factor or with the application's properties. Written files are read back through Lines,
 * which checks the CR LF line ends and decodes CP932. Date, time and column headings come first,
 * so item rows begin at index 3. Export returns 1 when the file is written and -1 when it can't
 * be.
 */
#include "export/CCsvExport.h"

#include "app/ui/CAppRoot.h"
#include "measure/CImageMeasure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <iconv.h>

namespace {
MeasurePoint P(int x, int y) { return {x, y}; }

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

// Decodes CP932 strictly; an invalid sequence fails the test.
QString FromCp932(const QByteArray& bytes)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // A CP932 character takes one or two bytes and at most three in UTF-8, so three times the
    // input size is enough. Half-width katakana reach that limit, one byte becoming three.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &outLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv lowers outLeft by what it writes, so the size minus the remainder is the decoded
    // length. Without the cut the zero padding would stay in the string.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

class CsvExport : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // The file's lines, decoded, after checking that every line ends in CR LF.
    QStringList Lines(const QString& path)
    {
        const QByteArray bytes = ReadAll(path);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
        QStringList lines = FromCp932(bytes).split(QStringLiteral("\r\n"));
        // split returns the empty text after the last CR LF as one more element.
        lines.removeLast();
        return lines;
    }
};
}

TEST_F(CsvExport, HeaderLinesInShiftJis)
{
    CImageMeasure m;
    m.Add(ComputeLine, P(0, 0), P(50, 0));
    ASSERT_EQ(CCsvExport::Export(m, Path("out.csv"), 0.5), 1);
    const QByteArray bytes = ReadAll(Path("out.csv"));
    // Not UTF-8: the header's Japanese is in CP932 bytes.
    EXPECT_FALSE(bytes.contains(QStringLiteral("タイプ").toUtf8()));
    EXPECT_TRUE(bytes.contains(QByteArray("\x92\xBC\x90\xFC")));  // 直線
    const QStringList lines = Lines(Path("out.csv"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Date,\\d{4}/\\d\\d/\\d\\d$")).match(lines[0]).hasMatch()) << qPrintable(lines[0]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Time,\\d\\d:\\d\\d:\\d\\d$")).match(lines[1]).hasMatch()) << qPrintable(lines[1]);
    EXPECT_EQ(lines[2], QStringLiteral("No,タイプ,長さ,幅,高さ,周囲長,半径,面積,角度"));
    EXPECT_EQ(lines[3], QStringLiteral("1,直線,25.0,,,,,,"));
}

TEST_F(CsvExport, RowsOfEveryType)
{
    CImageMeasure m;
    const MeasurePoint sq[] = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    m.Add(ComputeLine, P(0, 0), P(50, 0));
    m.Add(ComputeAngle, P(10, 0), P(0, 0), P(0, 10));
    m.Add(ComputeInterval, P(100, 0), P(100, 40), P(130, 50));
    m.Add(ComputeRect, P(40, 30), P(10, 10));  // from bottom right to top left
    m.Add(ComputeCircleAroundCenter, P(50, 50), P(60, 50));
    m.Add(ComputeEllipse, P(0, 0), P(20, 0), P(10, 5));
    // Angles are held in radians and exported in degrees: 0.5 * 180 / pi = 28.6.
    m.items[5].angle = 0.5;
    m.Add(ComputePolygon, sq, 4);
    m.Add(ComputePerpendicular, P(0, 0), P(10, 0), P(5, 7));
    m.Add(ComputeLine, P(0, 0), P(1, 0));
    m.items[8].type = 12;  // only a data file can hold such a code
    m.Add(ComputeCircle2Pt, P(0, 0), P(20, 0));
    m.items[9].type = MT_CIRCLE_ALT;

    // Lengths scale by the factor and areas by its square, while angles stay. The rectangle of 30
    // by 20 pixels at 0.5 has perimeter 100 * 0.5 = 50.0 and area 600 * 0.25 = 150.0. Width and
    // height keep the sign of the drag direction, hence -15.0 and -10.0. An unknown type gives a
    // row with nothing but its number.
    struct Case { double factor; QStringList rows; } cases[] = {
        {0.5,
         {"1,直線,25.0,,,,,,", "2,角度,,,,,,,90.0", "3,間隔,15.0,,,,,,", "4,四角形,,-15.0,-10.0,50.0,,150.0,",
          "5,円,,,,31.4,5.0,78.5,", "6,楕円,,,,24.2,,39.3,28.6", "7,多角形,,,,20.0,,25.0,", "8,垂直線,3.5,,,,,,",
          "9,,,,,,,,", "10,円,,,,31.4,5.0,78.5,"}},
        // No scale: pixels and square pixels.
        {1.0,
         {"1,直線,50.0,,,,,,", "2,角度,,,,,,,90.0", "3,間隔,30.0,,,,,,", "4,四角形,,-30.0,-20.0,100.0,,600.0,",
          "5,円,,,,62.8,10.0,314.2,", "6,楕円,,,,48.4,,157.1,28.6", "7,多角形,,,,40.0,,100.0,", "8,垂直線,7.0,,,,,,",
          "9,,,,,,,,", "10,円,,,,62.8,10.0,314.2,"}},
    };
    for (const auto& c : cases) {
        // Both rounds write the same path, so the exact comparison below also shows that the
        // second export replaces the first.
        ASSERT_EQ(CCsvExport::Export(m, Path("rows.csv"), c.factor), 1);
        const QStringList lines = Lines(Path("rows.csv"));
        EXPECT_EQ(lines.mid(3), c.rows) << c.factor;
        for (const QString& row : lines.mid(2))
            EXPECT_EQ(row.count(QLatin1Char(',')), 8) << qPrintable(row);
    }
}

TEST_F(CsvExport, NinetyNineRowsNumberedFromOne)
{
    CImageMeasure m;
    // Line i is i pixels long. The store keeps the first 99 of the 120, so row 99 holds 98.0 and
    // the later ones are dropped.
    for (int i = 0; i < 120; ++i)
        m.Add(ComputeLine, P(0, 0), P(i, 0));
    ASSERT_EQ(m.count, 99);
    ASSERT_EQ(CCsvExport::Export(m, Path("many.csv"), 1.0), 1);
    const QStringList lines = Lines(Path("many.csv"));
    ASSERT_EQ(lines.size(), 3 + 99);
    EXPECT_EQ(lines[3], QStringLiteral("1,直線,0.0,,,,,,"));
    EXPECT_EQ(lines.last(), QStringLiteral("99,直線,98.0,,,,,,"));
}

TEST_F(CsvExport, UsesTheApplicationsActiveScale)
{
    CAppRoot app;
    // 200 pixels measured as 100 μm.
    ASSERT_EQ(app.systemProperty.AddScale(200.0, 100.0, 0, QStringLiteral("x10")), 1);
    app.document.measure.Add(ComputeLine, P(0, 0), P(50, 0));
    app.document.measure.Add(ComputeAngle, P(10, 0), P(0, 0), P(0, 10));
    // The factor follows from the scale added above: 100 / 200 = 0.5, so 50 pixels become 25.0.
    ASSERT_EQ(CCsvExport::Export(app.document.measure, Path("測定.csv"), app.systemProperty), 1);
    const QStringList lines = Lines(Path("測定.csv"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], QStringLiteral("1,直線,25.0,,,,,,"));
    EXPECT_EQ(lines[4], QStringLiteral("2,角度,,,,,,,90.0"));  // angles ignore the scale
}

TEST_F(CsvExport, AFileThatCannotBeWrittenLeavesNothing)
{
    CImageMeasure m;
    m.Add(ComputeLine, P(0, 0), P(50, 0));
    EXPECT_EQ(CCsvExport::Export(m, Path("missing/out.csv"), 1.0), -1);
    EXPECT_FALSE(QFileInfo::exists(Path("missing")));
    // A directory that already has the target's name must survive the failed export, with no
    // regular file left beside it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    EXPECT_EQ(CCsvExport::Export(m, Path("taken.csv"), 1.0), -1);
    EXPECT_TRUE(QFileInfo(Path("taken.csv")).isDir());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}
