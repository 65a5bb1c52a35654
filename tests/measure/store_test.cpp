#include "measure/CImageMeasure.h"

#include "app/ui/CAppRoot.h"
#include "measure/MeasureGeometry.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
MeasurePoint P(int x, int y) { return {x, y}; }

// A store of n lines whose lengths are 1, 2, ... n, so an item's length tells
// which commit made it.
void FillLines(CImageMeasure& m, int n)
{
    for (int i = 0; i < n; ++i)
        m.Add(ComputeLine, P(0, 0), P(i + 1, 0));
}
}

TEST(Store, EmptyWithTheProgramDefaults)
{
    CImageMeasure m;
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.defaultColor, 16776960u);
    EXPECT_EQ(m.defaultLineWidth, 1);
    CAppRoot app;
    EXPECT_EQ(app.document.measure.count, 0);
}

TEST(Store, CommitGivesTheDefaultStyleAndAnUnplacedLabel)
{
    CImageMeasure m;
    m.items[0].labelRect = {1, 2, 3, 4};
    m.defaultColor = 0x123456;
    m.defaultLineWidth = 7;
    ASSERT_EQ(m.Add(ComputeLine, P(10, 10), P(13, 14)), 1);
    EXPECT_EQ(m.count, 1);
    EXPECT_EQ(m.items[0].color, 0x123456u);
    EXPECT_EQ(m.items[0].lineWidth, 7);
    EXPECT_TRUE(m.items[0].labelRect.IsNull());
    EXPECT_DOUBLE_EQ(m.items[0].length, 5.0);
}

TEST(Store, TheLastSlotIsComputedButNotCounted)
{
    CImageMeasure m;
    FillLines(m, 98);
    EXPECT_EQ(m.count, 98);
    m.Add(ComputeLine, P(0, 0), P(99, 0));
    EXPECT_EQ(m.count, 99);
    EXPECT_DOUBLE_EQ(m.items[98].length, 99.0);
    // The 100th commit lands in slot 99 but count stays 99...
    EXPECT_EQ(m.Add(ComputeLine, P(0, 0), P(500, 0)), 1);
    EXPECT_EQ(m.count, 99);
    EXPECT_DOUBLE_EQ(m.items[99].length, 500.0);
    // ...and the next one overwrites it.
    m.Add(ComputeRect, P(0, 0), P(3, 3));
    EXPECT_EQ(m.count, 99);
    EXPECT_EQ(m.items[99].type, MT_RECT);
    EXPECT_DOUBLE_EQ(m.items[98].length, 99.0);
}

TEST(Store, AFullStoreFromAFileRefusesCommits)
{
    CImageMeasure m;
    FillLines(m, 99);
    m.count = 100;
    const CImageMeasure before = m;
    EXPECT_EQ(m.Add(ComputeLine, P(0, 0), P(1, 1)), 0);
    EXPECT_EQ(m.count, 100);
    for (int i = 0; i < MAX_MEASURE_ITEMS; ++i)
        EXPECT_EQ(m.items[i], before.items[i]);
}

TEST(Store, FailedGeometryLeavesTheStoreUnchanged)
{
    const MeasurePoint two[] = {P(0, 0), P(5, 5)};
    const std::pair<const char*, std::function<int(CImageMeasure&)>> cases[] = {
        {"ellipse axis of one point",
         [](CImageMeasure& m) { return m.Add(ComputeEllipse, P(4, 9), P(4, 9), P(9, 10)); }},
        {"polygon of two", [&](CImageMeasure& m) { return m.Add(ComputePolygon, two, 2); }},
        {"collinear circle", [](CImageMeasure& m) { return m.Add(ComputeCircle3Pt, P(0, 0), P(1, 1), P(2, 2)); }},
        // A rim on the centre would leave the new circle with the slot's
        // stale radius; no item is made.
        {"rim on centre", [](CImageMeasure& m) { return m.Add(ComputeCircleAroundCenter, P(7, 7), P(7, 7)); }},
    };
    for (const auto& [name, commit] : cases) {
        CImageMeasure m;
        FillLines(m, 2);
        m.items[2].radius = 33;
        const CImageMeasure before = m;
        EXPECT_EQ(commit(m), 0) << name;
        EXPECT_EQ(m.count, 2) << name;
        EXPECT_EQ(m.items[2], before.items[2]) << name;
    }
}

TEST(Store, EveryToolCommitsItsType)
{
    CImageMeasure m;
    const MeasurePoint sq[] = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    m.Add(ComputeLine, P(0, 0), P(1, 1));
    m.Add(ComputeAngle, P(10, 0), P(0, 0), P(0, 10));
    m.Add(ComputeInterval, P(0, 0), P(10, 0), P(5, 5));
    m.Add(ComputeRect, P(0, 0), P(4, 4));
    m.Add(ComputeCircleAroundCenter, P(5, 5), P(5, 9));
    m.Add(ComputeCircle2Pt, P(0, 0), P(4, 0));
    m.Add(ComputeCircle3Pt, P(0, 0), P(10, 0), P(0, 10));
    m.Add(ComputeEllipse, P(0, 0), P(20, 0), P(10, 5));
    m.Add(ComputePolygon, sq, 4);
    m.Add(ComputePerpendicular, P(0, 0), P(10, 0), P(5, 5));
    const int expected[] = {MT_LINE, MT_ANGLE,  MT_INTERVAL, MT_RECT,    MT_CIRCLE,
                            MT_CIRCLE, MT_CIRCLE, MT_ELLIPSE, MT_POLYGON, MT_PERPENDICULAR};
    ASSERT_EQ(m.count, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m.items[i].type, expected[i]) << i;
    EXPECT_DOUBLE_EQ(m.items[4].radius, 4.0);
}

