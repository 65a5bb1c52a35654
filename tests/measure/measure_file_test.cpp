/*
 * Pins down the text format of measure files and how the store reads and writes it. Tests either
 * write a store and compare the bytes, or write hand-made text and check which fields, which count
 * and which error come out of reading it. Stores filled with distinct numbers go through a full
 * round trip, and two stored data files fix the output byte for byte, so the helpers that build
 * those stores must keep producing the same values. Reading with an error object reports through
 * that object, while reading without one shows format errors through the prompter, which is why
 * such tests set up a scoped prompter first.
 */
#include "measure/CImageMeasure.h"

#include "common/CScriptedPrompter.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
MeasurePoint P(int x, int y) { return {x, y}; }

// Uses EXPECT because ASSERT needs a function returning void. After a failed open the test goes on
// with empty bytes.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
    return f.readAll();
}

// A failed ASSERT leaves only this helper, not the calling test. The file is flushed and closed
// when f goes out of scope, so a test can read it right after the call.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file without its date and time lines.
QByteArray Body(const QByteArray& file)
{
    // The date and time differ from run to run, so texts are compared from the third line on. Both
    // line ends have to be present for the offsets to be right.
    const int first = file.indexOf("\r\n");
    const int second = file.indexOf("\r\n", first + 2);
    return file.mid(second + 2);
}

const QByteArray kHeader = "Date,2026/01/02\r\nTime,03:04:05\r\nNo,Type,SubNo\r\n";

class MeasureFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

// A store holding one item of every type, with placed labels and styles.
CImageMeasure EveryType()
{
    // The body of every_type.qlx is compared with what this store writes, so changing a point, a
    // style, a label or the order of the calls breaks that comparison.
    CImageMeasure m;
    const MeasurePoint poly[] = {P(3, 4), P(40, 7), P(35, 60), P(-2, 33), P(9, 9)};
    m.defaultColor = 0x00FF8040;
    m.defaultLineWidth = 3;
    m.Add(ComputeLine, P(10, 10), P(13, 14));
    m.Add(ComputeAngle, P(10, 1), P(2, 3), P(5, 17));
    m.Add(ComputeInterval, P(0, 0), P(33, 7), P(12, 40));
    m.Add(ComputeRect, P(60, 70), P(5, 8));
    m.Add(ComputeCircleAroundCenter, P(100, 100), P(107, 104));
    m.Add(ComputeEllipse, P(0, 0), P(21, 6), P(9, 8));
    m.Add(ComputePolygon, poly, 5);
    m.Add(ComputePerpendicular, P(0, 0), P(50, 13), P(20, 30));
    m.Add(ComputeCircle3Pt, P(0, 0), P(17, 3), P(4, 19));
    // Turns the last circle into the alternative circle code, so that the store holds that code as
    // well.
    m.items[m.count - 1].type = MT_CIRCLE_ALT;
    for (int i = 0; i < m.count; ++i)
        m.items[i].labelRect = {i, i + 1, i + 30, i + 12};
    // Gives the interval a style of its own, so a style written to or read from the wrong item
    // shows up.
    m.SetItemStyle(2, 0x000000FF, 7);
    return m;
}

// What the item shows, taken through its row: values, outline, handles and
// label place, each of which depends only on the fields of its type.
struct OutlineRecord : IMeasureOutline {
    // The drawing calls flattened in call order: five numbers for a segment, two for each polyline
    // point, three for a circle. Two items match only if they make the same calls in the same
    // order, and a different number of points changes the size.
    std::vector<double> numbers;
    void Segment(MeasurePoint a, MeasurePoint b, bool base) override
    {
        numbers.insert(numbers.end(), {double(a.x), double(a.y), double(b.x), double(b.y), double(base)});
    }
    void Polyline(const MeasurePointD* points, int n) override
    {
        for (int i = 0; i < n; ++i)
            numbers.insert(numbers.end(), {points[i].x, points[i].y});
    }
    void Circle(MeasurePoint center, double radius) override
    {
        numbers.insert(numbers.end(), {double(center.x), double(center.y), radius});
    }
};

