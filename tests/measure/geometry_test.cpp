/*
 * Checks the functions that turn clicked points into measure items: lengths, angles, areas,
 * centres, feet and bounds. Most cases are tables of points with results worked out by hand, run
 * through one function and compared field by field. Integer results are cut towards zero, and
 * areas and degrees rest on a shortened pi, so several expected values differ slightly from exact
 * geometry. Functions that can refuse their points return false and must leave their output as it
 * was.
 */
#include "measure/MeasureGeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>

namespace {
MeasureRect R(int l, int t, int r, int b) { return {l, t, r, b}; }
MeasurePoint P(int x, int y) { return {x, y}; }
}

TEST(Geometry, ConstantsAreTheProgramsOwn)
{
    // Seven decimals put this constant about 5.4e-8 below pi, so RAD_TO_DEG is a little too large
    // and a right angle comes out above 90.
    EXPECT_EQ(PI_APPROX, 3.1415926);
    EXPECT_DOUBLE_EQ(RAD_TO_DEG, 180.0 / 3.1415926);
    EXPECT_DOUBLE_EQ(DEG_TO_RAD, 3.1415926 / 180.0);
}

TEST(Geometry, TruncationAndHalvingGoTowardsZero)
{
    // Converting an out-of-range or NaN double to int is undefined in C++, so the function has to
    // saturate and map NaN to 0 itself.
    struct Case { double v; int expected; } cases[] = {
        {1.9, 1}, {-1.9, -1}, {-0.5, 0}, {4.999999, 4}, {1e20, INT_MAX}, {-1e20, INT_MIN}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TruncateToInt(c.v), c.expected) << c.v;
    // -3 / 2 is -1 here; an arithmetic shift would give -2.
    EXPECT_EQ(HalfSum(-3, 0), -1);
    EXPECT_EQ(HalfSum(3, 0), 1);
    // INT_MAX + INT_MAX does not fit an int, so the sum needs a wider type before it is halved.
    EXPECT_EQ(HalfSum(INT_MAX, INT_MAX), INT_MAX);
}

TEST(Geometry, ProjectPointOnLineTruncatesTheFoot)
{
    // The distance belongs to the exact foot, not the truncated one: from (1, 3) to (1.8, 0.6) it
    // is 2.53, while to (1, 0) it would be 3. In the last case the foot lies beyond the end point
    // (100, 40), as the line is taken as endless.
    struct Case { MeasurePoint l1, l2, p, foot; double d; } cases[] = {
        {P(0, 0), P(10, 0), P(5, 7), P(5, 0), 7.0},
        {P(0, 0), P(3, 1), P(1, 3), P(1, 0), 8.0 / std::sqrt(10.0)},     // (1.8, 0.6)
        {P(0, 0), P(3, 1), P(-1, -3), P(-1, 0), 8.0 / std::sqrt(10.0)},  // (-1.8, -0.6), not floored
        {P(100, 0), P(100, 40), P(130, 50), P(100, 50), 30.0},
    };
    for (const auto& c : cases) {
        MeasurePoint foot;
        double d = -1;
        ASSERT_TRUE(ProjectPointOnLine(c.l1, c.l2, c.p, foot, d));
        EXPECT_EQ(foot, c.foot);
        EXPECT_DOUBLE_EQ(d, c.d);
    }
    // The preset values show that a refused call does not write the foot.
    MeasurePoint foot{7, 7};
    double d = -1;
    EXPECT_FALSE(ProjectPointOnLine(P(3, 3), P(3, 3), P(0, 0), foot, d));
    EXPECT_EQ(foot, P(7, 7));
    // Extreme coordinates must not overflow.
    ASSERT_TRUE(ProjectPointOnLine(P(INT_MIN, INT_MIN), P(INT_MAX, INT_MAX), P(INT_MIN, INT_MAX), foot, d));
    EXPECT_TRUE(std::isfinite(d));
}

TEST(Geometry, LineAndRectangle)
{
    MeasureItem it;
    ComputeLine(it, P(10, 10), P(13, 14));
    EXPECT_EQ(it.type, MT_LINE);
    EXPECT_DOUBLE_EQ(it.length, 5.0);
    EXPECT_EQ(it.bounds, R(10, 10, 13, 14));
    ComputeLine(it, P(13, 4), P(10, 14));
    // Left and top come from different end points here, so the bounds take the minimum and maximum
    // of each axis separately.
    EXPECT_EQ(it.bounds, R(10, 4, 13, 14));

    // Drawn from bottom right to top left: kept as clicked, bounds normalised.
    ComputeRect(it, P(10, 20), P(4, 2));
    EXPECT_EQ(it.type, MT_RECT);
    EXPECT_EQ(it.corner1, P(10, 20));
    EXPECT_EQ(it.corner2, P(4, 2));
    // Sides of 6 and 18 give 2 * (6 + 18) = 48 and 6 * 18 = 108.
    EXPECT_DOUBLE_EQ(it.perimeter, 48.0);
    EXPECT_DOUBLE_EQ(it.area, 108.0);
    EXPECT_EQ(it.bounds, R(4, 2, 10, 20));
}

