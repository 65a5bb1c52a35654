/*
 * Checks how cell measuring turns an image into a list: area limits given in square scale units
 * become pixel counts, the image is cut at a grey level, the blobs are labelled, and their sizes
 * are converted back to scale units. Run returns the threshold it used, or -1 on failure, and
 * leaves the blobs in the CKepImageProc it was given. Rows then reads that same object, so it has
 * to follow Run and be passed the same factor. Images are small and drawn by hand or filled from
 * random data, which lets the expected counts be worked out on paper.
 */
#include "app/ui/CAppRoot.h"
#include "cells/CCellMeasure.h"
#include "cells/CellFixtures.h"
#include "common/TestHome.h"
#include "image/CImageMem.h"

#include <climits>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
// Uses EXPECT_TRUE because an ASSERT macro cannot stand in a function that returns a value; after
// a failed conversion the test is marked failed but goes on.
CImageMem ImageOf(const cv::Mat& m)
{
    CImageMem img;
    EXPECT_TRUE(img.FromMat(m));
    return img;
}

// One area read both as a lower and as an upper limit. The results differ when the area is no
// whole number of pixels: 10 units at factor 2.0 are 10 / 4 = 2.5 pixels, so the minimum rounds up
// to 3 and the maximum down to 2.
struct AreaCase {
    double area, factor;
    int asMinimum, asMaximum;
};

TEST(CellArea, ScaleUnitsBecomeWholePixelsInsideTheLimits)
{
    const AreaCase cases[] = {
        {10, 0.5, 40, 40},       {100, 0.5, 400, 400},  // 0.25 per pixel
        {10, 0.3, 112, 111},     {100, 0.3, 1112, 1111}, // 111 pixels are 9.99 units
        {10, 2.0, 3, 2},         {100, 2.0, 25, 25},     // 2 pixels are 8 units
        {10, 1.0, 10, 10},       {10, 0.0, 10, 10},      // a zero factor counts as 1
        {10, -0.5, 40, 40},                              // the square loses the sign
        {0, 0.5, 0, 0},          {0.3, 0.1, 30, 30},     // 0.3 / 0.1 / 0.1 is 29.999... in floating point
        {1, 0.1, 100, 100},
        {100000, 1e-4, INT_MAX, INT_MAX},                // clamped, never undefined
    };
    for (const AreaCase& c : cases) {
        const std::string what = std::to_string(c.area) + " at " + std::to_string(c.factor);
        const int lo = CCellMeasure::AreaToPixels(c.area, c.factor, CCellMeasure::AREA_MINIMUM);
        const int hi = CCellMeasure::AreaToPixels(c.area, c.factor, CCellMeasure::AREA_MAXIMUM);
        EXPECT_EQ(lo, c.asMinimum) << what;
        EXPECT_EQ(hi, c.asMaximum) << what;
    }
}

TEST(CellArea, ConfigureHandsTheLibraryPixelsAndTheOtherSettings)
{
    // Each row gives the converted limits 10 and 100: at 0.3 they are 111.1 and 1111.1 pixels,
    // hence 112 and 1111.
    struct {
        double factor;
        int minPixels, maxPixels;
    } const cases[] = {{0.5, 40, 400}, {0.3, 112, 1111}, {1.0, 10, 100}, {2.0, 3, 25}};
    for (const auto& c : cases) {
        CKepImageProc proc;
        CellSettings s;  // 10 ... 100 square units
        s.scanDirection = 2;
        s.maxCount = 17;
        CCellMeasure::Configure(proc, s, c.factor);
        EXPECT_EQ(proc.MinArea(), c.minPixels) << c.factor;
        EXPECT_EQ(proc.MaxArea(), c.maxPixels) << c.factor;
        EXPECT_EQ(proc.LabelMode(), 2);
        EXPECT_EQ(proc.MaxBlobs(), 17);
    }
}