// Sends both items through the table row of the first one's type, at scale 1.0. Comparing derived
// results finds a field the type needs but the file lacks, even if the field comparison forgot it.
void ExpectSameShape(const MeasureItem& a, const MeasureItem& b)
{
    const MeasureTypeInfo* row = MeasureTypeOf(a.type);
    ASSERT_NE(row, nullptr);
    SCOPED_TRACE(row->name);
    MeasureValues va, vb;
    row->values(a, 1.0, va);
    row->values(b, 1.0, vb);
    for (int c = 0; c < MV_COLUMNS; ++c) {
        EXPECT_EQ(va.has[c], vb.has[c]) << c;
        // The tolerance grows with the value, because values derived from numbers rounded to six
        // decimals carry that rounding along: 0.00001 at 0, about 0.01 at 1000.
        EXPECT_NEAR(va.value[c], vb.value[c], 1e-5 * (1 + std::fabs(va.value[c]))) << c;
    }
    OutlineRecord oa, ob;
    row->outline(a, oa);
    row->outline(b, ob);
    // Has to be fatal, as the loop below indexes both lists with the size of the first.
    ASSERT_EQ(oa.numbers.size(), ob.numbers.size());
    EXPECT_FALSE(oa.numbers.empty());
    for (size_t k = 0; k < oa.numbers.size(); ++k)
        EXPECT_NEAR(oa.numbers[k], ob.numbers[k], 1e-3) << k;
    // Handles and label places are whole pixels, so they must match exactly.
    const std::vector<MeasurePoint> ha = row->handlePoints(a), hb = row->handlePoints(b);
    EXPECT_EQ(ha, hb);
    const MeasurePoint la = row->labelPosition(a), lb = row->labelPosition(b);
    EXPECT_EQ(la, lb);
}

// Every field of the record set, distinct per item, whatever the type uses:
// the file shows exactly which fields each type writes.
MeasureItem Filled(int type, int seed)
{
    MeasureItem it;
    // Each seed starts its own run of numbers: seed 3 begins at 301. For seed 0 the bounds take 1
    // to 4, the label 5 to 8, p1 becomes (9, -10), p2 (11, -12), and the length uses 13. Braced
    // lists are evaluated from left to right, so the order is fixed; moving an assignment shifts
    // all later numbers and no longer matches every_field.qlx.
    int k = seed * 100;
    auto next = [&k] { return ++k; };
    // Adds a fraction that mostly does not end within six decimals, to put the rounding of the
    // writer to work. For 13 the remainder by 7 is 6, so the result is 13 + 0.25 + 1/9 =
    // 13.361111...
    auto real = [&k] {
        const int v = ++k;
        return v + 0.25 + 1.0 / (v % 7 + 3);
    };
    auto point = [&] { return MeasurePoint{next(), -next()}; };
    it.type = type;
    it.bounds = {next(), next(), next(), next()};
    it.labelRect = {next(), next(), next(), next()};
    it.color = static_cast<MEASURE_COLOR>(0x00102030 + seed);
    it.lineWidth = seed % 5 + 1;
    it.p1 = point();
    it.p2 = point();
    it.length = real();
    for (MeasurePoint& p : it.pts)
        p = point();
    it.value = real();
    it.corner1 = point();
    it.corner2 = point();
    it.center = point();
    it.radius = real();
    it.circumference = real();
    it.a = real();
    it.b = real();
    // Negative and small, so the sign and the leading zero of a value pass through the file too.
    it.angle = -real() / 1000.0;
    it.vertexCount = seed < 10 ? 4 : MAX_POLYGON_VERTICES + 5;  // the second is written clamped
    for (MeasurePoint& p : it.vertices)
        p = point();
    it.perimeter = real();
    it.area = real();
    return it;
}

// Every type code the program knows, and one it does not.
constexpr int kEveryCode[] = {MT_LINE, MT_ANGLE, MT_INTERVAL, MT_RECT, MT_CIRCLE, MT_CIRCLE_ALT,
                              MT_ELLIPSE, MT_POLYGON, MT_PERPENDICULAR, 12};

// Runs through the ten codes twice, giving 20 items with seeds 0 to 19. The polygon therefore
// appears with seed 7 and 4 vertices, and again with seed 17 and a count above the limit. The
// slots are filled directly, because the fields are meant to be arbitrary and not computed from
// points. The order must stay as it is, since every_field.qlx holds the same items.
CImageMeasure FilledStore()
{
    CImageMeasure m;
    int seed = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int code : kEveryCode) {
            m.items[m.count] = Filled(code, seed++);
            ++m.count;
        }
    return m;
}

