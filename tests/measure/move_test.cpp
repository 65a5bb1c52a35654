/*
 * Drags one handle of a stored measurement with MoveItem and compares the result with what the
 * Compute functions give for the points expected after the drag. A table of cases feeds one
 * parameterized test: make adds the item, the test gives it a label and copies it, expect turns
 * the copy into the wanted result, and MoveItem then works on the stored item. The copy is taken
 * before the drag, so a case that leaves it alone asserts that nothing changes. Separate tests
 * cover odd stored values, indices outside the items and a polygon of two vertices.
 */
#include "measure/CImageMeasure.h"

#include "measure/MeasureGeometry.h"

#include <gtest/gtest.h>

namespace {
MeasurePoint P(int x, int y) { return {x, y}; }
// Lies clear of the items' points, which stay within 0 to 120. The expected copy carries the same
// rectangle, so a drag of the geometry must leave the label here.
const MeasureRect kLabel{300, 300, 340, 320};

// Each case commits one item (with a placed label), drags it and checks the
// result against the same geometry computed from the expected points.
struct MoveCase {
    const char* name;
    std::function<void(CImageMeasure&)> make;
    // Numbered per item type: in the table 0 drags the whole item (the centre for circle and
    // ellipse), while the label's number differs from type to type.
    int handle;
    // Matters to the circle's radius handle, whose result comes from the cursor and not from dx
    // and dy; the other cases leave it at {}.
    MeasurePoint cursor;
    int dx, dy;
    std::function<void(MeasureItem&)> expect;  // builds the expected item from a copy of the original
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MoveCase. It makes a failure show the case name.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class MoveItemTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveItemTest, AppliesTheHandle)
{
    const MoveCase& c = GetParam();
    CImageMeasure m;
    // Set before make runs, because Add gives the new item the defaults in force at that moment.
    m.defaultColor = 0x0000FF;
    m.defaultLineWidth = 3;
    c.make(m);
    ASSERT_EQ(m.count, 1);
    m.items[0].labelRect = kLabel;
    MeasureItem expected = m.items[0];
    c.expect(expected);
    m.MoveItem(0, c.handle, c.cursor, c.dx, c.dy);
    EXPECT_EQ(m.items[0], expected);
    // Checked against literals as well: should a Compute function overwrite colour or width, the
    // stored item and the expected copy would change alike and still be equal.
    EXPECT_EQ(m.items[0].color, 0x0000FFu);
    EXPECT_EQ(m.items[0].lineWidth, 3);
}

// Takes the rectangle by value, so the caller's one, often the constant kLabel, stays as it is.
MeasureRect Moved(MeasureRect r, int dx, int dy)
{
    r.Offset(dx, dy);
    return r;
}

auto line = [](CImageMeasure& m) { m.Add(ComputeLine, P(10, 10), P(50, 10)); };
auto angle = [](CImageMeasure& m) { m.Add(ComputeAngle, P(100, 0), P(0, 0), P(0, 100)); };
// The third point is 30 from the line through the first two. Handle 2 moves that line by 10 and
// leaves a distance of 20; handle 4 moves the third point by 20 and makes it 50.
auto interval = [](CImageMeasure& m) { m.Add(ComputeInterval, P(0, 0), P(100, 0), P(50, 30)); };
auto rect = [](CImageMeasure& m) { m.Add(ComputeRect, P(10, 20), P(60, 80)); };
// The second point lies on the rim, so the radius is 120 - 100 = 20, the value the centre drag has
// to keep.
auto circle = [](CImageMeasure& m) { m.Add(ComputeCircleAroundCenter, P(100, 100), P(120, 100)); };
auto ellipse = [](CImageMeasure& m) { m.Add(ComputeEllipse, P(0, 0), P(20, 0), P(10, 5)); };
auto polygon = [](CImageMeasure& m) {
    const MeasurePoint sq[] = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    m.Add(ComputePolygon, sq, 4);
};
auto perp = [](CImageMeasure& m) { m.Add(ComputePerpendicular, P(0, 0), P(100, 0), P(50, 40)); };

// Handles of points count from 1. A rectangle corner moves just the two sides that meet there:
// right top by (1, 2) turns (10, 20)-(60, 80) into (10, 22)-(61, 80). The circle's radius becomes
// the distance from centre to cursor, so a cursor at (100, 130) gives 30, and one on the centre,
// which would give 0, leaves the item unchanged. Handle numbers a type doesn't have, a polygon
// vertex beyond its count and -1 change nothing either.
INSTANTIATE_TEST_SUITE_P(
    Handles, MoveItemTest,
    ::testing::Values(
        MoveCase{"line end 1", line, 1, {}, 5, 0, [](MeasureItem& e) { ComputeLine(e, P(15, 10), P(50, 10)); }},
        MoveCase{"line end 2", line, 2, {}, 0, 4, [](MeasureItem& e) { ComputeLine(e, P(10, 10), P(50, 14)); }},
        MoveCase{"line whole", line, 0, {}, -3, 2, [](MeasureItem& e) { ComputeLine(e, P(7, 12), P(47, 12)); }},
        MoveCase{"line label", line, 3, {}, 6, 7, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 6, 7); }},
        MoveCase{"line unknown handle", line, 9, {}, 6, 7, [](MeasureItem&) {}},
        MoveCase{"angle arm 1", angle, 1, {}, 0, 10,
                 [](MeasureItem& e) { ComputeAngle(e, P(100, 10), P(0, 0), P(0, 100)); }},
        MoveCase{"angle vertex", angle, 2, {}, 5, 5,
                 [](MeasureItem& e) { ComputeAngle(e, P(100, 0), P(5, 5), P(0, 100)); }},
        MoveCase{"angle arm 2", angle, 3, {}, 10, 0,
                 [](MeasureItem& e) { ComputeAngle(e, P(100, 0), P(0, 0), P(10, 100)); }},
        MoveCase{"angle whole", angle, 0, {}, 1, 2,
                 [](MeasureItem& e) { ComputeAngle(e, P(101, 2), P(1, 2), P(1, 102)); }},
        MoveCase{"angle label", angle, 4, {}, 1, 2, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 1, 2); }},
        MoveCase{"interval first line", interval, 2, {}, 0, 10,
                 [](MeasureItem& e) { ComputeInterval(e, P(0, 10), P(100, 10), P(50, 30)); }},
        MoveCase{"interval second line", interval, 4, {}, 0, 20,
                 [](MeasureItem& e) { ComputeInterval(e, P(0, 0), P(100, 0), P(50, 50)); }},
        MoveCase{"interval both", interval, 0, {}, 3, 3,
                 [](MeasureItem& e) { ComputeInterval(e, P(3, 3), P(103, 3), P(53, 33)); }},
        MoveCase{"interval label", interval, 5, {}, 3, 3, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 3, 3); }},
        MoveCase{"rect both", rect, 0, {}, 1, 1, [](MeasureItem& e) { ComputeRect(e, P(11, 21), P(61, 81)); }},
        MoveCase{"rect left top", rect, 1, {}, 1, 2, [](MeasureItem& e) { ComputeRect(e, P(11, 22), P(60, 80)); }},
        MoveCase{"rect right top", rect, 2, {}, 1, 2, [](MeasureItem& e) { ComputeRect(e, P(10, 22), P(61, 80)); }},
        MoveCase{"rect right bottom", rect, 3, {}, 1, 2, [](MeasureItem& e) { ComputeRect(e, P(10, 20), P(61, 82)); }},
        MoveCase{"rect left bottom", rect, 4, {}, 1, 2, [](MeasureItem& e) { ComputeRect(e, P(11, 20), P(60, 82)); }},
        MoveCase{"rect label", rect, 5, {}, 1, 2, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 1, 2); }},
        MoveCase{"circle centre keeps radius", circle, 0, {}, 10, -5,
                 [](MeasureItem& e) { SetCircleValues(e, P(110, 95), 20.0); }},
        MoveCase{"circle radius follows cursor", circle, 1, P(100, 130), 0, 30,
                 [](MeasureItem& e) { SetCircleValues(e, P(100, 100), 30.0); }},
        MoveCase{"circle radius onto centre keeps it", circle, 1, P(100, 100), -20, 0, [](MeasureItem&) {}},
        MoveCase{"circle label", circle, 2, {}, 4, 4, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 4, 4); }},
        MoveCase{"ellipse centre moves, axes stay", ellipse, 0, {}, 7, 8,
                 [](MeasureItem& e) {
                     // The centre computed from the axis (0, 0)-(20, 0) is (10, 0), and the drag
                     // adds (7, 8). Nothing is recomputed, so axes, angle and results have to stay
                     // as they were.
                     e.center = P(17, 8);
                     e.bounds = Moved(e.bounds, 7, 8);
                 }},
        MoveCase{"ellipse label", ellipse, 1, {}, 7, 8, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 7, 8); }},
        MoveCase{"polygon vertex 3", polygon, 3, {}, 10, 10,
                 [](MeasureItem& e) {
                     // Vertex handle 3 is index 2: (10, 10) moves to (20, 20) and its neighbours
                     // stay.
                     const MeasurePoint v[] = {P(0, 0), P(10, 0), P(20, 20), P(0, 10)};
                     ComputePolygon(e, v, 4);
                 }},
        MoveCase{"polygon whole", polygon, 0, {}, 5, 0,
                 [](MeasureItem& e) {
                     const MeasurePoint v[] = {P(5, 0), P(15, 0), P(15, 10), P(5, 10)};
                     ComputePolygon(e, v, 4);
                 }},
        MoveCase{"polygon vertex beyond count", polygon, 5, {}, 5, 0, [](MeasureItem&) {}},
        MoveCase{"polygon label", polygon, POLYGON_LABEL_HANDLE, {}, 5, 0,
                 [](MeasureItem& e) { e.labelRect = Moved(kLabel, 5, 0); }},
        MoveCase{"perpendicular C", perp, 3, {}, 10, 0,
                 [](MeasureItem& e) { ComputePerpendicular(e, P(0, 0), P(100, 0), P(60, 40)); }},
        MoveCase{"perpendicular B", perp, 2, {}, 0, 100,
                 [](MeasureItem& e) { ComputePerpendicular(e, P(0, 0), P(100, 100), P(50, 40)); }},
        MoveCase{"perpendicular all", perp, 0, {}, 2, 2,
                 [](MeasureItem& e) { ComputePerpendicular(e, P(2, 2), P(102, 2), P(52, 42)); }},
        MoveCase{"perpendicular label", perp, 4, {}, 2, 2, [](MeasureItem& e) { e.labelRect = Moved(kLabel, 2, 2); }},
        MoveCase{"undecided handle", line, -1, {}, 5, 5, [](MeasureItem&) {}}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so "line end
        // 1" becomes line_end_1. Names must still differ after the replacement.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });
}