TEST(CellArea, NoListedBlobLiesOutsideTheLimitsInScaleUnits)
{
    // Blobs of 2, 3, 25 and 26 pixels at 2 units per pixel: 8, 12, 100 and
    // 104 square units against the limits 10 ... 100.
    cv::Mat grey(40, 120, CV_8UC1, cv::Scalar(0));
    // No blob touches the image edge or another blob, so the area limits alone decide which ones
    // are listed.
    grey(cv::Rect(5, 5, 2, 1)).setTo(255);
    grey(cv::Rect(20, 5, 3, 1)).setTo(255);
    grey(cv::Rect(40, 5, 5, 5)).setTo(255);
    grey(cv::Rect(70, 5, 13, 2)).setTo(255);
    CKepImageProc proc;
    CellSettings s;
    // Mode 1 takes the fixed level from the settings. The level is not set here, so the 128
    // returned below is its default.
    s.levelMode = 1;
    ASSERT_EQ(CCellMeasure::Run(proc, ImageOf(grey), s, 2.0), 128);
    const std::vector<CellRow> rows = CCellMeasure::Rows(proc, 2.0);
    ASSERT_EQ(rows.size(), 2u);
    QStringList areas;
    for (const CellRow& r : rows) {
        EXPECT_GE(r.area, s.areaMin);
        EXPECT_LE(r.area, s.areaMax);
        // Text 3 is the area column, after number, x and y.
        areas << CCellMeasure::RowTexts(r)[3];
    }
    // Sorting makes the check independent of the scan order. It compares text, so "100.0" comes
    // before "12.0".
    areas.sort();
    EXPECT_EQ(areas, QStringList({"100.0", "12.0"}));
}

TEST(CellBinarize, LevelTwoFiftyFiveGivesAnAllZeroImage)
{
    cv::Mat grey(30, 40, CV_8UC1);
    cv::randu(grey, 0, 256);
    // Random filling may produce no 255 at all; this patch makes sure the brightest possible value
    // is present and still not counted as above 255.
    grey(cv::Rect(0, 0, 5, 5)).setTo(255);
    cv::Mat binary;
    EXPECT_EQ(CCellMeasure::Binarize(ImageOf(grey), 255, binary), 255);
    // An empty result would also have no white pixels, so the size is checked first.
    ASSERT_EQ(binary.size(), grey.size());
    EXPECT_EQ(binary.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(binary), 0);
}

TEST(CellBinarize, OtsuReturnsTheThresholdItUsed)
{
    // Two populations, around 60 and around 190.
    cv::Mat grey(64, 64, CV_8UC1);
    // The fixed seed gives the same image on every run. The upper bound 16 is exclusive, so the
    // populations span 45 to 75 and 175 to 205.
    cv::RNG rng(7);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uchar>(y, x) = static_cast<uchar>((x < 24 ? 190 : 60) + rng.uniform(-15, 16));
    cv::Mat binary;
    const int t = CCellMeasure::Binarize(ImageOf(grey), -1, binary);
    // White means strictly above t, so 75 still leaves the whole dark population black, while 175
    // would already lose part of the bright one.
    EXPECT_GE(t, 75);  // between the two populations
    EXPECT_LT(t, 175);
    cv::Mat expected = grey > t;
    EXPECT_EQ(cv::countNonZero(binary != expected), 0) << "binary is not the image thresholded at " << t;
    // The bright population fills 24 columns of 64 rows.
    EXPECT_EQ(cv::countNonZero(binary), 24 * 64);
}