// Compares what the file carries for the type of the first item, which should be the expected one.
// Fields outside its case are not compared, as they are not written. A code without a case, such
// as 12, has only type, style, label and bounds checked.
void ExpectWrittenFieldsEqual(const MeasureItem& a, const MeasureItem& b, int i)
{
    SCOPED_TRACE(testing::Message() << "item " << i << " type " << a.type);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.lineWidth, b.lineWidth);
    EXPECT_EQ(a.labelRect, b.labelRect);
    EXPECT_EQ(a.bounds, b.bounds);
    // Half a unit of the last decimal is the largest rounding error: 13.3611111 is written as
    // 13.361111 and comes back about 0.0000001 off.
    const double six = 5e-7;  // "%f" keeps six decimals
    switch (a.type) {
    case MT_LINE:
        EXPECT_EQ(a.p1, b.p1);
        EXPECT_EQ(a.p2, b.p2);
        EXPECT_NEAR(a.length, b.length, six);
        break;
    case MT_ANGLE:
    case MT_INTERVAL:
    case MT_PERPENDICULAR:
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(a.pts[k], b.pts[k]) << k;
        EXPECT_NEAR(a.value, b.value, six);
        break;
    case MT_RECT:
        EXPECT_EQ(a.corner1, b.corner1);
        EXPECT_EQ(a.corner2, b.corner2);
        EXPECT_NEAR(a.perimeter, b.perimeter, six);
        EXPECT_NEAR(a.area, b.area, six);
        break;
    case MT_CIRCLE:
    case MT_CIRCLE_ALT:
        EXPECT_EQ(a.center, b.center);
        EXPECT_NEAR(a.radius, b.radius, six);
        EXPECT_NEAR(a.circumference, b.circumference, six);
        EXPECT_NEAR(a.area, b.area, six);
        break;
    case MT_ELLIPSE:
        EXPECT_EQ(a.center, b.center);
        EXPECT_NEAR(a.a, b.a, six);
        EXPECT_NEAR(a.b, b.b, six);
        EXPECT_NEAR(a.angle, b.angle, six);
        EXPECT_NEAR(a.perimeter, b.perimeter, six);
        EXPECT_NEAR(a.area, b.area, six);
        break;
    case MT_POLYGON:
        // Fatal, because the count is the bound of the loop over both vertex arrays.
        ASSERT_EQ(a.vertexCount, b.vertexCount);
        for (int k = 0; k < a.vertexCount; ++k)
            EXPECT_EQ(a.vertices[k], b.vertices[k]) << k;
        EXPECT_NEAR(a.perimeter, b.perimeter, six);
        EXPECT_NEAR(a.area, b.area, six);
        break;
    default:
        break;
    }
}
}

TEST_F(MeasureFile, TheExampleLineByteForByte)
{
    CImageMeasure m;
    m.Add(ComputeLine, P(10, 10), P(13, 14));
    m.items[0].labelRect = {11, 12, 18, 27};
    ASSERT_EQ(m.WriteMeasureFile(Path("line.qlx")), 0);
    const QByteArray bytes = ReadAll(Path("line.qlx"));
    const QRegularExpression header(QStringLiteral("^Date,\\d{4}/\\d\\d/\\d\\d\r\nTime,\\d\\d:\\d\\d:\\d\\d\r\n"));
    EXPECT_TRUE(header.match(QString::fromLatin1(bytes)).hasMatch()) << bytes.constData();
    // Each item is written as a style line (-3), a bounds line (-2) and then its data (0). The
    // points are 3 and 4 apart, hence the length 5.000000.
    EXPECT_EQ(Body(bytes), QByteArray("No,Type,SubNo\r\n"
                                      "0,1,-3,16776960,1,11,12,18,27\r\n"
                                      "0,1,-2,10,10,13,14\r\n"
                                      "0,1,0,10,10,13,14,5.000000\r\n"));
}

TEST_F(MeasureFile, DataLinesOfEveryType)
{
    CImageMeasure m;
    // A 3-4-5 triangle: perimeter 12, area 6.
    const MeasurePoint tri[] = {P(0, 0), P(4, 0), P(0, 3)};
    m.Add(ComputeAngle, P(10, 0), P(0, 0), P(0, 10));
    m.Add(ComputeInterval, P(100, 0), P(100, 40), P(130, 50));
    // Sides 6 and 18 give perimeter 48 and area 108. The corners are written in the order they
    // were given, not sorted.
    m.Add(ComputeRect, P(10, 20), P(4, 2));
    // The centre would be at 1.5 but is stored in whole pixels as 1, while the radius keeps its
    // 1.5.
    m.Add(ComputeCircle2Pt, P(0, 0), P(3, 0));
    m.Add(ComputeEllipse, P(0, 0), P(20, 0), P(10, 5));
    m.Add(ComputePolygon, tri, 3);
    m.Add(ComputePerpendicular, P(0, 0), P(10, 0), P(5, 7));
    m.Add(ComputeLine, P(0, 0), P(1, 0));
    m.items[7].type = 12;  // a code no tool makes: style and bounds only
    ASSERT_EQ(m.WriteMeasureFile(Path("all.qlx")), 0);
    const QList<QByteArray> lines = Body(ReadAll(Path("all.qlx"))).split('\n');
    QList<QByteArray> data;
    for (const QByteArray& l : lines) {
        const QList<QByteArray> f = l.split(',');
        // Keeps the data lines only. The size check drops the empty piece after the last line end,
        // while -1 passes because it holds the vertex count, perimeter and area of a polygon.
        if (f.size() > 2 && f[0] != "No" && f[2] != "-3" && f[2] != "-2")
            data.append(l);
    }
    // The line feed went with the split, so each entry ends in \r. The values are compared as text
    // to the last digit, so even a tiny change in the geometry calculations is noticed here.
    const QList<QByteArray> expected = {
        // angle: first, third (vertex), second (vertex), fourth stored point
        "0,2,0,10,0,0,0,0,0,0,10,90.000002\r",
        // interval: first line start and end, then the second line
        "1,3,0,100,0,100,40,130,30,130,70,30.000000\r",
        "2,4,0,10,20,4,2,48.000000,108.000000\r",
        "3,5,0,1,0,1.500000,9.424778,7.068583\r",
        "4,8,0,10,0,10.000000,5.000000,0.000000,48.442240,157.079630\r",
        "5,9,-1,3,12.000000,6.000000\r",
        "5,9,0,0,0\r",
        "5,9,1,4,0\r",
        "5,9,2,0,3\r",
        "6,10,0,0,0,10,0,5,7,5,0,7.000000\r",
    };
    // Comparing the whole list also proves that item 7, with its unknown code, has no data line.
    EXPECT_EQ(data, expected);
    EXPECT_TRUE(lines.contains("7,12,-3,16776960,1,0,0,0,0\r"));
    EXPECT_TRUE(lines.contains("7,12,-2,0,0,1,0\r"));
}

