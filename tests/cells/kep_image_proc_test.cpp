#include "cells/CKepImageProc.h"
#include "cells/CellFixtures.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {
struct Expected {
    int area;
    cv::Rect rect;
    double cx, cy;
};

// The blobs of SevenBlobs(), as measured without filling holes.
const Expected B1{4, {1, 1, 2, 2}, 1.5, 1.5};
const Expected B2{5, {6, 1, 3, 3}, 7.2, 2.0};
const Expected B3{2, {0, 4, 1, 2}, 0.0, 4.5};
const Expected B4{8, {4, 5, 3, 3}, 5.0, 6.0};
const Expected B4Filled{9, {4, 5, 3, 3}, 5.0, 6.0};
const Expected B5{2, {8, 6, 2, 2}, 8.5, 6.5};
const Expected B6{1, {11, 8, 1, 1}, 11.0, 8.0};
const Expected B7{1, {5, 0, 1, 1}, 5.0, 0.0};

struct LabelCase {
    const char* name;
    int target = 0, border = 1, holes = 0, mode = 0;
    int minArea = 0, maxArea = 1000, maxCount = 1000;
    std::vector<Expected> blobs;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class Labelling : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Labelling, FindsOrdersAndMeasuresTheBlobs)
{
    const LabelCase& c = GetParam();
    CKepImageProc proc;
    proc.SetLabelMode(c.mode);
    proc.SetMaxBlobs(c.maxCount);
    proc.SetBlobMinMaxArea(c.minArea, c.maxArea);
    const cv::Mat binary = SevenBlobs();
    const cv::Mat before = binary.clone();
    const int n = proc.BlobExecute(binary, c.target, c.border, c.holes);

    ASSERT_EQ(n, static_cast<int>(c.blobs.size()));
    ASSERT_EQ(proc.GetNumBlobs(), n);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE("blob index " + std::to_string(i));
        const Expected& e = c.blobs[static_cast<size_t>(i)];
        EXPECT_EQ(proc.GetBlobArea(i), e.area);
        EXPECT_EQ(proc.GetBlobRect(i), e.rect);
        EXPECT_NEAR(proc.GetBlobPoint(i).x, e.cx, 1e-9);
        EXPECT_NEAR(proc.GetBlobPoint(i).y, e.cy, 1e-9);
    }
    EXPECT_EQ(cv::norm(binary, before, cv::NORM_INF), 0) << "the caller's image was changed";
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, Labelling,
    ::testing::Values(
        // Scan directions, every blob kept.
        LabelCase{"RowsTopToBottom", 0, 1, 0, 0, 0, 1000, 1000, {B7, B1, B2, B3, B4, B5, B6}},
        LabelCase{"RowsBottomToTop", 0, 1, 0, 1, 0, 1000, 1000, {B6, B4, B5, B3, B2, B1, B7}},
        LabelCase{"ColumnsLeftToRight", 0, 1, 0, 2, 0, 1000, 1000, {B3, B1, B4, B7, B2, B5, B6}},
        LabelCase{"ColumnsRightToLeft", 0, 1, 0, 3, 0, 1000, 1000, {B6, B5, B2, B4, B7, B1, B3}},
        LabelCase{"UnknownModeScansRows", 0, 1, 0, 7, 0, 1000, 1000, {B7, B1, B2, B3, B4, B5, B6}},
        // Border contact: B3, B6 and B7 touch the image's edges.
        LabelCase{"BorderExcluded", 0, 0, 0, 0, 0, 1000, 1000, {B1, B2, B4, B5}},
        // Holes filled before measuring: the ring counts its hole.
        LabelCase{"HolesIncluded", 0, 0, 1, 0, 0, 1000, 1000, {B1, B2, B4Filled, B5}},
        // Black objects: the background touches the edge, the ring's hole does not.
        LabelCase{"BlackBorderExcluded", 1, 0, 0, 0, 0, 1000, 1000, {{1, {5, 6, 1, 1}, 5.0, 6.0}}},
        // Area range, inclusive at both ends.
        LabelCase{"AreaTwoToFive", 0, 1, 0, 0, 2, 5, 1000, {B1, B2, B3, B5}},
        LabelCase{"AreaFourToFiveInclusive", 0, 1, 0, 0, 4, 5, 1000, {B1, B2}},
        LabelCase{"AreaOfFilledRing", 0, 1, 1, 0, 9, 9, 1000, {B4Filled}},
        LabelCase{"AreaRangeReversed", 0, 1, 0, 0, 5, 4, 1000, {}},
        // Maximum count keeps the first blobs of the scan.
        LabelCase{"MaxTwoTopDown", 0, 1, 0, 0, 0, 1000, 2, {B7, B1}},
        LabelCase{"MaxTwoBottomUp", 0, 1, 0, 1, 0, 1000, 2, {B6, B4}},
        LabelCase{"MaxAfterFiltering", 0, 0, 0, 0, 2, 1000, 3, {B1, B2, B4}},
        LabelCase{"MaxZero", 0, 1, 0, 0, 0, 1000, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });
}

