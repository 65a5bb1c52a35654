// Focus-stack fusion: argument checks and diagnostics, each step on its own,
// and the whole fusion against a plain implementation written out here.
#include "compose/CFocusSelector.h"
#include "compose/CMultiFocus.h"
#include "image/CImageMem.h"
#include "ComposeTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <cmath>
#include <string>
#include <vector>

using composetest::Noise;

namespace {
// Tests the fusion of a focus stack, where each output pixel comes from the source with the
// greatest local variance. The path runs from grey levels through windowed variance and a map of
// winning indices to the copied pixels. Plain loops and summed-area tables compute the same here,
// and the results must be identical, not merely close. Ties go to the lower index, and a pixel
// where no source has variance repeats the winner before it in row order. Steps report failure as
// -1, and the whole fusion also prints which step failed.
const std::string kFusion = "CMultiFocus::FusionMultiFocusImage";

// The pointers refer to the vector's own elements, so they hold only while it lives and is not
// reallocated. After a change in length the list has to be built again.
std::vector<const cv::Mat*> Pointers(const std::vector<cv::Mat>& images)
{
    std::vector<const cv::Mat*> p;
    for (const cv::Mat& m : images)
        p.push_back(&m);
    return p;
}

bool SameBytes(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type come first because cv::norm raises an error when they differ.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// ---- The plain implementation: doubles and straight loops. ----

uchar PlainGrey(const cv::Vec3b& p)
{
    // Adding 500 before the division rounds halves up in whole numbers: (0, 36, 12) gives 21132 +
    // 1368 = 22500, and 23000 / 1000 = 23. The weight 299 belongs to the first stored channel,
    // which is blue in BGR data.
    return static_cast<uchar>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
}

cv::Mat PlainVariance(const cv::Mat& bgr, int hx, int hy)
{
    cv::Mat grey(bgr.size(), CV_8UC1);
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x)
            grey.at<uchar>(y, x) = PlainGrey(bgr.at<cv::Vec3b>(y, x));
    cv::Mat var(bgr.size(), CV_64FC1);
    // The count is the same for every pixel, because positions beyond the border count as repeats
    // of the edge.
    const double n = (2.0 * hx + 1) * (2.0 * hy + 1);
    for (int y = 0; y < grey.rows; ++y) {
        for (int x = 0; x < grey.cols; ++x) {
            double s1 = 0, s2 = 0;
            for (int dy = -hy; dy <= hy; ++dy) {
                for (int dx = -hx; dx <= hx; ++dx) {
                    // At column 0 with hx = 2, the offsets -2, -1 and 0 all read column 0, so the
                    // edge pixel counts three times.
                    const int yy = std::clamp(y + dy, 0, grey.rows - 1);
                    const int xx = std::clamp(x + dx, 0, grey.cols - 1);
                    const double v = grey.at<uchar>(yy, xx);
                    // The sums are whole numbers that a double holds exactly, so the order of
                    // adding does not matter. This is what lets the tests demand equality with
                    // other ways of summing.
                    s1 += v;
                    s2 += v * v;
                }
            }
            const double v = s2 / n - (s1 / n) * (s1 / n);
            // Rounding in the divisions can push a flat window slightly below zero.
            var.at<double>(y, x) = v < 0 ? 0 : v;
        }
    }
    return var;
}

cv::Mat PlainFusion(const std::vector<cv::Mat>& sources, int hx, int hy, cv::Mat* winnersOut = nullptr)
{
    std::vector<cv::Mat> vars;
    for (const cv::Mat& s : sources)
        vars.push_back(PlainVariance(s, hx, hy));
    cv::Mat out(sources[0].size(), CV_8UC3), winners(sources[0].size(), CV_8UC1);
    // Declared outside both loops, so it carries over from the end of one row to the start of the
    // next. Starting at 0 gives a flat first pixel to source 0.
    int previous = 0;
    for (int y = 0; y < out.rows; ++y) {
        for (int x = 0; x < out.cols; ++x) {
            double best = 0;
            int winner = -1;
            for (size_t i = 0; i < vars.size(); ++i) {
                // Strictly greater, starting from 0: a variance of zero never wins, and an equal
                // one leaves the lower index in place.
                if (vars[i].at<double>(y, x) > best) {
                    best = vars[i].at<double>(y, x);
                    winner = static_cast<int>(i);
                }
            }
            if (winner < 0)
                winner = previous;
            previous = winner;
            // Stored after the fallback, so the map also holds the inherited winner of flat
            // pixels.
            winners.at<uchar>(y, x) = static_cast<uchar>(winner);
            out.at<cv::Vec3b>(y, x) = sources[winner].at<cv::Vec3b>(y, x);
        }
    }
    if (winnersOut)
        *winnersOut = winners;
    return out;
}

// The variance as summed-area tables of doubles over a replicated border give it.
cv::Mat TableVariance(const cv::Mat& grey, int hx, int hy)
{
    cv::Mat g64(grey.size(), CV_64FC1);
    EXPECT_EQ(CMultiFocus::ConvertTo64F(&grey, &g64), 0);
    cv::Mat bordered;
    // The border moves everything by hx and hy, so the window centred on (x, y) begins at (x, y)
    // in the bordered image and ends at (x + 2 * hx, y + 2 * hy).
    cv::copyMakeBorder(g64, bordered, hy, hy, hx, hx, cv::BORDER_REPLICATE);
    cv::Mat t1(bordered.size(), CV_64FC1), t2(bordered.size(), CV_64FC1), sq = bordered.mul(bordered, 1.0);
    EXPECT_EQ(CMultiFocus::IntegralImage(&bordered, &t1), 0);
    EXPECT_EQ(CMultiFocus::IntegralImage(&sq, &t2), 0);
    // The tables have no leading row or column of zeros, so positions before the first one have to
    // read as 0.
    auto T = [](const cv::Mat& t, int x, int y) { return x < 0 || y < 0 ? 0.0 : t.at<double>(y, x); };
    const double n = (2.0 * hx + 1) * (2.0 * hy + 1);
    cv::Mat var(grey.size(), CV_64FC1);
    for (int y = 0; y < grey.rows; ++y) {
        for (int x = 0; x < grey.cols; ++x) {
            auto sum = [&](const cv::Mat& t) {
                // The whole area up to the window's last corner, less the parts left of and above
                // it, plus the corner that was taken away twice. At (0, 0) with hx = hy = 2 only
                // the value at (4, 4) remains.
                return T(t, x + 2 * hx, y + 2 * hy) - T(t, x - 1, y + 2 * hy) - T(t, x + 2 * hx, y - 1) +
                       T(t, x - 1, y - 1);
            };
            const double v = sum(t2) / n - (sum(t1) / n) * (sum(t1) / n);
            var.at<double>(y, x) = v < 0 ? 0 : v;
        }
    }
    return var;
}

// A stack of noisy sources sharing flat patches (one at the top-left corner),
// each source flat there in a colour of its own.
std::vector<cv::Mat> StackWithFlatPatches(int w, int h, int count, uint64_t seed)
{
    std::vector<cv::Mat> stack;
    cv::RNG rng(seed);
    // Where a window lies wholly inside a patch no source has variance, so the inherited winner is
    // put to the test. The corner patch also covers the start value 0. At least one pixel is kept,
    // so that tiny images have patches too.
    const cv::Rect corner(0, 0, std::max(1, w / 3), std::max(1, h / 3));
    const cv::Rect middle(w / 2, h / 2, std::max(1, w / 3), std::max(1, h / 3));
    for (int i = 0; i < count; ++i) {
        cv::Mat m = Noise(w, h, 3, seed * 31 + i);
        // Sources differ in sharpness: some are smoothed.
        if (i % 2 == 1)
            cv::GaussianBlur(m, m, cv::Size(3, 3), 0.8 + i * 0.3);
        const cv::Scalar flat(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        m(corner & cv::Rect(0, 0, w, h)).setTo(flat);
        m(middle & cv::Rect(0, 0, w, h)).setTo(flat);
        stack.push_back(m);
    }
    return stack;
}
}  // namespace

// ---- Arguments and diagnostics of the whole fusion ----

TEST(MultiFocusArguments, BadArgumentsFailWithoutDiagnostic)
{
    std::vector<cv::Mat> stack = {Noise(8, 6, 3, 1), Noise(8, 6, 3, 2)};
    auto src = Pointers(stack);
    // Filled with 7 so that a write by a refused call can be seen.
    cv::Mat out(6, 8, CV_8UC3, cv::Scalar::all(7));
    struct Case {
        const char* what;
        const cv::Mat* const* sources;
        int count, hx, hy;
        cv::Mat* output;
    } cases[] = {
        {"count 1, no window, no output", src.data(), 1, 0, 0, nullptr},
        {"no source array", nullptr, 2, 2, 2, &out},
        {"no output", src.data(), 2, 2, 2, nullptr},
        {"count 1", src.data(), 1, 2, 2, &out},
        {"negative hx", src.data(), 2, -1, 2, &out},
        {"negative hy", src.data(), 2, 2, -1, &out},
        {"no window", src.data(), 2, 0, 0, &out},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(CMultiFocus::FusionMultiFocusImage(c.sources, c.count, c.hx, c.hy, c.output), -1) << c.what;
        // These arguments are refused without a line, unlike the failures inside a step in the
        // next test.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    }
    // reshape(1) lays the three channels out as separate columns, because countNonZero takes only
    // single-channel data.
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0) << "the output was written";
}

TEST(MultiFocusArguments, FailingStepsNameThemselves)
{
    const std::string variance = kFusion + ":VarianceImage is failed:-1\n";
    std::vector<cv::Mat> same = {Noise(8, 6, 3, 1), Noise(8, 6, 3, 2), Noise(8, 6, 3, 3)};
    std::vector<cv::Mat> otherSize = {Noise(8, 6, 3, 1), Noise(9, 6, 3, 2)};
    std::vector<cv::Mat> greySource = {Noise(8, 6, 3, 1), Noise(8, 6, 1, 2)};
    std::vector<cv::Mat> emptyFirst = {cv::Mat(), Noise(8, 6, 3, 2)};
    cv::Mat out(6, 8, CV_8UC3, cv::Scalar::all(7));
    cv::Mat smallOut(5, 8, CV_8UC3, cv::Scalar::all(7));
    cv::Mat greyOut(6, 8, CV_8UC1, cv::Scalar::all(7));
    struct Case {
        const char* what;
        std::vector<cv::Mat>* stack;
        // One zero beside a positive value gets past the argument check and fails in the variance
        // step. Both zero are refused earlier and silently, as in the test above.
        int hx, hy;
        cv::Mat* output;
        // An empty or single-channel source is reported under VarianceImage too; the grey
        // conversion has no line of its own.
        std::string line;
    } cases[] = {
        {"hx 0 with hy 2", &same, 0, 2, &out, variance},
        {"hx 3 with hy 0", &same, 3, 0, &out, variance},
        {"second source of another size", &otherSize, 2, 2, &out, variance},
        {"single-channel source", &greySource, 2, 2, &out, variance},
        {"empty first source", &emptyFirst, 2, 2, &out, variance},
        {"output of another size", &same, 2, 2, &smallOut, kFusion + ":FusionImage is failed:-1\n"},
        {"single-channel output", &same, 2, 2, &greyOut, kFusion + ":FusionImage is failed:-1\n"},
    };
    for (const Case& c : cases) {
        auto src = Pointers(*c.stack);
        // The output matrices are shared between cases, so each case compares with the state just
        // before its own call.
        const cv::Mat before = c.output->clone();
        testing::internal::CaptureStdout();
        EXPECT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), static_cast<int>(src.size()), c.hx, c.hy, c.output),
                  -1)
            << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.what;
        EXPECT_TRUE(SameBytes(before, *c.output)) << c.what << ": the output was written";
    }
}