TEST(Geometry, AngleUsesTheApproximatePi)
{
    struct Case { MeasurePoint e1, v, e2; double deg; } cases[] = {
        {P(10, 0), P(0, 0), P(0, 10), 90.0000015352345},
        {P(0, 10), P(0, 0), P(10, 0), 90.0000015352345},  // arms swapped
        {P(0, 0), P(0, 0), P(0, 10), 90.0000015352345},   // zero-length arm
        {P(10, 0), P(0, 0), P(10, 10), 45.00000076761725},
        {P(10, 0), P(0, 0), P(0, -10), 90.0000015352345},  // never reflex
    };
    for (const auto& c : cases) {
        MeasureItem it;
        ComputeAngle(it, c.e1, c.v, c.e2);
        // The shortened pi adds about 1.5e-6 degrees to a right angle, far more than this
        // tolerance, so a switch to M_PI would fail here.
        EXPECT_NEAR(it.value, c.deg, 1e-10);
        EXPECT_EQ(it.pts[0], c.e1);
        // The vertex is stored twice, so points 0 and 1 form one arm and points 2 and 3 the other.
        EXPECT_EQ(it.pts[1], c.v);
        EXPECT_EQ(it.pts[2], c.v);
        EXPECT_EQ(it.pts[3], c.e2);
    }
    MeasureItem it;
    ComputeAngle(it, P(10, 0), P(0, 0), P(0, 10));
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", it.value);
    EXPECT_STREQ(shown, "90.0");
    // A straight angle is the largest there is; with pi approximated it lies
    // a few millionths above 180 and shows as 180.0.
    ComputeAngle(it, P(-7, 3), P(0, 0), P(7, -3));
    std::snprintf(shown, sizeof shown, "%.1f", it.value);
    EXPECT_STREQ(shown, "180.0");
}

TEST(Geometry, AngleOfParallelArmsIsAlwaysANumber)
{
    // Rounding can push the cosine of parallel arms past 1.
    for (int x = -12; x <= 12; ++x) {
        for (int y = -12; y <= 12; ++y) {
            for (int m = 1; m <= 4; ++m) {
                MeasureItem it;
                ComputeAngle(it, P(x, y), P(0, 0), P(m * x, m * y));
                // acos of a value even slightly outside -1 to 1 is NaN. The loops also pass
                // through x = y = 0, where both arms have no length.
                ASSERT_TRUE(std::isfinite(it.value)) << x << "," << y << " x" << m;
                ComputeAngle(it, P(x, y), P(0, 0), P(-m * x, -m * y));
                ASSERT_TRUE(std::isfinite(it.value)) << x << "," << y << " x-" << m;
                // The largest angle is 180 * pi / 3.1415926, about 180.0000031, so this limit
                // leaves room for the shortened pi only.
                EXPECT_LT(it.value, 180.00001);
            }
        }
    }
}

TEST(Geometry, ClampedExtents)
{
    MeasureItem it;
    // All points left of the image: the running maximum starts at 0.
    ComputeAngle(it, P(-10, 5), P(-20, 5), P(-15, 20));
    // The rightmost point is at -10, yet the right edge is 0: the box is wider than the points.
    EXPECT_EQ(it.bounds, R(-20, 5, 0, 20));
    // Far beyond one million the minimum never rises above its start.
    ComputeAngle(it, P(2000000, 2000000), P(2000010, 2000000), P(2000010, 2000010));
    EXPECT_EQ(it.bounds, R(1000000, 1000000, 2000010, 2000010));
}

TEST(Geometry, Interval)
{
    // q1 and q2 are the expected ends of the second line. In the last case half of 5 is cut to 2,
    // so the copy runs from 18 to 22 and is 4 long.
    struct Case { MeasurePoint p0, p1, p2, q1, q2; double value; } cases[] = {
        // Vertical first line: the second is a copy centred on P2.
        {P(100, 0), P(100, 40), P(130, 50), P(130, 30), P(130, 70), 30.0},
        {P(0, 0), P(10, 0), P(5, 7), P(0, 7), P(10, 7), 7.0},
        // Slope 1: distance of (0, 10) from y = x.
        {P(0, 0), P(10, 10), P(0, 10), P(-5, 5), P(5, 15), 10.0 / std::sqrt(2.0)},
        // Odd length: the halves are truncated towards zero on both sides.
        {P(0, 0), P(5, 0), P(20, 3), P(18, 3), P(22, 3), 3.0},
    };
    for (const auto& c : cases) {
        MeasureItem it;
        ComputeInterval(it, c.p0, c.p1, c.p2);
        EXPECT_EQ(it.type, MT_INTERVAL);
        // The stored order alternates between the lines: start of the first, start of the second,
        // end of the first, end of the second.
        EXPECT_EQ(it.pts[0], c.p0);
        EXPECT_EQ(it.pts[1], c.q1);
        EXPECT_EQ(it.pts[2], c.p1);
        EXPECT_EQ(it.pts[3], c.q2);
        EXPECT_NEAR(it.value, c.value, 1e-12);
    }
    MeasureItem it;
    ComputeInterval(it, P(100, 0), P(100, 40), P(130, 50));
    // The bottom edge 70 comes from the computed copy, not from a clicked point.
    EXPECT_EQ(it.bounds, R(100, 0, 130, 70));
}

