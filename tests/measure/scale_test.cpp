/*
 * Tests the scale table inside CSystemProperty without any dialog: adding, removing, activating
 * and updating records, and saving and loading them. The records sit in a fixed array, ScaleCnt
 * tells how many are in use, and ScaleActive picks the one that ConversionFactor and ScaleUnitName
 * read. A successful add makes the new record active, which later checks rely on. Refused calls
 * return 0 or false, and the tests then check that the count or the active index stayed as it was.
 */
#include "settings/CSystemProperty.h"

#include <gtest/gtest.h>

namespace {
// The letter m is no hex digit, so it ends the escape before it and stands for itself.
const QString kMicro = QString::fromUtf8("\xCE\xBCm");

// Record i gets the factor (i + 1) / 100, the unit i % 3 and the name "obj" plus i. The last one
// added, n - 1, is active afterwards. EXPECT is used because ASSERT can't stand in a function that
// returns a value.
CSystemProperty WithScales(int n)
{
    CSystemProperty sp;
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(sp.AddScale(100.0, i + 1.0, i % 3, QStringLiteral("obj%1").arg(i)), 1);
    return sp;
}
}

TEST(Scales, FactorAndUnitName)
{
    CSystemProperty sp;
    // An empty table measures in plain pixels, so the factor is 1.
    EXPECT_EQ(sp.ConversionFactor(), 1.0);
    EXPECT_EQ(sp.ScaleUnitName(), QStringLiteral("pix"));

    // 200 measured pixels are 100 μm: 0.5 μm per pixel.
    ASSERT_EQ(sp.AddScale(200.0, 100.0, 0, QStringLiteral("x10")), 1);
    EXPECT_EQ(sp.ScaleCnt, 1);
    EXPECT_EQ(sp.ScaleActive, 0);
    EXPECT_DOUBLE_EQ(sp.ConversionFactor(), 0.5);
    EXPECT_EQ(sp.ScaleUnitName(), kMicro);
    EXPECT_EQ(sp.scales[0].interval, 10);
    EXPECT_EQ(sp.scales[0].name, QStringLiteral("x10"));

    sp.AddScale(10.0, 3.0, 2, QString());
    EXPECT_EQ(sp.ScaleActive, 1);
    EXPECT_DOUBLE_EQ(sp.ConversionFactor(), 0.3);
    EXPECT_EQ(sp.ScaleUnitName(), QStringLiteral("cm"));

    // An active index beyond the table gives factor 1 and μm whatever unit record 0 has, which
    // differs from the pix of an empty table.
    struct Case { int active; int unit; double factor; QString name; } cases[] = {
        {30, 1, 1.0, kMicro},   // active index beyond the table
        {45, 2, 1.0, kMicro},
        {0, 1, 0.5, QStringLiteral("mm")},
        {0, 7, 0.5, QStringLiteral("cm")},  // a hand-edited unit
    };
    for (const auto& c : cases) {
        // Each case works on a copy, so its index and unit don't leak into the next.
        CSystemProperty s = sp;
        s.ScaleActive = c.active;
        s.scales[0].unit = c.unit;
        EXPECT_DOUBLE_EQ(s.ConversionFactor(), c.factor) << c.active;
        EXPECT_EQ(s.ScaleUnitName(), c.name) << c.active << " " << c.unit;
    }
    EXPECT_EQ(CSystemProperty::UnitText(0), kMicro);
    EXPECT_EQ(CSystemProperty::UnitText(1), QStringLiteral("mm"));
    EXPECT_EQ(CSystemProperty::UnitText(2), QStringLiteral("cm"));
    EXPECT_EQ(CSystemProperty::UnitText(-1), QStringLiteral("cm"));
}

// Both values must be finite and above zero; a refusal leaves the table empty.
TEST(Scales, AddingRefusesNonPositiveOrMissingDistances)
{
    struct Case { double measured, length; } cases[] = {
        {0.0, 5.0}, {10.0, 0.0}, {10.0, -1.0}, {-3.0, 5.0}, {NAN, 1.0}, {1.0, INFINITY}};
    for (const auto& c : cases) {
        CSystemProperty sp;
        EXPECT_EQ(sp.AddScale(c.measured, c.length, 0, QStringLiteral("n")), 0) << c.measured << " " << c.length;
        EXPECT_EQ(sp.ScaleCnt, 0);
    }
    // A factor that underflows to zero is stored as 1.
    CSystemProperty sp;
    // The quotient 1e-600 is too small for a double and becomes 0, which would turn each converted
    // value into 0.
    ASSERT_EQ(sp.AddScale(1e300, 1e-300, 0, QString()), 1);
    EXPECT_EQ(sp.scales[0].factor, 1.0);
}