TEST(MultiFocusArguments, MoreSourcesThanAnIndexByteHolds)
{
    std::vector<cv::Mat> stack;
    for (int i = 0; i < 256; ++i)
        stack.push_back(Noise(4, 3, 3, 100 + i));
    auto src = Pointers(stack);
    cv::Mat out(3, 4, CV_8UC3, cv::Scalar::all(0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 256, 2, 2, &out), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kFusion + ":MaximumDistributionImage is failed:-1\n");

    // 255 is the most that fuses; the last source still wins where it is the sharpest.
    stack.pop_back();
    // The first 254 sources become flat, which leaves index 254 as the only one with variance, so
    // the output must equal it entirely.
    for (int i = 0; i < 254; ++i)
        stack[i].setTo(cv::Scalar::all(i));
    // Built again because the old list still holds 256 pointers.
    src = Pointers(stack);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 255, 1, 1, &out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(SameBytes(out, stack[254]));
}

// ---- Grey levels ----

TEST(MultiFocusGrey, WeightsFollowTheStoredChannelOrder)
{
    struct Case {
        // Channels in stored order, so first is blue and third is red.
        int first, second, third, grey;
    } cases[] = {
        {255, 0, 0, 76},    // pure blue in BGR data: 0.299 * 255 = 76.245
        {0, 0, 255, 29},    // pure red: 0.114 * 255 = 29.07
        {0, 255, 0, 150},   // 149.685
        {255, 255, 255, 255},
        {0, 0, 0, 0},
        {0, 36, 12, 23},    // exactly 22.5 rounds up
        {0, 80, 110, 60},   // exactly 59.5
        {10, 20, 30, 18},   // 17.13
    };
    // Each case is one pixel of a single row. The grey image is allocated up front, since
    // GreyImage refuses one of the wrong size.
    cv::Mat bgr(1, static_cast<int>(std::size(cases)), CV_8UC3), grey(bgr.size(), CV_8UC1);
    for (size_t i = 0; i < std::size(cases); ++i)
        bgr.at<cv::Vec3b>(0, static_cast<int>(i)) = cv::Vec3b(cases[i].first, cases[i].second, cases[i].third);
    ASSERT_EQ(CMultiFocus::GreyImage(&bgr, &grey), 0);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(grey.at<uchar>(0, static_cast<int>(i)), cases[i].grey)
            << cases[i].first << "," << cases[i].second << "," << cases[i].third;

    cv::Mat wrongSize(2, bgr.cols, CV_8UC1);
    cv::Mat greyIn(bgr.size(), CV_8UC1);
    EXPECT_EQ(CMultiFocus::GreyImage(&bgr, &wrongSize), -1);
    EXPECT_EQ(CMultiFocus::GreyImage(&greyIn, &grey), -1);
    EXPECT_EQ(CMultiFocus::GreyImage(nullptr, &grey), -1);
}