TEST_F(MeasureFile, EveryLineIsAsciiEndedByCrLf)
{
    const CImageMeasure m = EveryType();
    ASSERT_EQ(m.WriteMeasureFile(Path("crlf.qlx")), 0);
    const QByteArray bytes = ReadAll(Path("crlf.qlx"));
    // Must hold before the loop: with a line feed as last byte, every carriage return has a byte
    // after it to look at.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    for (int i = 0; i < bytes.size(); ++i) {
        // Without the cast a signed char of 0x80 or more would be negative and pass the check.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        ASSERT_LT(c, 0x80) << i;
        if (c == '\n') {
            ASSERT_EQ(bytes[i - 1], '\r') << i;
        }
        if (c == '\r') {
            ASSERT_EQ(bytes[i + 1], '\n') << i;
        }
    }
}

TEST_F(MeasureFile, RoundTripOfEveryType)
{
    // One item per row of the type table: a type whose row does not say what
    // it writes comes back without its points and values.
    CImageMeasure written;
    for (const MeasureTypeInfo& row : MeasureTypeTable()) {
        written.items[written.count] = Filled(row.type, written.count);
        ++written.count;
    }
    const QString path = Path("測定データ.qlx");  // Japanese names must work
    ASSERT_EQ(written.WriteMeasureFile(path), 0);
    CImageMeasure read;
    ASSERT_EQ(read.ReadMeasureFile(path), CImageMeasure::READ_OK);
    ASSERT_EQ(read.count, written.count);
    for (int i = 0; i < written.count; ++i) {
        ExpectWrittenFieldsEqual(written.items[i], read.items[i], i);
        ExpectSameShape(written.items[i], read.items[i]);
    }
    // Written again, the file is the same text.
    ASSERT_EQ(read.WriteMeasureFile(Path("again.qlx")), 0);
    // Works although the first writing rounded the values: a number with six decimals prints with
    // the same digits again.
    EXPECT_EQ(Body(ReadAll(Path("again.qlx"))), Body(ReadAll(path)));
}

TEST_F(MeasureFile, EmptyStoreHasOnlyTheHeader)
{
    CImageMeasure empty;
    ASSERT_EQ(empty.WriteMeasureFile(Path("empty.qlx")), 0);
    const QByteArray bytes = ReadAll(Path("empty.qlx"));
    EXPECT_EQ(bytes.count('\n'), 3);
    EXPECT_TRUE(bytes.endsWith("No,Type,SubNo\r\n"));
    CImageMeasure m = EveryType();
    ASSERT_EQ(m.ReadMeasureFile(Path("empty.qlx")), CImageMeasure::READ_OK);
    // The nine items from before no longer count: the count comes from the file, as its highest
    // item number plus one, and is 0 without items.
    EXPECT_EQ(m.count, 0);
}