TEST(Store, DeleteItems)
{
    struct Case {
        const char* name;
        int items, first;
        std::vector<int> rows;
        std::vector<double> kept;  // lengths of the items left, in order
    } cases[] = {
        // Item 3 from the image with items 2, 5 and 7 selected in the list.
        {"context and later rows", 8, 2, {1, 4, 6}, {1, 2, 4, 6, 8}},
        {"first of three", 3, 0, {}, {2, 3}},
        {"nothing under the cursor", 3, -1, {0, 1, 2}, {1, 2, 3}},
        {"first beyond count", 3, 5, {}, {1, 2, 3}},
        {"rows beyond count ignored", 3, 1, {2, 9}, {1}},
        {"duplicate rows", 4, 0, {2, 2, 0}, {2, 4}},
    };
    for (const auto& c : cases) {
        CImageMeasure m;
        FillLines(m, c.items);
        m.DeleteItems(c.first, c.rows);
        ASSERT_EQ(m.count, static_cast<int>(c.kept.size())) << c.name;
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_DOUBLE_EQ(m.items[i].length, c.kept[i]) << c.name << " item " << i;
    }
}

TEST(Store, DeletingMovesTheStaleTailDown)
{
    CImageMeasure m;
    FillLines(m, 99);
    m.Add(ComputeLine, P(0, 0), P(500, 0));  // into slot 99, not counted
    m.DeleteItems(0, {});
    EXPECT_EQ(m.count, 98);
    EXPECT_DOUBLE_EQ(m.items[97].length, 99.0);
    EXPECT_DOUBLE_EQ(m.items[98].length, 500.0);
    EXPECT_DOUBLE_EQ(m.items[99].length, 500.0);
}

TEST(Store, AssignmentCopiesEverySlotAndTheDefaults)
{
    CImageMeasure a;
    FillLines(a, 5);
    a.count = 2;  // slots 2..4 now stale
    a.defaultColor = 0xABCDEF;
    a.defaultLineWidth = 9;
    CImageMeasure b;
    b = a;
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(b.defaultColor, 0xABCDEFu);
    EXPECT_EQ(b.defaultLineWidth, 9);
    for (int i = 0; i < MAX_MEASURE_ITEMS; ++i)
        EXPECT_EQ(b.items[i], a.items[i]) << i;
    EXPECT_DOUBLE_EQ(b.items[4].length, 5.0);
}

TEST(Store, SetItemStyle)
{
    CImageMeasure m;
    FillLines(m, 3);
    m.SetItemStyle(1, 0x0000FF, 4);
    EXPECT_EQ(m.items[1].color, 0x0000FFu);
    EXPECT_EQ(m.items[1].lineWidth, 4);
    EXPECT_EQ(m.items[0].color, m.defaultColor);
    EXPECT_EQ(m.items[2].lineWidth, 1);
    m.SetItemStyle(100, 0, 0);  // outside the slots: ignored
    m.SetItemStyle(-1, 0, 0);
}

TEST(Store, HitTestAroundAHorizontalLine)
{
    CImageMeasure m;
    m.Add(ComputeLine, P(100, 100), P(200, 100));
    struct Case { MeasurePoint p; int hit; } cases[] = {
        {P(150, 100), 0},  {P(150, 90), 0},  {P(150, 89), -1},
        // Below, the grown bounds end before y = 110.
        {P(150, 110), -1}, {P(150, 109), 0},
        {P(90, 100), 0},   {P(89, 100), -1}, {P(209, 100), 0}, {P(210, 100), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.HitTest(c.p), c.hit) << c.p.x << "," << c.p.y;
}

TEST(Store, HitTestPerType)
{
    CImageMeasure m;
    m.Add(ComputeAngle, P(100, 0), P(0, 0), P(0, 100));         // 0
    m.Add(ComputeRect, P(300, 300), P(400, 400));               // 1
    m.Add(ComputePerpendicular, P(500, 0), P(700, 0), P(600, 50));  // 2: bounds (600,0)-(600,50)
    m.Add(ComputeInterval, P(0, 500), P(100, 500), P(50, 540)); // 3
    m.Add(ComputeLine, P(800, 800), P(800, 800));               // 4: zero length
    m.items[4].labelRect = {900, 900, 950, 920};
    m.Add(ComputeLine, P(300, 300), P(400, 400));               // 5: under the rectangle
    struct Case { MeasurePoint p; int hit; } cases[] = {
        {P(50, 5), 0},    // first arm
        {P(5, 50), 0},    // second arm
        {P(50, 50), -1},  // inside the corner, far from both arms
        {P(350, 350), 1}, // anywhere in the rectangle; it hides the line after it
        {P(605, 25), 2},  // the line C-F
        {P(595, 2), 2},   // the base line, inside the grown bounds
        {P(520, 2), -1},  // the base line, outside the bounds
        {P(50, 502), 3},  // first line of the interval
        {P(50, 538), 3},  // second line
        {P(50, 520), -1},
        {P(800, 800), -1},  // a zero-length line has no distance
        {P(910, 910), 4},   // ...but its label picks
        {P(950, 910), -1},  // the label's right edge is outside
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.HitTest(c.p), c.hit) << c.p.x << "," << c.p.y;
}

TEST(Store, HitTestIgnoresItemsBeyondCount)
{
    CImageMeasure m;
    m.Add(ComputeRect, P(0, 0), P(10, 10));
    m.count = 0;
    EXPECT_EQ(m.HitTest(P(5, 5)), -1);
}