TEST(MultiFocusGrey, BlueAreaOutshinesRedAreaOfEqualValue)
{
    // Checkerboards of the same pattern: blue on black against red on black.
    cv::Mat blue(16, 16, CV_8UC3, cv::Scalar::all(0)), red = blue.clone();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((x + y) % 2) {
                // 200 in blue becomes grey 60, while 200 in red becomes only 23, so the blue board
                // has the greater contrast and the greater variance.
                blue.at<cv::Vec3b>(y, x) = cv::Vec3b(200, 0, 0);
                red.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 0, 200);
            }
    // Both orders are tried so that the blue board cannot win merely through its position.
    for (auto order : {std::vector<cv::Mat>{red, blue}, std::vector<cv::Mat>{blue, red}}) {
        auto src = Pointers(order);
        cv::Mat out(16, 16, CV_8UC3);
        ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 2, 2, 2, &out), 0);
        EXPECT_TRUE(SameBytes(out, blue));
    }
}

// ---- Local variance ----

TEST(MultiFocusVariance, EqualsPlainLoopsAndSummedAreaTables)
{
    struct Case {
        // The sizes include single rows, columns and pixels, and a 13 x 15 window over a 5 x 4
        // image, where most of the window is repeated edge.
        int w, h, hx, hy;
    } cases[] = {
        {13, 9, 1, 1}, {13, 9, 2, 2}, {31, 17, 3, 1}, {17, 31, 1, 4}, {1, 12, 2, 2},
        {12, 1, 2, 2}, {5, 4, 6, 7},  {1, 1, 2, 2},  {64, 48, 9, 5}, {200, 150, 2, 2},
    };
    for (const Case& c : cases) {
        cv::Mat bgr = Noise(c.w, c.h, 3, c.w * 1000 + c.h);
        cv::Mat grey(bgr.size(), CV_8UC1), var(bgr.size(), CV_64FC1);
        ASSERT_EQ(CMultiFocus::GreyImage(&bgr, &grey), 0);
        ASSERT_EQ(CMultiFocus::VarianceImageFast(&grey, &var, c.hx, c.hy), 0);
        const cv::Mat plain = PlainVariance(bgr, c.hx, c.hy);
        const cv::Mat tables = TableVariance(grey, c.hx, c.hy);
        // Identical doubles, not merely close ones: the selection compares them.
        EXPECT_EQ(cv::norm(var, plain, cv::NORM_INF), 0.0) << c.w << "x" << c.h << " " << c.hx << "," << c.hy;
        EXPECT_EQ(cv::norm(var, tables, cv::NORM_INF), 0.0) << c.w << "x" << c.h << " " << c.hx << "," << c.hy;
    }
}