TEST(LabellingDetails, BlackObjectsTouchingTheEdgeIncludeTheBackground)
{
    CKepImageProc proc;
    const cv::Mat art = SevenBlobs();
    ASSERT_EQ(proc.BlobExecute(art, 1, 1, 0), 2);
    EXPECT_EQ(proc.GetBlobArea(0), 12 * 9 - 23 - 1);
    EXPECT_EQ(proc.GetBlobRect(0), cv::Rect(0, 0, 12, 9));
    EXPECT_EQ(proc.GetBlobRect(1), cv::Rect(5, 6, 1, 1));
    const cv::Mat zeros = art == 0;
    cv::Mat bigOnly = zeros.clone();
    bigOnly.at<uchar>(6, 5) = 0;  // the ring's hole is a blob of its own
    const cv::Moments m = cv::moments(bigOnly, true);
    EXPECT_NEAR(proc.GetBlobPoint(0).x, m.m10 / m.m00, 1e-9);
    EXPECT_NEAR(proc.GetBlobPoint(0).y, m.m01 / m.m00, 1e-9);
}

TEST(LabellingDetails, OrderFollowsTheFirstPixelNotTheBoxCorner)
{
    // Both start in row 1; the diagonal's box reaches further left, but the
    // pair's first pixel comes first in the row.
    const cv::Mat art = FromArt({
        "..........",
        "..##..#...",
        ".....#....",
        "....#.....",
        "...#......",
        "..#.......",
        ".#........",
        "..........",
    });
    CKepImageProc proc;
    ASSERT_EQ(proc.BlobExecute(art, 0, 0, 0), 2);
    EXPECT_EQ(proc.GetBlobRect(0), cv::Rect(2, 1, 2, 1));
    EXPECT_EQ(proc.GetBlobRect(1), cv::Rect(1, 1, 6, 6));

    // Columns right to left: the diagonal's last column (6) comes first.
    proc.SetLabelMode(CKepImageProc::LABEL_COLUMNS_LEFT);
    ASSERT_EQ(proc.BlobExecute(art, 0, 0, 0), 2);
    EXPECT_EQ(proc.GetBlobRect(0), cv::Rect(1, 1, 6, 6));
}

