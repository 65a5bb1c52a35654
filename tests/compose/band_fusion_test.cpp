// The streamed band fusion of the batch tool against the double-precision
// running selection the compose dialog has always used: the same winners,
// the same colours, the same pixels left to the second pass.
#include "compose/CBandFusion.h"
#include "compose/CFocusSelector.h"
#include "compose/CMultiFocus.h"
#include "platform/CWorkPool.h"
#include "ComposeTestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
// Runs the same image stack through CFocusSelector and CBandFusion and requires identical winner
// maps, output pixels, unset masks and unset counts. Selector and Bands each gather these in a
// Fused, which the cases compare field by field. Both start from an output filled with the same
// colour, so a pixel that just one of them writes shows up as a difference. Stack and
// NegativePairs build the inputs for the hard cases, pixels without a winner and ties between
// sources. The last test covers refused arguments.
struct Fused {
    cv::Mat output, winners, unset;
    long long unsetCount = 0;
};

// The selector judges a grey image but copies from the colour source, so each source is converted
// first and both are passed to Add. The winners are cloned so that the result has pixels of its
// own after the selector is gone.
Fused Selector(const std::vector<cv::Mat>& stack, int hx, int hy)
{
    Fused f;
    f.output = cv::Mat(stack[0].size(), CV_8UC3, cv::Scalar(1, 2, 3));
    CFocusSelector s;
    EXPECT_EQ(s.Begin(stack[0].cols, stack[0].rows), CFocusSelector::BEGIN_OK);
    cv::Mat grey(stack[0].size(), CV_8UC1);
    for (int i = 0; i < static_cast<int>(stack.size()); ++i) {
        CMultiFocus::GreyImage(&stack[i], &grey);
        EXPECT_EQ(s.Add(grey, i, hx, hy, &stack[i], &f.output), 0);
    }
    f.unsetCount = s.Finish(&f.unset);
    f.winners = s.Winners().clone();
    return f;
}

Fused Bands(const std::vector<cv::Mat>& stack, int hx, int hy, CWorkPool* pool, int threads)
{
    Fused f;
    f.output = cv::Mat(stack[0].size(), CV_8UC3, cv::Scalar(1, 2, 3));
    CBandFusion b;
    EXPECT_EQ(b.Begin(stack[0].cols, stack[0].rows, hx, hy, &f.output, pool, threads), 0);
    for (int i = 0; i < static_cast<int>(stack.size()); ++i)
        EXPECT_EQ(b.Add(stack[i], i), 0);
    // Called between the last Add and Finish. The mask, the count and the winners are read
    // afterwards, so they must survive it.
    b.ReleaseRunning();
    f.unsetCount = b.Finish(&f.unset);
    f.winners = b.Winners().clone();
    return f;
}

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type come first because cv::norm throws when they differ. A maximum difference of 0
    // then means that no channel of any pixel differs.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Blurred noise with flat patches every source shares, so that some pixels
// have no winner.
std::vector<cv::Mat> Stack(int w, int h, int count, uint64_t seed)
{
    std::vector<cv::Mat> stack;
    for (int i = 0; i < count; ++i) {
        cv::Mat m = composetest::Noise(w, h, 3, seed + i);
        // Sigma grows with the index, from 0.3 for source 0 to 2.3 for source 4, so the sources
        // differ in local contrast.
        cv::GaussianBlur(m, m, cv::Size(5, 5), 0.3 + 0.5 * i);
        // For 97 x 61 the patch is 32 x 15. The lower bound of 1 keeps it from vanishing in tiny
        // images, and the 1 x 1 case is all patch.
        m(cv::Rect(0, 0, std::max(1, w / 3), std::max(1, h / 4))).setTo(cv::Scalar(9, 99, 199));
        stack.push_back(m);
    }
    return stack;
}