TEST(MultiFocusVariance, CornerWindowCountsReplicatedEdges)
{
    // One bright pixel in a black 8 x 8 image: the variance at (0, 0) tells
    // how often that pixel counts in the corner's 5 x 5 window.
    struct Case {
        // Pixel (0, 0) counts 3 * 3 = 9 times, since three offsets in each direction clamp to it.
        // Pixel (1, 0) is met by one column offset and three row offsets, hence 3. Column 3 lies
        // outside the window.
        int x, y, weight;
    } cases[] = {
        {0, 0, 9}, {1, 0, 3}, {2, 0, 3}, {0, 1, 3}, {0, 2, 3}, {1, 1, 1},
        {2, 1, 1}, {1, 2, 1}, {2, 2, 1}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0},
    };
    const double v = 100.0, n = 25.0;
    for (const Case& c : cases) {
        cv::Mat grey(8, 8, CV_8UC1, cv::Scalar::all(0)), var(8, 8, CV_64FC1);
        grey.at<uchar>(c.y, c.x) = static_cast<uchar>(v);
        ASSERT_EQ(CMultiFocus::VarianceImageFast(&grey, &var, 2, 2), 0);
        const double k = c.weight;
        // Mean of squares minus square of the mean: for weight 9 that is 90000 / 25 = 3600 less 36
        // * 36 = 1296, which gives 2304.
        const double expected = k * v * v / n - (k * v / n) * (k * v / n);
        EXPECT_DOUBLE_EQ(var.at<double>(0, 0), expected) << "pixel " << c.x << "," << c.y;
    }
}