TEST_F(MeasureFile, ReadingMergesIntoTheStore)
{
    // Items 0 and 2 only: count 3, slot 1 keeps what it held.
    WriteAll(Path("gap.qlx"), kHeader + "0,1,0,1,1,4,5,5.000000\r\n2,4,-2,1,2,3,4\r\n");
    CImageMeasure m;
    m.Add(ComputeRect, P(0, 0), P(9, 9));
    m.Add(ComputeCircleAroundCenter, P(50, 50), P(60, 50));
    // Copied beforehand, since reading changes the store in place.
    const MeasureItem slot1 = m.items[1];
    ASSERT_EQ(m.ReadMeasureFile(Path("gap.qlx")), CImageMeasure::READ_OK);
    EXPECT_EQ(m.count, 3);
    EXPECT_EQ(m.items[1], slot1);
    // Slot 0 takes the line's points and value; its old bounds stay.
    EXPECT_EQ(m.items[0].type, MT_LINE);
    EXPECT_EQ(m.items[0].p2, P(4, 5));
    EXPECT_EQ(m.items[0].bounds, (MeasureRect{0, 0, 9, 9}));
    EXPECT_EQ(m.items[2].type, MT_RECT);
    EXPECT_EQ(m.items[2].bounds, (MeasureRect{1, 2, 3, 4}));
}

TEST_F(MeasureFile, TheLastLineOfAnItemDecidesItsType)
{
    // The second line is a bounds line, yet its type field turns the item into a circle. The
    // points read as a line stay in their fields.
    WriteAll(Path("type.qlx"), kHeader + "0,1,0,1,1,4,5,5.000000\r\n0,5,-2,1,2,3,4\r\n");
    CImageMeasure m;
    ASSERT_EQ(m.ReadMeasureFile(Path("type.qlx")), CImageMeasure::READ_OK);
    EXPECT_EQ(m.items[0].type, MT_CIRCLE);
    EXPECT_EQ(m.items[0].p2, P(4, 5));
}

TEST_F(MeasureFile, HeaderLinesAnywhereAreSkipped)
{
    // Starts without date and time, and has header words in the middle, with and without further
    // fields. Both items must still be read.
    const QByteArray body = "No,Type,SubNo\r\n0,1,0,1,1,4,5,5.000000\r\nDate,x\r\nTime\r\nNo\r\n1,1,0,0,0,3,4,5.0\r\n";
    WriteAll(Path("hdr.qlx"), body);
    CImageMeasure m;
    ASSERT_EQ(m.ReadMeasureFile(Path("hdr.qlx")), CImageMeasure::READ_OK);
    EXPECT_EQ(m.count, 2);
    // Case matters: "date" is a data line with item number 0 and too few fields.
    WriteAll(Path("case.qlx"), "date,2026/01/01\r\n");
    // Takes the message that the form without an error object shows for a format error.
    CScopedPrompter p;
    EXPECT_EQ(m.ReadMeasureFile(Path("case.qlx")), CImageMeasure::READ_FORMAT_ERROR);
}

TEST_F(MeasureFile, AnItemNumberOutsideTheSlotsEndsTheFile)
{
    // Slots run from 0 to 99. The item number is looked at before the number of fields, so a lone
    // "-1" ends the file quietly instead of being an error. Item 5 and the line "broken" follow
    // the stop: had reading gone on, the second would have given a format error.
    for (const char* stop : {"100,1,0,1,1,1,1,1.0", "-1", "-7,x", "99999999999"}) {
        WriteAll(Path("stop.qlx"), kHeader + "0,1,0,1,1,4,5,5.0\r\n1,1,0,2,2,4,5,5.0\r\n" + stop +
                                       "\r\n5,1,0,0,0,0,0,0.0\r\nbroken\r\n");
        CImageMeasure m;
        ASSERT_EQ(m.ReadMeasureFile(Path("stop.qlx")), CImageMeasure::READ_OK) << stop;
        EXPECT_EQ(m.count, 2) << stop;
        EXPECT_EQ(m.items[5].type, 0) << stop;
    }
    // Slot 99 is the last one: a file can fill all 100.
    WriteAll(Path("full.qlx"), kHeader + "99,4,-2,1,2,3,4\r\n");
    CImageMeasure m;
    ASSERT_EQ(m.ReadMeasureFile(Path("full.qlx")), CImageMeasure::READ_OK);
    // One line for slot 99 is enough for a count of 100; the slots below it count even though the
    // file does not name them.
    EXPECT_EQ(m.count, 100);
}