// Grey sources and their negatives: equal variances from different sums,
// where only the doubles can say which is greater.
std::vector<cv::Mat> NegativePairs(int w, int h, uint64_t seed)
{
    std::vector<cv::Mat> stack;
    for (int i = 0; i < 3; ++i) {
        cv::Mat g = composetest::Noise(w, h, 1, seed + i), c;
        // Sigma is 0 for i = 0, which makes OpenCV derive it from the kernel size, so the first
        // source is blurred too.
        cv::GaussianBlur(g, g, cv::Size(3, 3), 0.5 * i);
        cv::cvtColor(g, c, cv::COLOR_GRAY2BGR);
        stack.push_back(c);
        // The negative follows its original, at index 2 * i + 1. A grey of 200 becomes 55, and
        // deviations from the mean just change sign.
        stack.push_back(cv::Scalar::all(255) - c);
    }
    return stack;
}
}

TEST(BandFusion, SameResultAsTheDoubleSelection)
{
    CWorkPool pool(5);
    struct Case {
        const char* name;
        std::vector<cv::Mat> stack;
        int hx, hy, threads;
    } cases[] = {
        {"one thread", Stack(97, 61, 5, 1), 2, 2, 1},
        {"bands on six threads", Stack(300, 401, 6, 2), 2, 2, 6},
        {"more threads than bands", Stack(64, 40, 3, 3), 2, 2, 6},
        {"wide window", Stack(120, 300, 4, 4), 6, 1, 4},
        {"tall window", Stack(120, 300, 4, 5), 1, 6, 4},
        {"smallest window", Stack(50, 200, 4, 6), 1, 1, 3},
        {"narrower than the window", Stack(3, 90, 4, 7), 2, 2, 2},
        {"shorter than the window", Stack(90, 2, 4, 8), 2, 2, 2},
        {"one pixel", Stack(1, 1, 3, 9), 2, 2, 1},
        {"equal variances, other sums", NegativePairs(200, 300, 10), 2, 2, 6},
        {"the same source twice", {composetest::Noise(80, 80, 3, 11), composetest::Noise(80, 80, 3, 11)}, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fused expected = Selector(c.stack, c.hx, c.hy);
        const Fused got = Bands(c.stack, c.hx, c.hy, &pool, c.threads);
        EXPECT_TRUE(Same(got.winners, expected.winners));
        EXPECT_TRUE(Same(got.output, expected.output));
        EXPECT_TRUE(Same(got.unset, expected.unset));
        EXPECT_EQ(got.unsetCount, expected.unsetCount);
    }
}

TEST(BandFusion, NegativesReallyTieAsIntegers)
{
    // The fixture above is only worth its name if the scaled variances tie
    // where the sums differ; and the doubles then pick some of the later ones.
    const std::vector<cv::Mat> stack = NegativePairs(200, 300, 10);
    const Fused f = Selector(stack, 2, 2);
    // Adds the winner indices modulo 2. NegativePairs puts the negatives at odd indices, so
    // winners 1, 3 and 5 count one each.
    long long later = 0;
    for (int y = 0; y < f.winners.rows; ++y)
        for (int x = 0; x < f.winners.cols; ++x)
            later += f.winners.at<uchar>(y, x) % 2;
    EXPECT_GT(later, 0);
}

TEST(BandFusion, RefusesWhatItCannotFuse)
{
    cv::Mat out(10, 10, CV_8UC3), grey(10, 10, CV_8UC1), small(9, 10, CV_8UC3);
    CBandFusion b;
    EXPECT_EQ(b.Begin(10, 10, 0, 2, &out), -1);
    EXPECT_EQ(b.Begin(10, 10, 9, 9, &out), -1) << "sums would overflow";
    EXPECT_EQ(b.Begin(10, 10, 2, 2, &small), -1);
    EXPECT_EQ(b.Begin(10, 10, 2, 2, nullptr), -1);
    ASSERT_EQ(b.Begin(10, 10, 2, 2, &out), 0);
    EXPECT_EQ(b.Add(grey, 0), -1);
    EXPECT_EQ(b.Add(small, 0), -1);
    // The refused calls must leave the fusion as it was, since index 0 is still accepted next,
    // though not a second time.
    EXPECT_EQ(b.Add(out, 1), -1) << "index out of order";
    EXPECT_EQ(b.Add(out, 0), 0);
    EXPECT_EQ(b.Add(out, 0), -1);
    EXPECT_TRUE(CBandFusion::WindowFits(2, 2));
    EXPECT_FALSE(CBandFusion::WindowFits(7, 6));
}