// The name rule depends on the position: an empty name is fine at index 28 but refused at index
// 29, the last slot. A refusal must leave the active index at 28 as well.
TEST(Scales, TheLastRecordsNeedANameAndAFullTableTakesNoMore)
{
    CSystemProperty sp = WithScales(28);
    EXPECT_EQ(sp.AddScale(10, 1, 0, QString()), 1);  // the 29th may be unnamed
    EXPECT_EQ(sp.ScaleCnt, 29);
    EXPECT_EQ(sp.AddScale(10, 1, 0, QString()), 0);  // not the 30th
    EXPECT_EQ(sp.ScaleCnt, 29);
    EXPECT_EQ(sp.ScaleActive, 28);
    EXPECT_EQ(sp.AddScale(10, 2, 1, QStringLiteral("last")), 1);
    EXPECT_EQ(sp.ScaleCnt, 30);
    EXPECT_EQ(sp.ScaleActive, 29);
    const CSystemProperty full = sp;
    EXPECT_EQ(sp.AddScale(10, 3, 1, QStringLiteral("more")), 0);
    EXPECT_EQ(sp.ScaleCnt, 30);
    EXPECT_EQ(sp.ScaleActive, 29);
    for (int i = 0; i < CSystemProperty::MAX_SCALES; ++i)
        EXPECT_EQ(sp.scales[i].name, full.scales[i].name) << i;
}

// The index stays unless it reaches the new count, and then it becomes 0. With three scales and 2
// active, removing row 0 leaves two, so index 2 falls back to 0, now "obj1".
TEST(Scales, Removing)
{
    struct Case { int scales, active, removed, activeAfter; const char* activeName; } cases[] = {
        {3, 2, 2, 0, "obj0"},  // the active last row: the first becomes active
        {3, 1, 0, 1, "obj2"},  // a row before the active one: the next one is active
        {3, 2, 0, 0, "obj1"},  // the index falls off the end
        {3, 0, 1, 0, "obj0"},
        {1, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        CSystemProperty sp = WithScales(c.scales);
        sp.ScaleActive = c.active;
        ASSERT_TRUE(sp.RemoveScale(c.removed));
        EXPECT_EQ(sp.ScaleCnt, c.scales - 1);
        EXPECT_EQ(sp.ScaleActive, c.activeAfter) << c.removed;
        // Once the only scale is removed there is no active record whose name could be compared.
        if (c.activeName) {
            EXPECT_EQ(sp.scales[sp.ScaleActive].name, QString::fromLatin1(c.activeName));
        }
    }
    CSystemProperty sp = WithScales(2);
    // Valid rows run from 0 to ScaleCnt - 1, so with two scales row 2 is already refused.
    EXPECT_FALSE(sp.RemoveScale(2));
    EXPECT_FALSE(sp.RemoveScale(-1));
    EXPECT_EQ(sp.ScaleCnt, 2);
    sp.RemoveScale(0);
    // The second scale has moved up to row 0, so the same call empties the table and the pixel
    // defaults return.
    sp.RemoveScale(0);
    EXPECT_EQ(sp.ScaleUnitName(), QStringLiteral("pix"));
    EXPECT_EQ(sp.ConversionFactor(), 1.0);
}

// UpdateScale takes the factor as text and is more lenient than the list dialog: "abc" and "inf"
// are stored as 0 and the call still succeeds. Only an interval of 0 is replaced by 1; -4 is kept.
TEST(Scales, ActivatingAndUpdating)
{
    CSystemProperty sp = WithScales(3);
    EXPECT_TRUE(sp.SetActiveScale(1));
    EXPECT_EQ(sp.ScaleActive, 1);
    EXPECT_FALSE(sp.SetActiveScale(3));
    EXPECT_EQ(sp.ScaleActive, 1);

    struct Case { const char* text; int interval; double factor; int storedInterval; } cases[] = {
        {"0.25", 5, 0.25, 5},
        {"  2.5mm", 0, 2.5, 1},  // read like strtod; a zero interval becomes 1
        {"abc", 10, 0.0, 10},    // no number gives 0
        {"", 10, 0.0, 10},
        {"1e-3", -4, 0.001, -4},
        {"inf", 10, 0.0, 10},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sp.UpdateScale(1, QStringLiteral("新しい名前"), QString::fromLatin1(c.text), 2, c.interval));
        EXPECT_DOUBLE_EQ(sp.scales[1].factor, c.factor) << c.text;
        EXPECT_EQ(sp.scales[1].interval, c.storedInterval) << c.text;
        EXPECT_EQ(sp.scales[1].unit, 2);
        EXPECT_EQ(sp.scales[1].name, QStringLiteral("新しい名前"));
    }
    // Scale 1 is still active and the last case stored 0 in it. Unlike AddScale, an update doesn't
    // replace a zero factor by 1.
    EXPECT_EQ(sp.ConversionFactor(), 0.0);  // "abc"-like input: every value shows 0
    EXPECT_FALSE(sp.UpdateScale(3, QString(), QStringLiteral("1"), 0, 1));
}

TEST(Scales, SurviveASaveAndLoad)
{
    CSystemProperty sp = WithScales(2);
    sp.Save(QString::fromLatin1("scales.ini"));
    // A new object starts without scales, so what it reports after Load comes from the file. The
    // second scale was active, with the factor 2 / 100 = 0.02 and unit 1, mm.
    CSystemProperty back;
    back.Load(QString::fromLatin1("scales.ini"));
    EXPECT_EQ(back.ScaleCnt, 2);
    EXPECT_EQ(back.ScaleActive, 1);
    EXPECT_DOUBLE_EQ(back.ConversionFactor(), 0.02);
    EXPECT_EQ(back.ScaleUnitName(), QStringLiteral("mm"));
}