TEST_F(MeasureFile, TooFewFieldsAbandonTheReading)
{
    // Each line is one field short of the number beside it, except the blank one. A rectangle, for
    // example, needs item, type and sub number, four coordinates, perimeter and area, which makes
    // 9.
    struct Case { const char* line; int needed; } cases[] = {
        {"0,1,-3,1,1,0,0,0", 9},
        {"0,1,-2,1,1,1", 7},
        {"0,1,0,1,1,1,1", 8},
        {"0,5,0,1,1,1,1", 8},
        {"0,6,0,1,1,1,1", 8},
        {"0,4,0,1,1,1,1,1", 9},
        {"0,8,0,1,1,1,1,1,1", 10},
        {"0,2,0,1,1,1,1,1,1,1,1", 12},
        {"0,3,0,1,1,1,1,1,1,1,1", 12},
        {"0,10,0,1,1,1,1,1,1,1,1", 12},
        {"0,9,-1,3,1", 6},
        {"0,9,4,1", 5},
        {"0,1", 3},
        {"", 3},  // a blank line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CScopedPrompter p;
        CImageMeasure m = EveryType();
        const CImageMeasure before = m;
        // The line before the bad one is valid and would change the type and bounds of item 0. The
        // store must stay untouched all the same, so lines may only take effect once the whole
        // file has been read.
        WriteAll(Path("bad.qlx"), kHeader + "0,4,-2,7,7,7,7\r\n" + c.line + "\r\n1,1,0,2,2,4,5,5.0\r\n");
        MeasureReadError error;
        EXPECT_EQ(m.ReadMeasureFile(Path("bad.qlx"), &error), CImageMeasure::READ_FORMAT_ERROR);
        EXPECT_EQ(error.kind, MeasureReadError::FORMAT);
        EXPECT_EQ(error.line, 5);
        EXPECT_TRUE(error.detail.contains(QString::number(c.needed))) << qPrintable(error.detail);
        EXPECT_TRUE(p->messages.isEmpty());  // the quiet form shows nothing
        // Nothing of the abandoned file reaches the store.
        EXPECT_EQ(m.count, before.count);
        for (int i = 0; i < MAX_MEASURE_ITEMS; ++i)
            ASSERT_EQ(m.items[i], before.items[i]) << i;
    }
    // Lines that carry enough fields for their kind, or only a type, are fine.
    for (const char* ok : {"0,1,5", "0,7,0", "0,9,-9", "0,1,0,1,1,1,1,1,extra,fields"}) {
        WriteAll(Path("ok.qlx"), kHeader + ok + "\r\n");
        CImageMeasure m;
        EXPECT_EQ(m.ReadMeasureFile(Path("ok.qlx")), CImageMeasure::READ_OK) << ok;
    }
}