TEST(MultiFocusVariance, FlatWindowsGiveExactlyZero)
{
    for (int value : {0, 1, 127, 254, 255}) {
        for (auto [hx, hy] : {std::pair{1, 1}, {2, 2}, {3, 7}, {11, 2}}) {
            // The variance starts at -1, so a pixel that is never written fails as well.
            cv::Mat grey(9, 11, CV_8UC1, cv::Scalar::all(value)), var(9, 11, CV_64FC1, cv::Scalar::all(-1));
            ASSERT_EQ(CMultiFocus::VarianceImageFast(&grey, &var, hx, hy), 0);
            for (int y = 0; y < var.rows; ++y)
                for (int x = 0; x < var.cols; ++x) {
                    const double d = var.at<double>(y, x);
                    // Negative zero compares equal to 0.0, so the sign bit is checked separately.
                    ASSERT_TRUE(d == 0.0 && !std::signbit(d)) << value << " window " << hx << "," << hy;
                }
        }
    }
}

TEST(MultiFocusVariance, RefusesBadImagesAndWindows)
{
    cv::Mat grey(6, 8, CV_8UC1, cv::Scalar::all(3)), var(6, 8, CV_64FC1);
    cv::Mat var32(6, 8, CV_32FC1), varSmall(5, 8, CV_64FC1), colour(6, 8, CV_8UC3), empty;
    struct Case {
        const char* what;
        const cv::Mat* grey;
        cv::Mat* var;
        // With 1 << 20 for both, the window has about 4.4e12 pixels. Times 255 * 255 that is about
        // 2.9e17, beyond 2^53 (about 9.0e15), up to which a double holds every whole number.
        int hx, hy;
    } cases[] = {
        {"hx 0", &grey, &var, 0, 2},         {"hy 0", &grey, &var, 2, 0},
        {"no grey", nullptr, &var, 2, 2},    {"no variance", &grey, nullptr, 2, 2},
        {"empty grey", &empty, &var, 2, 2},  {"float variance", &grey, &var32, 2, 2},
        {"size differs", &grey, &varSmall, 2, 2}, {"colour source", &colour, &var, 2, 2},
        {"window too large for exact sums", &grey, &var, 1 << 20, 1 << 20},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(CMultiFocus::VarianceImageFast(c.grey, c.var, c.hx, c.hy), -1) << c.what;
        // Ends the capture and drops the text: only the return value is tested here.
        testing::internal::GetCapturedStdout();
    }
}

// ---- The building blocks ----

TEST(MultiFocusSteps, ConvertTo64FCopiesBytes)
{
    cv::Mat grey = Noise(7, 5, 1, 9), d(5, 7, CV_64FC1);
    ASSERT_EQ(CMultiFocus::ConvertTo64F(&grey, &d), 0);
    cv::Mat expected;
    grey.convertTo(expected, CV_64F);
    EXPECT_EQ(cv::norm(d, expected, cv::NORM_INF), 0.0);

    cv::Mat d32(5, 7, CV_32FC1), dSmall(4, 7, CV_64FC1), colour = Noise(7, 5, 3, 9);
    EXPECT_EQ(CMultiFocus::ConvertTo64F(&grey, &d32), -1);
    EXPECT_EQ(CMultiFocus::ConvertTo64F(&grey, &dSmall), -1);
    // A source that already holds doubles is refused; only single-channel bytes are converted.
    EXPECT_EQ(CMultiFocus::ConvertTo64F(&d, &d), -1);
    EXPECT_EQ(CMultiFocus::ConvertTo64F(&colour, &d), -1);
    EXPECT_EQ(CMultiFocus::ConvertTo64F(nullptr, &d), -1);
}

TEST(MultiFocusSteps, IntegralImageIsInclusive)
{
    cv::Mat src;
    // Halves are exact in binary, so the table can be compared with cv::integral without a
    // tolerance.
    Noise(9, 6, 1, 4).convertTo(src, CV_64F, 0.5);
    cv::Mat t(src.size(), CV_64FC1), padded;
    ASSERT_EQ(CMultiFocus::IntegralImage(&src, &t), 0);
    cv::integral(src, padded, CV_64F);  // one extra row and column of zeros
    // cv::integral returns 10 x 7 values for the 9 x 6 source; the rectangle skips the leading row
    // and column of zeros.
    EXPECT_EQ(cv::norm(t, padded(cv::Rect(1, 1, 9, 6)), cv::NORM_INF), 0.0);
    EXPECT_EQ(t.at<double>(0, 0), src.at<double>(0, 0));

    cv::Mat bytes(6, 9, CV_8UC1), small(5, 9, CV_64FC1);
    EXPECT_EQ(CMultiFocus::IntegralImage(&bytes, &t), -1);
    EXPECT_EQ(CMultiFocus::IntegralImage(&src, &small), -1);
    EXPECT_EQ(CMultiFocus::IntegralImage(&src, nullptr), -1);
}