TEST(Geometry, Circles)
{
    MeasureItem it;
    ComputeCircleCenter(it, P(50, 60), P(56, 68));
    EXPECT_EQ(it.type, MT_CIRCLE);
    EXPECT_DOUBLE_EQ(it.radius, 10.0);
    EXPECT_DOUBLE_EQ(it.circumference, 62.831852);
    EXPECT_DOUBLE_EQ(it.area, 314.15926);
    // The shortened pi makes the circumference about 1.07e-6 smaller than 20 * M_PI.
    EXPECT_GT(std::fabs(it.circumference - 20 * M_PI), 1e-7);
    EXPECT_EQ(it.center, P(50, 60));
    EXPECT_EQ(it.bounds, R(40, 50, 60, 70));
    // A rim on the centre keeps the radius (edits rely on this).
    ComputeCircleCenter(it, P(0, 0), P(0, 0));
    EXPECT_DOUBLE_EQ(it.radius, 10.0);
    EXPECT_EQ(it.bounds, R(-10, -10, 10, 10));

    ComputeCircle2Pt(it, P(0, 0), P(3, 0));
    EXPECT_EQ(it.center, P(1, 0));
    EXPECT_DOUBLE_EQ(it.radius, 1.5);
    // The centre is cut from 1.5 to 1 before the box is made: 1 - 1.5 = -0.5 becomes 0 and 1 + 1.5
    // = 2.5 becomes 2. The radius keeps its fraction.
    EXPECT_EQ(it.bounds, R(0, -1, 2, 1));
    ComputeCircle2Pt(it, P(-3, 0), P(0, 0));
    EXPECT_EQ(it.center, P(-1, 0));

    ASSERT_TRUE(ComputeCircle3Pt(it, P(0, 0), P(10, 0), P(0, 10)));
    // The corner at (0, 0) is a right angle, so the centre is the middle of the opposite side.
    EXPECT_EQ(it.center, P(5, 5));
    EXPECT_DOUBLE_EQ(it.radius, std::sqrt(50.0));
    ASSERT_TRUE(ComputeCircle3Pt(it, P(0, 10), P(10, 0), P(20, 10)));  // b != 0 branch
    EXPECT_EQ(it.center, P(10, 10));
    EXPECT_DOUBLE_EQ(it.radius, 10.0);
}

TEST(Geometry, NoCircleThroughDegeneratePoints)
{
    struct Case { MeasurePoint a, b, c; } cases[] = {
        {P(0, 0), P(1, 1), P(2, 2)},
        {P(5, 5), P(5, 5), P(9, 1)},
        {P(3, 4), P(3, 4), P(3, 4)},
        {P(0, 0), P(0, 7), P(0, -7)},
    };
    for (const auto& c : cases) {
        MeasureItem it;
        // The preset radius shows whether a refused call wrote anything before it gave up.
        it.radius = 42;
        EXPECT_FALSE(ComputeCircle3Pt(it, c.a, c.b, c.c));
        EXPECT_EQ(it.type, 0);
        EXPECT_EQ(it.radius, 42);
    }
}