TEST_F(MeasureFile, ATrailingBlankLineIsShownAsAFormatError)
{
    CImageMeasure m = EveryType();
    ASSERT_EQ(m.WriteMeasureFile(Path("edited.qlx")), 0);
    QFile f(Path("edited.qlx"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("\r\n");
    f.close();
    // Every line ends in one line feed, so their number equals the number of the last line, the
    // blank one.
    const int blankLine = ReadAll(Path("edited.qlx")).count('\n');
    CScopedPrompter p;
    CImageMeasure read;
    // A mark that differs from both an empty store and the nine items of the file, so any change
    // to the count by the failed reading is seen.
    read.count = 4;
    EXPECT_EQ(read.ReadMeasureFile(Path("edited.qlx")), CImageMeasure::READ_FORMAT_ERROR);
    EXPECT_EQ(read.count, 4);
    ASSERT_EQ(p->messages.size(), 1);
    EXPECT_EQ(p->messages[0].icon, PI_ERROR);
    EXPECT_TRUE(p->messages[0].text.contains(QStringLiteral("edited.qlx")));
    EXPECT_TRUE(p->messages[0].text.contains(QStringLiteral("%1 行目").arg(blankLine))) << qPrintable(p->messages[0].text);
}

TEST_F(MeasureFile, FieldsAreReadLikeTheCLibrary)
{
    // No header at all, which is allowed. Spaces before a number are skipped and reading stops at
    // the first character that does not fit: "-3x" gives -3, "2.5e1junk" gives 25. Text without a
    // number and empty fields give 0.
    WriteAll(Path("c.qlx"),
             " 0,  1 ,0, +7,-3x,abc,,  2.5e1junk\r\n"
             "1,5,0,99999999999,-99999999999,nan,inf,-1e999\r\n"
             "2,8,0,1,2,1e-7,0x10,3.25,.5,-0.0\n");  // a bare LF ends a line as well
    CImageMeasure m;
    ASSERT_EQ(m.ReadMeasureFile(Path("c.qlx")), CImageMeasure::READ_OK);
    ASSERT_EQ(m.count, 3);
    EXPECT_EQ(m.items[0].type, MT_LINE);
    EXPECT_EQ(m.items[0].p1, P(7, -3));
    EXPECT_EQ(m.items[0].p2, P(0, 0));
    EXPECT_DOUBLE_EQ(m.items[0].length, 25.0);
    // Out-of-range integers saturate; no infinity or NaN reaches the store.
    EXPECT_EQ(m.items[1].center, P(INT_MAX, INT_MIN));
    EXPECT_EQ(m.items[1].radius, 0.0);
    EXPECT_EQ(m.items[1].circumference, 0.0);
    EXPECT_EQ(m.items[1].area, 0.0);
    EXPECT_DOUBLE_EQ(m.items[2].a, 1e-7);
    EXPECT_DOUBLE_EQ(m.items[2].b, 16.0);  // strtod reads hexadecimal
    EXPECT_DOUBLE_EQ(m.items[2].angle, 3.25);
    EXPECT_DOUBLE_EQ(m.items[2].perimeter, 0.5);
}

TEST_F(MeasureFile, PolygonVerticesStayInsideTheItem)
{
    // Vertex numbers of 30 and more, and a count above 30, are not stored.
    QByteArray text = kHeader + "0,9,-1,500,1.0,2.0\r\n";
    for (int j = 0; j < 40; ++j)
        text += "0,9," + QByteArray::number(j) + "," + QByteArray::number(j) + ",1\r\n";
    text += "1,4,-2,1,2,3,4\r\n";
    WriteAll(Path("poly.qlx"), text);
    CImageMeasure m;
    ASSERT_EQ(m.ReadMeasureFile(Path("poly.qlx")), CImageMeasure::READ_OK);
    EXPECT_EQ(m.count, 2);
    EXPECT_EQ(m.items[0].vertexCount, MAX_POLYGON_VERTICES);
    EXPECT_EQ(m.items[0].vertices[29], P(29, 1));
    EXPECT_EQ(m.items[1].bounds, (MeasureRect{1, 2, 3, 4}));
    // A negative count becomes 0, so loops over the vertices simply do nothing.
    WriteAll(Path("neg.qlx"), kHeader + "0,9,-1,-4,1.0,2.0\r\n");
    ASSERT_EQ(m.ReadMeasureFile(Path("neg.qlx")), CImageMeasure::READ_OK);
    EXPECT_EQ(m.items[0].vertexCount, 0);

    // Writing never reads beyond the vertex array either.
    CImageMeasure w;
    const MeasurePoint tri[] = {P(0, 0), P(4, 0), P(0, 3)};
    w.Add(ComputePolygon, tri, 3);
    // Set by hand above the limit of 30. The writer has to cut both the count it prints and the
    // number of vertex lines, so the last one is number 29.
    w.items[0].vertexCount = 45;
    ASSERT_EQ(w.WriteMeasureFile(Path("w.qlx")), 0);
    const QByteArray bytes = ReadAll(Path("w.qlx"));
    EXPECT_TRUE(bytes.contains("0,9,-1,30,"));
    EXPECT_TRUE(bytes.contains("0,9,29,"));
    EXPECT_FALSE(bytes.contains("0,9,30,"));
}

TEST_F(MeasureFile, AFileThatCannotBeOpened)
{
    // A folder carrying the name of a measure file exists but cannot be opened as one, and gives
    // the same result as a name that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.qlx")));
    for (const char* name : {"missing.qlx", "folder.qlx"}) {
        CScopedPrompter p;
        CImageMeasure m = EveryType();
        const CImageMeasure before = m;
        MeasureReadError error;
        EXPECT_EQ(m.ReadMeasureFile(Path(name), &error), CImageMeasure::READ_CANNOT_OPEN) << name;
        EXPECT_EQ(error.kind, MeasureReadError::CANNOT_OPEN);
        // Unlike a format error, a failed open shows no message even in the form without an error
        // object.
        EXPECT_EQ(m.ReadMeasureFile(Path(name)), CImageMeasure::READ_CANNOT_OPEN) << name;
        EXPECT_EQ(m.count, before.count);
        EXPECT_EQ(m.items[0], before.items[0]);
        EXPECT_TRUE(p->messages.isEmpty());  // the caller decides what to say
    }
}

TEST_F(MeasureFile, AFailedWriteLeavesNothingBehind)
{
    const CImageMeasure m = EveryType();
    // A folder that does not exist: nothing is created anywhere.
    EXPECT_EQ(m.WriteMeasureFile(Path("no/such/folder/x.qlx")), -1);
    EXPECT_FALSE(QFileInfo::exists(Path("no")));
    // A folder in the way of the target stays as it is.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.qlx")));
    EXPECT_EQ(m.WriteMeasureFile(Path("taken.qlx")), -1);
    EXPECT_TRUE(QFileInfo(Path("taken.qlx")).isDir());
    // No helper file may remain beside the folder after the failed attempt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    // A full disk is reported.
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered, so each write reaches the device and its failure is reported at once instead of
    // waiting in the buffer of QFile.
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    EXPECT_EQ(m.WriteMeasureData(full), -1);
}

TEST_F(MeasureFile, RewritingReplacesTheOldFile)
{
    CImageMeasure m = EveryType();
    ASSERT_EQ(m.WriteMeasureFile(Path("r.qlx")), 0);
    // Makes the second file shorter than the first. A leftover end of the old text would bring
    // more than one item back.
    m.count = 1;
    ASSERT_EQ(m.WriteMeasureFile(Path("r.qlx")), 0);
    CImageMeasure read;
    ASSERT_EQ(read.ReadMeasureFile(Path("r.qlx")), CImageMeasure::READ_OK);
    EXPECT_EQ(read.count, 1);
    // Only the target itself remains, with no backup or helper file next to it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(MeasureFile, HostileContentIsReadSafely)
{
    // A number of about a million digits, which saturates to INT_MAX like any other number that is
    // too large.
    QByteArray longLine = "0,1,0," + QByteArray(1 << 20, '7') + ",2,3,4,5.0\r\n";
    QByteArray manyFields = "1,4,-2,1,2,3,4" + QByteArray(200000, ',') + "\r\n";
    // The length is given because the constructor would otherwise stop at the NUL; the literal has
    // 21 bytes up to its line end.
    QByteArray withNul("2,1,0,1\0x,2,3,4,5.0\r\n", 21);
    QByteArray binary;
    // 37 is odd, so 256 steps pass through every byte value once, and 4096 steps do so 16 times.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 37) & 0xFF);
    WriteAll(Path("hostile.qlx"), kHeader + longLine + manyFields + withNul + "3,5,-3," + binary.replace('\n', ' ').replace(',', ' ') + "\r\n");
    CScopedPrompter p;
    CImageMeasure m;
    MeasureReadError error;
    const int rc = m.ReadMeasureFile(Path("hostile.qlx"), &error);
    // The binary line has too few fields; everything before it was fine.
    EXPECT_EQ(rc, CImageMeasure::READ_FORMAT_ERROR);
    EXPECT_EQ(error.line, 7);
    // The three good items are dropped as well; the second reading, without the bad line, takes
    // them in.
    EXPECT_EQ(m.count, 0);

    WriteAll(Path("hostile.qlx"), kHeader + longLine + manyFields + withNul);
    ASSERT_EQ(m.ReadMeasureFile(Path("hostile.qlx"), &error), CImageMeasure::READ_OK);
    EXPECT_EQ(m.count, 3);
    EXPECT_EQ(m.items[0].p1, P(INT_MAX, 2));
    EXPECT_EQ(m.items[1].bounds, (MeasureRect{1, 2, 3, 4}));
    EXPECT_EQ(m.items[2].p1, P(1, 2));  // reading a number stops at the NUL
    EXPECT_DOUBLE_EQ(m.items[2].length, 5.0);
}

// Files written by the earlier writer, one of them with every field of every
// type set: they read as before and are written again byte for byte.
TEST_F(MeasureFile, FilesOfTheEarlierWriterReadAndWriteTheSameBytes)
{
    struct Case {
        const char* file;
        CImageMeasure (*store)();
    };
    // Pairs each stored file with the function that builds the same items in memory.
    const Case cases[] = {{"every_field.qlx", FilledStore}, {"every_type.qlx", EveryType}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QStringLiteral(QLX_TEST_DATA_DIR "/measure/") + QString::fromUtf8(c.file);
        const QByteArray fixture = ReadAll(path);
        // Stops here if the data file could not be read, since the comparisons below would
        // otherwise run against empty bytes.
        ASSERT_FALSE(fixture.isEmpty());
        CImageMeasure expected = c.store();
        // The file holds the cut count, so the expected items get it too. This also keeps the
        // comparison loop inside the vertex array: seed 17 asks for 35 vertices where only 30
        // exist.
        for (int i = 0; i < expected.count; ++i)
            expected.items[i].vertexCount = std::clamp(expected.items[i].vertexCount, 0, MAX_POLYGON_VERTICES);

        CImageMeasure read;
        ASSERT_EQ(read.ReadMeasureFile(path), CImageMeasure::READ_OK);
        ASSERT_EQ(read.count, expected.count);
        for (int i = 0; i < expected.count; ++i)
            ExpectWrittenFieldsEqual(expected.items[i], read.items[i], i);

        // Writes both the store built in memory and the one just read. The first checks the writer
        // alone, the second that nothing is lost between reading and writing.
        ASSERT_EQ(expected.WriteMeasureFile(Path("new.qlx")), 0);
        EXPECT_EQ(Body(ReadAll(Path("new.qlx"))), Body(fixture));
        ASSERT_EQ(read.WriteMeasureFile(Path("again.qlx")), 0);
        EXPECT_EQ(Body(ReadAll(Path("again.qlx"))), Body(fixture));
    }
}