// Handle 1 would set the radius of the other circle type; here it moves the centre like handle 0,
// and the cursor at (0, 0) has no effect.
TEST(MoveItem, CircleOfType6OnlyMovesCentreAndBounds)
{
    CImageMeasure m;
    m.Add(ComputeCircleAroundCenter, P(100, 100), P(110, 100));
    m.items[0].type = MT_CIRCLE_ALT;
    // Neither these bounds nor the circumference fit a circle of radius 10, so recomputing them
    // would show. Moved by (5, -2) the bounds become {6, 0, 8, 2}.
    m.items[0].bounds = {1, 2, 3, 4};  // as a file may hold them
    m.items[0].circumference = 1234;
    MeasureItem expected = m.items[0];
    expected.center = P(105, 98);
    expected.bounds = {6, 0, 8, 2};
    m.MoveItem(0, 1, P(0, 0), 5, -2);
    EXPECT_EQ(m.items[0], expected);
}

TEST(MoveItem, IgnoresIndicesOutsideTheItems)
{
    CImageMeasure m;
    m.Add(ComputeLine, P(0, 0), P(10, 0));
    m.Add(ComputeLine, P(0, 0), P(20, 0));
    // Leaves a real line in slot 1, now just past the end, so that moving it by mistake would
    // alter its points.
    m.count = 1;
    const CImageMeasure before = m;
    for (int index : {-1, 1, 100, 5000})
        m.MoveItem(index, 0, P(0, 0), 5, 5);
    // Goes over every slot and not just up to count, because a wrong write would land behind
    // count.
    for (int i = 0; i < MAX_MEASURE_ITEMS; ++i)
        EXPECT_EQ(m.items[i], before.items[i]);
}

// The dragged vertex moves, but with two vertices nothing is recomputed. The perimeter of 77
// matches no figure through these points, so a fresh calculation would be noticed.
TEST(MoveItem, PolygonFromAFileWithTooFewVerticesKeepsItsValues)
{
    CImageMeasure m;
    m.count = 1;
    MeasureItem& it = m.items[0];
    it.type = MT_POLYGON;
    it.vertexCount = 2;
    it.vertices[0] = P(0, 0);
    it.vertices[1] = P(5, 5);
    it.perimeter = 77;
    m.MoveItem(0, 1, P(0, 0), 1, 1);
    EXPECT_EQ(it.vertices[0], P(1, 1));
    EXPECT_EQ(it.perimeter, 77);
}