TEST(CellBinarize, AutomaticThresholdMatchesTheLibrarysOtsu)
{
    // Our parallel Otsu must find what cv::threshold's Otsu mode finds.
    cv::RNG rng(11);
    std::vector<cv::Mat> images;
    for (int k = 0; k < 6; ++k) {
        cv::Mat m(97 + 13 * k, 131 + 7 * k, CV_8UC1);
        // The two halves move towards each other as k grows: means 40 and 200 at k = 0, both 160
        // at k = 4, and at k = 5 the upper half is the darker one. Values outside 0 to 255 are
        // saturated.
        rng.fill(m, cv::RNG::NORMAL, cv::Scalar(40 + 30 * k), cv::Scalar(10 + 5 * k));
        cv::Mat bright(m.rows / 2, m.cols, CV_8UC1);
        rng.fill(bright, cv::RNG::NORMAL, cv::Scalar(200 - 10 * k), cv::Scalar(20));
        // The rectangle is a view into m with matching size and type, so the copy writes into m
        // itself.
        bright.copyTo(m(cv::Rect(0, 0, m.cols, bright.rows)));
        images.push_back(m);
    }
    cv::Mat uniform(300, 400, CV_8UC1);
    rng.fill(uniform, cv::RNG::UNIFORM, 0, 256);
    images.push_back(uniform);
    images.push_back(cv::Mat(5, 5, CV_8UC1, cv::Scalar(90)));  // one value: no split
    cv::Mat two(3, 4, CV_8UC1, cv::Scalar(0));
    two.at<uchar>(1, 1) = 255;
    images.push_back(two);
    for (const cv::Mat& m : images) {
        cv::Mat ours, theirs;
        // A level of -1 asks for the automatic threshold.
        const int t = CCellMeasure::Binarize(ImageOf(m), -1, ours);
        // With the Otsu flag the threshold argument 0 is ignored, and the return value is the
        // threshold that was computed.
        const double expected = cv::threshold(m, theirs, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        EXPECT_EQ(t, static_cast<int>(expected)) << m.size();
        EXPECT_EQ(cv::countNonZero(ours != theirs), 0) << m.size();
    }
}

struct ColourCase {
    cv::Vec3b bgr;
    int grey;  // what the grey conversion gives
};

TEST(CellBinarize, ColourIsConvertedToGreyBeforeThresholding)
{
    // The greys are the weighted sums 0.114 B + 0.587 G + 0.299 R, rounded: pure blue gives 29.07,
    // green 149.7 and red 76.2.
    const ColourCase cases[] = {{{255, 0, 0}, 29}, {{0, 255, 0}, 150}, {{0, 0, 255}, 76}, {{200, 200, 200}, 200}};
    for (const ColourCase& c : cases) {
        cv::Mat colour(4, 6, CV_8UC3, cv::Scalar(c.bgr[0], c.bgr[1], c.bgr[2]));
        const CImageMem img = ImageOf(colour);
        // Three channels here show that the image still holds colour, so the grey conversion
        // happens inside Binarize.
        ASSERT_EQ(img.channels, 3);
        cv::Mat binary;
        // Two levels pin the grey value exactly: one below it turns all 24 pixels white, the value
        // itself turns none white.
        ASSERT_EQ(CCellMeasure::Binarize(img, c.grey - 1, binary), c.grey - 1);
        EXPECT_EQ(binary.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(binary), 24) << "grey " << c.grey << " is above " << c.grey - 1;
        CCellMeasure::Binarize(img, c.grey, binary);
        EXPECT_EQ(cv::countNonZero(binary), 0) << "grey " << c.grey << " is not above itself";
    }
    // A grey image is thresholded as it is: 29 stays 29.
    cv::Mat binary;
    CCellMeasure::Binarize(ImageOf(cv::Mat(4, 6, CV_8UC1, cv::Scalar(29))), 28, binary);
    EXPECT_EQ(cv::countNonZero(binary), 24);
}

TEST(CellBinarize, SixteenBitImagesAreScaledToEightBits)
{
    cv::Mat deep(4, 4, CV_16UC1, cv::Scalar(65535));
    deep.at<uint16_t>(0, 0) = 256;  // 1 in 8 bits
    cv::Mat binary;
    // Only 255 is above 254, so full scale must map to exactly 255; one grey less would leave no
    // white pixel.
    ASSERT_EQ(CCellMeasure::Binarize(ImageOf(deep), 254, binary), 254);
    EXPECT_EQ(cv::countNonZero(binary), 15);
}

TEST(CellBinarize, DeepImagesAreThresholdedOnTheirEightBitGrey)
{
    // Floating-point images run from 0 to 1, as they are shown.
    const struct {
        int type;
        double background, spot;
        int level, white;
    } cases[] = {{CV_32FC1, 1.0, 0.2, 100, 15}, {CV_32FC1, 0.5, 0.0, 100, 15}, {CV_32FC1, 0.3, 0.3, 100, 0},
                 {CV_32FC3, 0.9, 0.1, 200, 15}, {CV_16UC1, 40000, 1000, 100, 15}};
    // On the 8-bit scale 0.5 is about 127, above level 100, while 0.3 is about 76, so the third
    // image stays black. 16-bit 40000 becomes about 156 and 1000 about 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " background " << c.background);
        cv::Mat deep(4, 4, c.type, cv::Scalar::all(c.background));
        // Setting a one-pixel view works for every type and channel count in the table, where at()
        // would need the element type.
        deep.row(0).col(0).setTo(cv::Scalar::all(c.spot));
        cv::Mat binary;
        ASSERT_EQ(CCellMeasure::Binarize(ImageOf(deep), c.level, binary), c.level);
        EXPECT_EQ(cv::countNonZero(binary), c.white);
    }
}