TEST(MultiFocusSteps, SelectionPrefersStrictlyGreaterAndLowerIndex)
{
    // Pixels: 0 all zero, 1 tie of 0 and 1, 2 source 2 greatest,
    // 3 all zero again, 4 tie of 1 and 2, 5 negative values never win.
    const double v[3][6] = {{0, 5, 1, 0, 1, -1}, {0, 5, 2, 0, 4, -1}, {0, 1, 3, 0, 4, -2}};
    std::vector<cv::Mat> vars;
    for (auto& row : v)
        vars.push_back(cv::Mat(1, 6, CV_64FC1, const_cast<double*>(row)).clone());
    std::vector<const cv::Mat*> p = Pointers(vars);
    // 99 is no valid index for three sources, so a pixel left unwritten shows up.
    cv::Mat d(1, 6, CV_8UC1, cv::Scalar::all(99));
    ASSERT_EQ(CMultiFocus::MaximumDistributionImage(p.data(), 3, &d), 0);
    // Pixel 3 repeats the 2 chosen at pixel 2. Pixel 4 takes source 1, the lower of the two that
    // tie at 4. Pixel 5 has only negative values, so it repeats that 1.
    const uchar expected[6] = {0, 0, 2, 2, 1, 1};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(d.at<uchar>(0, x), expected[x]) << "pixel " << x;

    cv::Mat wrong(1, 5, CV_64FC1), d16(1, 6, CV_16UC1);
    std::vector<const cv::Mat*> withWrong = {p[0], &wrong};
    std::vector<const cv::Mat*> withMissing = {p[0], nullptr};
    EXPECT_EQ(CMultiFocus::MaximumDistributionImage(p.data(), 1, &d), -1);
    // The list holds only three pointers, so the count has to be refused before the list is
    // walked.
    EXPECT_EQ(CMultiFocus::MaximumDistributionImage(p.data(), 256, &d), -1);
    EXPECT_EQ(CMultiFocus::MaximumDistributionImage(withWrong.data(), 2, &d), -1);
    EXPECT_EQ(CMultiFocus::MaximumDistributionImage(withMissing.data(), 2, &d), -1);
    EXPECT_EQ(CMultiFocus::MaximumDistributionImage(p.data(), 3, &d16), -1);
    EXPECT_EQ(CMultiFocus::MaximumDistributionImage(nullptr, 3, &d), -1);
}

TEST(MultiFocusSteps, FusionImageStopsAtAnIndexOutOfRange)
{
    std::vector<cv::Mat> stack = {cv::Mat(2, 4, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Mat(2, 4, CV_8UC3, cv::Scalar(4, 5, 6))};
    auto src = Pointers(stack);
    // Two sources make 0 and 1 the valid indices, so the 2 in row 1, column 1 stops the copy.
    cv::Mat d = (cv::Mat_<uchar>(2, 4) << 0, 1, 0, 1, 1, 2, 0, 0);
    cv::Mat out(2, 4, CV_8UC3, cv::Scalar::all(9));
    // Indices are checked while copying in row order, so a failure keeps the pixels already
    // written; nothing is rolled back.
    EXPECT_EQ(CMultiFocus::FusionImage(&d, 2, src.data(), &out), -1);
    // Row 0 and the first pixel of row 1 were copied; the rest is as it was.
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 3), cv::Vec3b(4, 5, 6));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 0), cv::Vec3b(4, 5, 6));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(9, 9, 9));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 3), cv::Vec3b(9, 9, 9));

    d.at<uchar>(1, 1) = 0;
    ASSERT_EQ(CMultiFocus::FusionImage(&d, 2, src.data(), &out), 0);
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(out.at<cv::Vec3b>(1, 3), cv::Vec3b(1, 2, 3));
    // The indices in the map are all valid here; the count alone is refused, with the same limit
    // of 255 as in the selection.
    EXPECT_EQ(CMultiFocus::FusionImage(&d, 256, src.data(), &out), -1);
    EXPECT_EQ(CMultiFocus::FusionImage(&d, 2, nullptr, &out), -1);
    cv::Mat small(2, 3, CV_8UC3);
    EXPECT_EQ(CMultiFocus::FusionImage(&d, 2, src.data(), &small), -1);
}