TEST(Geometry, Ellipse)
{
    MeasureItem it;
    ASSERT_TRUE(ComputeEllipse(it, P(0, 0), P(20, 0), P(10, 5)));
    EXPECT_EQ(it.type, MT_ELLIPSE);
    EXPECT_EQ(it.center, P(10, 0));
    EXPECT_DOUBLE_EQ(it.a, 10.0);
    EXPECT_DOUBLE_EQ(it.b, 5.0);
    EXPECT_DOUBLE_EQ(it.angle, 0.0);
    // Agrees with Ramanujan's approximation for h = 1/9: 3.1415926 * 15 * 1.027976.
    EXPECT_NEAR(it.perimeter, 48.44224025, 1e-8);
    EXPECT_DOUBLE_EQ(it.area, 157.07963);
    // The sampled extremes come out as 4.99999... and are truncated.
    EXPECT_EQ(it.bounds, R(0, -4, 20, 4));

    ASSERT_TRUE(ComputeEllipse(it, P(0, 0), P(10, 10), P(0, 10)));
    // The axis angle follows the true pi: PI_APPROX / 4 would be off by about 1.3e-8 and fail.
    EXPECT_NEAR(it.angle, M_PI / 4, 1e-15);
    EXPECT_NEAR(it.b, 10 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(it.center, P(5, 5));

    // A vertical first axis, either way up: the semi-axis across it is the
    // horizontal distance of the third point.
    const struct {
        MeasurePoint p0, p1;
        double angle;
    } vertical[] = {{P(7, 0), P(7, 30), PI_APPROX / 2}, {P(7, 30), P(7, 0), -PI_APPROX / 2}};
    for (const auto& c : vertical) {
        ASSERT_TRUE(ComputeEllipse(it, c.p0, c.p1, P(20, 15)));
        EXPECT_DOUBLE_EQ(it.a, 15.0);
        EXPECT_DOUBLE_EQ(it.b, 13.0);
        EXPECT_NEAR(it.angle, c.angle, 1e-6);
        EXPECT_EQ(it.center, P(7, 15));
        EXPECT_DOUBLE_EQ(it.area, 15 * PI_APPROX * 13);
        // 7 -+ 13 across, sampled and truncated.
        EXPECT_EQ(it.bounds.left, -5);
        // The exact edge is 20, but the nearest sample falls just short of it and is cut to 19.
        EXPECT_EQ(it.bounds.right, 19);
        EXPECT_EQ(it.bounds.top, 0);
        EXPECT_GE(it.bounds.bottom, 29);
    }

    MeasureItem untouched;
    EXPECT_FALSE(ComputeEllipse(untouched, P(7, 3), P(7, 3), P(20, 15)));
    EXPECT_EQ(untouched, MeasureItem{});
}

TEST(Geometry, Polygon)
{
    const MeasurePoint cw[] = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    const MeasurePoint ccw[] = {P(0, 10), P(10, 10), P(10, 0), P(0, 0)};
    // The signed area changes sign with the winding, so both orders must give the same positive
    // 100.
    for (const MeasurePoint* pts : {cw, ccw}) {
        MeasureItem it;
        ASSERT_TRUE(ComputePolygon(it, pts, 4));
        EXPECT_EQ(it.vertexCount, 4);
        EXPECT_DOUBLE_EQ(it.perimeter, 40.0);
        EXPECT_DOUBLE_EQ(it.area, 100.0);
        EXPECT_EQ(it.bounds, R(0, 0, 10, 10));
    }
    MeasureItem it;
    const MeasurePoint tri[] = {P(0, 0), P(4, 0), P(0, 3)};
    ASSERT_TRUE(ComputePolygon(it, tri, 3));
    // The closing edge back to the first point counts: 4 + 5 + 3 = 12.
    EXPECT_DOUBLE_EQ(it.perimeter, 12.0);
    EXPECT_DOUBLE_EQ(it.area, 6.0);

    MeasureItem two;
    EXPECT_FALSE(ComputePolygon(two, tri, 2));
    EXPECT_EQ(two, MeasureItem{});

    // More than the record holds: only what is stored is measured.
    MeasurePoint many[40];
    for (int i = 0; i < 40; ++i)
        many[i] = P(i, i % 2 ? 10 : 0);
    ASSERT_TRUE(ComputePolygon(it, many, 40));
    EXPECT_EQ(it.vertexCount, MAX_POLYGON_VERTICES);
    // The x of each vertex is its index, so a right edge of 29 shows that vertices 30 to 39 were
    // left out.
    EXPECT_EQ(it.bounds, R(0, 0, 29, 10));
}

TEST(Geometry, Perpendicular)
{
    MeasureItem it;
    ComputePerpendicular(it, P(0, 0), P(10, 0), P(5, 7));
    EXPECT_EQ(it.type, MT_PERPENDICULAR);
    // The points are stored as A, B, C and then the computed foot.
    EXPECT_EQ(it.pts[3], P(5, 0));
    EXPECT_DOUBLE_EQ(it.value, 7.0);
    // The base line is not part of the bounds.
    EXPECT_EQ(it.bounds, R(5, 0, 5, 7));

    // Coinciding base points: the foot is A and the distance that from C to A.
    ComputePerpendicular(it, P(2, 2), P(2, 2), P(5, 6));
    // ProjectPointOnLine refuses such a base, so the item needs this fallback; the distance is
    // that of a 3-4-5 triangle.
    EXPECT_EQ(it.pts[3], P(2, 2));
    EXPECT_DOUBLE_EQ(it.value, 5.0);
    EXPECT_EQ(it.bounds, R(2, 2, 5, 6));
}