TEST(CellBinarize, NoImageIsAnError)
{
    CImageMem none;
    none.Release();
    cv::Mat binary;
    QString error;
    // As a result -1 means failure, which no real threshold can equal; as a level argument it
    // means automatic.
    EXPECT_EQ(CCellMeasure::Binarize(none, 100, binary, &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST(CellRun, ApplicationRunUsesTheScaleAndFillsBlobProc)
{
    FreshTestHome();
    CAppRoot app;
    CKepImageProc blobProc;
    cv::Mat art = SevenBlobs();
    cv::Mat big;
    // Nearest-neighbour scaling keeps the pixels at 0 or 255. Interpolated edge greys would change
    // the areas and the automatic threshold checked below.
    cv::resize(art, big, {}, 4, 4, cv::INTER_NEAREST);  // every blob 16 times larger
    ASSERT_TRUE(app.document.currentImage.FromMat(big));
    app.systemProperty.ScaleCnt = 1;
    app.systemProperty.scales[0] = {0, 0.5, "x20", 10};
    app.systemProperty.ScaleActive = 0;

    CellSettings s;
    s.levelMode = 1;
    s.level = 128;
    s.areaMin = 10;  // 40 pixels: drops the diagonal pair (32)
    s.areaMax = 100; // 400 pixels
    // In pixels the inner blobs are now 64, 80, 128 and 32, against limits of 40 and 400.
    ASSERT_EQ(CCellMeasure::Run(app.document, blobProc, app.systemProperty.ConversionFactor(), s), 128);
    ASSERT_EQ(blobProc.GetNumBlobs(), 3);  // B1, B2, B4; the rest touch the edge or are small
    EXPECT_EQ(blobProc.GetBlobArea(0), 64);
    EXPECT_EQ(blobProc.GetBlobArea(2), 128);

    // The processor holds pixels, so the factor is passed again here to get scale units.
    const std::vector<CellRow> rows = CCellMeasure::Rows(blobProc, 0.5);
    ASSERT_EQ(rows.size(), 3u);
    // Listed numbers start at 1, blob indices at 0.
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[2].number, 3);
    EXPECT_DOUBLE_EQ(rows[0].x, blobProc.GetBlobPoint(0).x * 0.5);
    // The first blob covered rows 1 and 2, now rows 4 to 11 with their mean at 7.5; times 0.5 this
    // is 3.75.
    EXPECT_DOUBLE_EQ(rows[0].y, 3.75);  // centroid row 7.5 pixels
    // Areas take the factor squared: 64 * 0.25 = 16.
    EXPECT_DOUBLE_EQ(rows[0].area, 16.0);
    EXPECT_DOUBLE_EQ(rows[2].area, 32.0);
    // A factor of 0 shows zeros in the list.
    for (const CellRow& r : CCellMeasure::Rows(blobProc, 0.0))
        EXPECT_EQ(r.x + r.y + r.area, 0.0);

    // Automatic mode on a 0/255 image finds threshold 0.
    s.levelMode = 0;
    // Any threshold from 0 to 254 splits two values equally well, and the lowest is reported. Here
    // 0 is a valid threshold, not a failure.
    EXPECT_EQ(CCellMeasure::Run(app.document, blobProc, app.systemProperty.ConversionFactor(), s), 0);
    EXPECT_EQ(blobProc.GetNumBlobs(), 3);

    // Level 255: nothing is above it, so nothing is found.
    s.levelMode = 1;
    s.level = 255;
    // Finding nothing is still a successful run, so the level comes back instead of -1.
    EXPECT_EQ(CCellMeasure::Run(app.document, blobProc, app.systemProperty.ConversionFactor(), s), 255);
    EXPECT_EQ(blobProc.GetNumBlobs(), 0);
    app.ExitInstance();
}

TEST(CellList, TitlesRowTextsAndColumnWidths)
{
    EXPECT_EQ(CCellMeasure::ColumnTitles("pix"), QStringList({"No", "X [pix]", "Y [pix]", "面積 [pix2]"}));
    EXPECT_EQ(CCellMeasure::ColumnTitles("μm").last(), "面積 [μm2]");
    // A half goes away from zero, as the value reads in a spreadsheet.
    EXPECT_EQ(CCellMeasure::RowTexts({3, 12.25, 0.04, 1111.0}), QStringList({"3", "12.3", "0.0", "1111.0"}));
    // Rounding goes by magnitude, so -0.06 becomes -0.1, and 2.95 carries into 3.0 with its
    // decimal kept.
    EXPECT_EQ(CCellMeasure::RowTexts({1, -0.06, 2.95, 0}), QStringList({"1", "-0.1", "3.0", "0.0"}));
    // The division drops the remainder: widths 301 and 303 leave 243 and 245, both 81 after
    // dividing by 3 and 80 after the subtraction, while 304 leaves 246 and gives 81.
    struct {
        int width, rows, expected;
    } const widths[] = {
        {300, 0, 87},  {300, 17, 87},  // (300 - 36) / 3 - 1
        {300, 18, 79},                 // (300 - 58) / 3 - 1: room for the scroll bar
        {301, 18, 80}, {303, 18, 80}, {304, 18, 81},
        {40, 18, -7},                  // (40 - 58) / 3 truncates towards zero: -6 - 1
    };
    for (const auto& w : widths)
        EXPECT_EQ(CCellMeasure::ValueColumnWidth(w.width, w.rows), w.expected) << w.width << " " << w.rows;
}

TEST(CellRun, AFailedRunLeavesNoStaleBlobs)
{
    CKepImageProc proc;
    CellSettings s;
    // No minimum area and border contact allowed keep the single-pixel and edge blobs, so all
    // seven are found.
    s.areaMin = 0;
    s.borderContact = 1;
    ASSERT_GE(CCellMeasure::Run(proc, ImageOf(SevenBlobs()), s, 1.0), 0);
    // The processor must hold results before the failing run, or the zero count afterwards would
    // prove nothing.
    ASSERT_EQ(proc.GetNumBlobs(), 7);
    CImageMem none;
    none.Release();
    QString error;
    EXPECT_EQ(CCellMeasure::Run(proc, none, s, 1.0, &error), -1);
    EXPECT_EQ(proc.GetNumBlobs(), 0);
    EXPECT_FALSE(error.isEmpty());
}
}