TEST(LabellingDetails, HolesAreEnclosedFourConnectedBackground)
{
    // A diamond of diagonal steps encloses five pixels (4-connected to each
    // other, only diagonally to the outside); the U opens onto the edge.
    const cv::Mat art = FromArt({
        ".........",
        "...#.....",
        "..#.#....",
        ".#...#...",
        "..#.#....",
        "...#...#.",
        ".......#.",
        "......##.",
        ".........",
    });
    CKepImageProc proc;
    proc.SetBlobMinMaxArea(0, 1000);
    ASSERT_EQ(proc.BlobExecute(art, 0, 0, 0), 2);
    EXPECT_EQ(proc.GetBlobArea(0), 8);
    ASSERT_EQ(proc.BlobExecute(art, 0, 0, 1), 2);
    EXPECT_EQ(proc.GetBlobArea(0), 8 + 5);
    EXPECT_NEAR(proc.GetBlobPoint(0).x, 3.0, 1e-9);
    EXPECT_NEAR(proc.GetBlobPoint(0).y, 3.0, 1e-9);
    EXPECT_EQ(proc.GetBlobArea(1), 4) << "a blob without holes is unchanged";

    // A region open to the window's edge is no hole.
    const cv::Mat cup = FromArt({
        "#.#",
        "#.#",
        "###",
        "...",
    });
    ASSERT_EQ(proc.BlobExecute(cup, 0, 1, 1), 1);
    EXPECT_EQ(proc.GetBlobArea(0), 7);
}

TEST(LabellingDetails, ProcessingWindowLimitsTheSearchAndItsEdges)
{
    CKepImageProc proc;
    // Corners in any order: the window is their box, x 3..11, y 1..8.
    const cv::Point corners[4] = {{11, 8}, {3, 1}, {11, 1}, {3, 8}};
    proc.SetProcWoi(corners);
    cv::Point back[4];
    proc.GetProcWoi(back);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back[i], corners[i]);

    // B2 touches the window's top, B6 its corner; B1, B3 and B7 lie outside.
    ASSERT_EQ(proc.BlobExecute(SevenBlobs(), 0, 0, 0), 2);
    EXPECT_EQ(proc.GetBlobRect(0), B4.rect) << "results are in image coordinates";
    EXPECT_NEAR(proc.GetBlobPoint(0).x, B4.cx, 1e-9);
    EXPECT_EQ(proc.GetBlobRect(1), B5.rect);

    // A window reaching past the image is clipped to it.
    const cv::Point wide[4] = {{-5, -5}, {50, -5}, {50, 50}, {-5, 50}};
    proc.SetProcWoi(wide);
    EXPECT_EQ(proc.BlobExecute(SevenBlobs(), 0, 0, 0), 4);
    // One wholly outside finds nothing.
    const cv::Point outside[4] = {{20, 20}, {30, 20}, {30, 30}, {20, 30}};
    proc.SetProcWoi(outside);
    EXPECT_EQ(proc.BlobExecute(SevenBlobs(), 0, 1, 0), 0);
}

TEST(LabellingDetails, BadImagesGiveNoBlobsAndClearThePreviousRun)
{
    CKepImageProc proc;
    ASSERT_EQ(proc.BlobExecute(SevenBlobs(), 0, 1, 0), 7);
    const cv::Mat bad[] = {cv::Mat(), cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(255)),
                           cv::Mat(4, 4, CV_16UC1, cv::Scalar(255))};
    for (const cv::Mat& m : bad) {
        EXPECT_EQ(proc.BlobExecute(m, 0, 1, 0), -1);
        EXPECT_EQ(proc.GetNumBlobs(), 0);
    }
    // Queries outside the results give zeros.
    EXPECT_EQ(proc.GetBlobArea(0), 0);
    EXPECT_EQ(proc.GetBlobRect(-1), cv::Rect());
    EXPECT_EQ(proc.GetBlobPoint(3), cv::Point2d());
}

TEST(LabellingDetails, BlackObjectsOnAnInvertedImageMatchWhiteOnes)
{
    const cv::Mat art = SevenBlobs();
    cv::Mat inverted;
    cv::bitwise_not(art, inverted);
    for (int mode = 0; mode < 4; ++mode) {
        for (int holes = 0; holes < 2; ++holes) {
            CKepImageProc white, black;
            white.SetLabelMode(mode);
            black.SetLabelMode(mode);
            const int n = white.BlobExecute(art, 0, 0, holes);
            ASSERT_EQ(black.BlobExecute(inverted, 1, 0, holes), n);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(black.GetBlobRect(i), white.GetBlobRect(i));
                EXPECT_EQ(black.GetBlobArea(i), white.GetBlobArea(i));
            }
        }
    }
}