// ---- The whole fusion ----

TEST(MultiFocusFusion, MatchesPlainImplementation)
{
    struct Case {
        int w, h, count, hx, hy;
    } cases[] = {
        {13, 9, 2, 2, 2}, {31, 17, 3, 1, 1}, {17, 23, 5, 3, 1}, {24, 16, 4, 1, 4},
        {1, 12, 2, 2, 2}, {12, 1, 3, 2, 2},  {6, 5, 2, 6, 6},   {1, 1, 2, 2, 2}, {97, 61, 6, 2, 2},
    };
    for (const Case& c : cases) {
        // The seed comes from the case itself, so a failing case gives the same stack on every
        // run.
        std::vector<cv::Mat> stack = StackWithFlatPatches(c.w, c.h, c.count, c.w * 100 + c.count);
        auto src = Pointers(stack);
        cv::Mat expectedWinners;
        const cv::Mat expected = PlainFusion(stack, c.hx, c.hy, &expectedWinners);
        // Fused straight into an image buffer with padded rows.
        CImageMem out;
        out.Create(c.w, c.h, IMAGE_DEPTH_8U, 3);
        testing::internal::CaptureStdout();
        ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), c.count, c.hx, c.hy, out.image.get()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(SameBytes(*out.image, expected)) << c.w << "x" << c.h << " count " << c.count;

        // The same winners through the separate steps.
        std::vector<cv::Mat> vars;
        // Runs the steps by hand so that the map of winners can be compared, which the whole
        // fusion does not hand out. A wrong index then shows even where two sources have the same
        // colour.
        for (const cv::Mat& s : stack) {
            cv::Mat g(s.size(), CV_8UC1), v(s.size(), CV_64FC1);
            CMultiFocus::GreyImage(&s, &g);
            ASSERT_EQ(CMultiFocus::VarianceImageFast(&g, &v, c.hx, c.hy), 0);
            vars.push_back(v);
        }
        auto vp = Pointers(vars);
        // cv::Mat takes rows before columns, hence height first.
        cv::Mat d(c.h, c.w, CV_8UC1);
        ASSERT_EQ(CMultiFocus::MaximumDistributionImage(vp.data(), c.count, &d), 0);
        EXPECT_TRUE(SameBytes(d, expectedWinners)) << c.w << "x" << c.h;
    }
}

TEST(MultiFocusFusion, UniformSourceNeverWins)
{
    const cv::Mat sharp = Noise(20, 15, 3, 5);
    for (int where : {0, 1, 2}) {
        // Copies of a cv::Mat share their pixels, so all three entries refer to one buffer.
        // Assigning to an entry, as below, replaces only that entry; drawing into one would change
        // the others.
        std::vector<cv::Mat> stack(3, cv::Mat(15, 20, CV_8UC3, cv::Scalar(90, 140, 200)));
        stack[where] = sharp;
        auto src = Pointers(stack);
        cv::Mat out(15, 20, CV_8UC3);
        ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 3, 2, 2, &out), 0);
        EXPECT_TRUE(SameBytes(out, sharp)) << "sharp source at " << where;
    }
}

TEST(MultiFocusFusion, EqualVariancesTakeTheLowerIndex)
{
    // One checkerboard pattern in grey and in green: the same grey levels
    // (0.587 * 170 rounds to 100), so equal variances everywhere.
    ASSERT_EQ(CMultiFocus::GreyLevel(0, 170, 0), CMultiFocus::GreyLevel(100, 100, 100));
    // clone() gives green pixels of its own; a plain copy would share them with grey, and both
    // patterns would land in one image.
    cv::Mat grey(10, 12, CV_8UC3, cv::Scalar::all(0)), green = grey.clone();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            if ((x / 2 + y) % 2) {
                grey.at<cv::Vec3b>(y, x) = cv::Vec3b(100, 100, 100);
                green.at<cv::Vec3b>(y, x) = cv::Vec3b(0, 170, 0);
            }
    // With equal variances only the position decides, so whichever image comes first must fill the
    // whole output.
    for (bool greyFirst : {true, false}) {
        std::vector<cv::Mat> stack = greyFirst ? std::vector<cv::Mat>{grey, green} : std::vector<cv::Mat>{green, grey};
        auto src = Pointers(stack);
        cv::Mat out(10, 12, CV_8UC3);
        ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 2, 2, 2, &out), 0);
        EXPECT_TRUE(SameBytes(out, stack[0])) << (greyFirst ? "grey first" : "green first");
    }
}

TEST(MultiFocusFusion, BlurredCopyLosesToItsSource)
{
    const cv::Mat sharp = Noise(80, 60, 3, 21);
    cv::Mat blurred;
    cv::GaussianBlur(sharp, blurred, cv::Size(7, 7), 2.0);
    for (bool sharpFirst : {true, false}) {
        std::vector<cv::Mat> stack = sharpFirst ? std::vector<cv::Mat>{sharp, blurred} : std::vector<cv::Mat>{blurred, sharp};
        auto src = Pointers(stack);
        cv::Mat out(60, 80, CV_8UC3);
        ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 2, 2, 2, &out), 0);
        // The variances are worked out again through the separate steps, to know at which pixels
        // the sharp image has to win.
        cv::Mat gs(60, 80, CV_8UC1), gb(60, 80, CV_8UC1), vs(60, 80, CV_64FC1), vb(60, 80, CV_64FC1);
        CMultiFocus::GreyImage(&sharp, &gs);
        CMultiFocus::GreyImage(&blurred, &gb);
        CMultiFocus::VarianceImageFast(&gs, &vs, 2, 2);
        CMultiFocus::VarianceImageFast(&gb, &vb, 2, 2);
        int checked = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                if (vs.at<double>(y, x) > 0 && vs.at<double>(y, x) > vb.at<double>(y, x)) {
                    // Only pixels where the sharp image is strictly ahead are compared; elsewhere
                    // the blurred copy may rightly win or tie.
                    ++checked;
                    ASSERT_EQ(out.at<cv::Vec3b>(y, x), sharp.at<cv::Vec3b>(y, x)) << x << "," << y;
                }
        // 4320 of the 4800 pixels must have been compared, so the test cannot pass with a loop
        // that checked next to nothing.
        EXPECT_GT(checked, 60 * 80 * 9 / 10) << "the blur should lose almost every pixel";
    }
}

TEST(MultiFocusFusion, FlatStackTakesTheFirstSource)
{
    std::vector<cv::Mat> stack = {cv::Mat(7, 9, CV_8UC3, cv::Scalar(1, 2, 3)), cv::Mat(7, 9, CV_8UC3, cv::Scalar(4, 5, 6)),
                                  cv::Mat(7, 9, CV_8UC3, cv::Scalar(7, 8, 9))};
    auto src = Pointers(stack);
    cv::Mat out(7, 9, CV_8UC3, cv::Scalar::all(0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 3, 2, 2, &out), 0);
    // A stack without any variance is no failure: every pixel falls back to the starting index 0,
    // and nothing is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(SameBytes(out, stack[0]));
}

TEST(MultiFocusFusion, RunningSelectionCopiesTheSameResult)
{
    std::vector<cv::Mat> stack = StackWithFlatPatches(45, 33, 4, 77);
    auto src = Pointers(stack);
    cv::Mat expected(33, 45, CV_8UC3);
    ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 4, 2, 2, &expected), 0);

    CFocusSelector selector;
    ASSERT_EQ(selector.Begin(45, 33), 0);
    cv::Mat out(33, 45, CV_8UC3, cv::Scalar::all(0)), g(33, 45, CV_8UC1);
    // The selector gets one source at a time, in index order from 0, after Begin has set the size.
    // It copies pixels into out as it goes, and a later source with more variance replaces what an
    // earlier one left.
    for (int i = 0; i < 4; ++i) {
        CMultiFocus::GreyImage(&stack[i], &g);
        ASSERT_EQ(selector.Add(g, i, 2, 2, &stack[i], &out), 0);
    }
    cv::Mat unset;
    const long long flat = selector.Finish(&unset);
    EXPECT_GT(flat, 0);
    // Where some source won, the running copy is already final.
    cv::Mat differs;
    cv::Mat diff;
    cv::absdiff(out, expected, diff);
    cv::cvtColor(diff, differs, cv::COLOR_BGR2GRAY);
    // unset marks the pixels where no source won. Their value is not settled by the running copy,
    // so they are taken out of the comparison.
    differs.setTo(0, unset);
    EXPECT_EQ(cv::countNonZero(differs), 0);

    // Out of order, repeated or too many indices are refused.
    EXPECT_EQ(selector.Add(g, 2, 2, 2), -1);
    CFocusSelector fresh;
    EXPECT_EQ(fresh.Add(g, 0, 2, 2), -1);  // not begun
    ASSERT_EQ(fresh.Begin(45, 33), 0);
    // Begin has been called, but the first index has to be 0.
    EXPECT_EQ(fresh.Add(g, 1, 2, 2), -1);
    cv::Mat wrong(32, 45, CV_8UC1);
    // The grey image must have the size given to Begin; this one is a row short.
    EXPECT_EQ(fresh.Add(wrong, 0, 2, 2), -1);
}
