/*
 * Gives each output pixel the colour of the source whose brightness varies most around it.
 * FusionMultiFocusImage first offers the job to FuseInBands, which feeds the sources one by one to
 * a band fusion that writes into the output. If that declines, a CFocusSelector is fed the grey
 * form of one source at a time, and FusionImage copies pixels by the finished index map. The
 * remaining methods offer the single steps as separate calls on matrices the caller has already
 * allocated.
 */
#include "compose/CMultiFocus.h"

#include "compose/CBandFusion.h"
#include "compose/CFocusSelector.h"
#include "compose/CLocalVariance.h"
#include "compose/CParallelRows.h"

#include "platform/CProgress.h"
#include "platform/CWorkPool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

namespace {
const char* const kFusionName = "CMultiFocus::FusionMultiFocusImage";
const char* const kVarianceName = "CMultiFocus::VarianceImageFast";

// Serves formats with and without a %d: printf ignores surplus arguments, so the code can be
// passed on regardless. The flush makes the line appear at once even when standard output is a
// buffered pipe.
void Diagnostic(const char* format, const char* name, int code = 0)
{
    std::printf(format, name, code);
    std::fflush(stdout);
}

// Tests the pointer before using it, so the public methods can hand their arguments here
// unchecked. IsColour relies on this as well.
bool Present(const cv::Mat* m) { return m && m->data && !m->empty(); }

bool SameSize(const cv::Mat& a, const cv::Mat& b) { return a.cols == b.cols && a.rows == b.rows; }

bool IsColour(const cv::Mat* m) { return Present(m) && m->type() == CV_8UC3; }

constexpr int kMaxFusionThreads = 8;

// hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1. A machine
// with 16 cores gets 8.
int FusionThreads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxFusionThreads); }

// Made once: a fusion is many short passes, one per source.
CWorkPool& FusionPool()
{
    // The pool is made on the first call and kept until the program ends. Its size is one below
    // the thread count handed to CBandFusion::Begin: 7 for 8, and 0 on a single core.
    static CWorkPool pool(FusionThreads() - 1);
    return pool;
}

// The streamed band fusion, when every source and the output are usable
// before any work starts: the same winners as the running selection, and
// the output is touched only once nothing can fail on a bad argument.
// 1 done, 0 not applicable (the caller takes the general way), -1 memory,
// -2 cancelled (the output may then hold some winners' pixels).
int FuseInBands(const cv::Mat* const* sources, int count, int hx, int hy, cv::Mat* output, CProgress* progress)
{
    // sources[0] is dereferenced here without a check, so the caller must have found it to be a
    // present colour image. IsColour(output) has to stand before SameSize, because output may lack
    // pixels.
    if (count > CBandFusion::MAX_SOURCES || !CBandFusion::WindowFits(hx, hy) || !IsColour(output) ||
        !SameSize(*output, *sources[0]))
        return 0;
    // The whole list is checked before Begin sees the output. One unsuitable source therefore
    // returns 0 with nothing written, and the general way can start afresh and report it.
    for (int i = 0; i < count; ++i)
        if (!IsColour(sources[i]) || !SameSize(*sources[i], *output))
            return 0;
    // Only memory can fail, and only before the first pixel is written.
    cv::Mat& fused = *output;
    CBandFusion fusion;
    if (fusion.Begin(output->cols, output->rows, hx, hy, &fused, &FusionPool(), FusionThreads()) != 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (ProgressCancelled(progress))
            return -2;
        // The index i is what a winner is later known by: the copy loop below uses the values of
        // Winners() as positions in sources.
        if (fusion.Add(*sources[i], i) != 0)
            return -1;
        ProgressDone(progress, i + 1);
    }
    // The check in the loop runs before each source, so a cancel that arrives during the last Add
    // is first noticed here.
    if (ProgressCancelled(progress))
        return -2;
    fusion.ReleaseRunning();
    cv::Mat unset;
    // A positive result means that some pixels are still marked in unset. They are copied here
    // from the source their winner names; the others are left as the fusion wrote them into the
    // output. At x = 5 with winner 2, bytes 15 to 17 of the row come from sources[2].
    if (fusion.Finish(&unset) > 0) {
        const cv::Mat& winners = fusion.Winners();
        for (int y = 0; y < fused.rows; ++y) {
            const uchar* m = unset.ptr<uchar>(y);
            const uchar* w = winners.ptr<uchar>(y);
            uchar* d = fused.ptr<uchar>(y);
            for (int x = 0; x < fused.cols; ++x)
                if (m[x])
                    std::memcpy(d + 3 * x, sources[w[x]]->ptr<uchar>(y) + 3 * x, 3);
        }
    }
    return 1;
}
}

// Rows do not depend on each other, so parts of at least 64 rows, where the height allows, run in
// parallel and each writes only its own grey rows. The weights add up to 1000, so 255, 255, 255
// gives 255 and the result fits a byte; 10, 20, 30 gives (18150 + 500) / 1000 = 18.
int CMultiFocus::GreyImage(const cv::Mat* source, cv::Mat* grey)
{
    if (!IsColour(source) || !Present(grey) || grey->type() != CV_8UC1 || !SameSize(*source, *grey))
        return -1;
    const int w = source->cols;
    CParallelRows::Run(0, source->rows, 64, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* s = source->ptr<uchar>(y);
            uchar* g = grey->ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                g[x] = GreyLevel(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
        }
    });
    return 0;
}

int CMultiFocus::ConvertTo64F(const cv::Mat* source, cv::Mat* destination)
{
    if (!Present(source) || !Present(destination) || source->type() != CV_8UC1 ||
        destination->type() != CV_64FC1 || !SameSize(*source, *destination))
        return -1;
    for (int y = 0; y < source->rows; ++y) {
        const uchar* s = source->ptr<uchar>(y);
        double* d = destination->ptr<double>(y);
        for (int x = 0; x < source->cols; ++x)
            d[x] = s[x];
    }
    return 0;
}

// Each entry is the sum of all pixels above and to the left, itself included: left + up - upper
// left + own value, as the upper left part is counted twice. For rows 1 2 and 3 4 the table is 1 3
// and 4 10, the last from 4 + 3 - 1 + 4. Every row needs the finished row above it, so the rows
// run in order.
int CMultiFocus::IntegralImage(const cv::Mat* source, cv::Mat* destination)
{
    if (!Present(source) || !Present(destination) || source->type() != CV_64FC1 ||
        destination->type() != CV_64FC1 || !SameSize(*source, *destination))
        return -1;
    const int w = source->cols;
    for (int y = 0; y < source->rows; ++y) {
        const double* s = source->ptr<double>(y);
        double* t = destination->ptr<double>(y);
        const double* up = y > 0 ? destination->ptr<double>(y - 1) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (y == 0)
                t[x] = x == 0 ? s[0] : t[x - 1] + s[x];
            else if (x == 0)
                t[0] = up[0] + s[0];
            else
                t[x] = t[x - 1] + up[x] - up[x - 1] + s[x];
        }
    }
    return 0;
}

int CMultiFocus::VarianceImageFast(const cv::Mat* grey, cv::Mat* variance, int hx, int hy)
{
    if (!Present(grey) || !Present(variance) || grey->type() != CV_8UC1 || variance->type() != CV_64FC1 ||
        !SameSize(*grey, *variance) || hx < 1 || hy < 1)
        return -1;
    const size_t rowBytes = sizeof(double) * static_cast<size_t>(grey->cols);
    // The handler runs on several threads, but each call copies into the row of its own y, so no
    // lock is needed. Copying row by row also leaves any padding at the row ends alone.
    const int rc = CLocalVariance::ForEachRow(*grey, hx, hy, [&](int y, const double* v) {
        std::memcpy(variance->ptr<double>(y), v, rowBytes);
    });
    if (rc != 0) {
        Diagnostic("%s:Fusion cvCreateImage is failed\n", kVarianceName);
        return -1;
    }
    return 0;
}

// Works in two passes: the first finds a winner per pixel in parallel, the second fills the gaps
// on one thread, since a gap depends on the pixels before it.
int CMultiFocus::MaximumDistributionImage(const cv::Mat* const* variances, int count, cv::Mat* distribution)
{
    if (!variances || count < 2 || count > CFocusSelector::MAX_SOURCES || !Present(distribution) ||
        distribution->type() != CV_8UC1)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (!Present(variances[i]) || variances[i]->type() != CV_64FC1 || !SameSize(*variances[i], *distribution))
            return -1;
    }
    const int w = distribution->cols;
    CParallelRows::Run(0, distribution->rows, 64, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            uchar* d = distribution->ptr<uchar>(y);
            for (int x = 0; x < w; ++x) {
                // Starting from 0 with a strict comparison means a variance of 0 cannot win and
                // the lowest index keeps a tie: 4, 9, 9 gives 1, while 0, 0, 0 leaves NO_WINNER.
                double best = 0.0;
                int winner = CFocusSelector::NO_WINNER;
                for (int i = 0; i < count; ++i) {
                    const double v = variances[i]->ptr<double>(y)[x];
                    if (v > best) {
                        best = v;
                        winner = i;
                    }
                }
                d[x] = static_cast<uchar>(winner);
            }
        }
    });
    // A pixel no source won takes the winner before it in scan order.
    uchar previous = 0;
    // previous is carried across row ends and starts at 0, so gaps before the first winner go to
    // source 0. With - for no winner, the rows "- - 2" and "- 1 -" become "0 0 2" and "2 1 1".
    for (int y = 0; y < distribution->rows; ++y) {
        uchar* d = distribution->ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            if (d[x] == CFocusSelector::NO_WINNER)
                d[x] = previous;
            else
                previous = d[x];
        }
    }
    return 0;
}

// The checks tie the distribution, the output and all sources to one size, so a single x and y is
// valid in each of them. Rows are still addressed through ptr, as their padding may differ.
int CMultiFocus::FusionImage(const cv::Mat* distribution, int count, const cv::Mat* const* sources, cv::Mat* output)
{
    if (count >= 256 || !sources)
        return -1;
    if (!Present(distribution) || distribution->type() != CV_8UC1)
        return -1;
    if (!IsColour(output) || !SameSize(*output, *distribution))
        return -1;
    for (int i = 0; i < count; ++i) {
        if (!IsColour(sources[i]) || !SameSize(*sources[i], *output))
            return -1;
    }
    for (int y = 0; y < distribution->rows; ++y) {
        const uchar* d = distribution->ptr<uchar>(y);
        uchar* out = output->ptr<uchar>(y);
        for (int x = 0; x < distribution->cols; ++x) {
            const int i = d[x];
            // An index without a source ends the copy; the pixels before it have already been
            // written to the output.
            if (i >= count)
                return -1;
            std::memcpy(out + 3 * x, sources[i]->ptr<uchar>(y) + 3 * x, 3);
        }
    }
    return 0;
}

int CMultiFocus::FusionMultiFocusImage(const cv::Mat* const* sources, int count, int hx, int hy, cv::Mat* output,
                                        CProgress* progress)
{
    // A window of 0 x 0 half-size fails here without a line. One with a single zero, such as 3 x
    // 0, goes on to FuseInBands and, if declined there, fails in the source loop with a
    // diagnostic.
    if (!sources || !output || count < 2 || hx < 0 || hy < 0 || (hx == 0 && hy == 0))
        return -1;
    // Without a first source there is no size to work at: the variance step fails on it.
    if (!IsColour(sources[0])) {
        Diagnostic("%s:VarianceImage is failed:%d\n", kFusionName, -1);
        return -1;
    }
    const int width = sources[0]->cols;
    const int height = sources[0]->rows;
    // Only 0 leads on to the general way. A cancel returns -1 without a diagnostic line, unlike
    // lack of memory.
    switch (FuseInBands(sources, count, hx, hy, output, progress)) {
    case 1: return 0;
    case -2: return -1;
    case -1:
        Diagnostic("%s:Vari cvCreateImage is failed\n", kFusionName);
        return -1;
    default: break;
    }

    cv::Mat grey;
    try {
        grey.create(height, width, CV_8UC1);
    } catch (const cv::Exception&) {
        Diagnostic("%s:Gray cvCreateImage is failed\n", kFusionName);
        return -1;
    }
    // With more sources than an index byte holds, the selection fails after
    // every source has been checked; nothing is worth computing for it.
    const bool selectable = count <= CFocusSelector::MAX_SOURCES;
    CFocusSelector selector;
    if (selectable) {
        switch (selector.Begin(width, height)) {
        case CFocusSelector::BEGIN_NO_VARIANCE:
            Diagnostic("%s:Vari cvCreateImage is failed\n", kFusionName);
            return -1;
        case CFocusSelector::BEGIN_NO_WINNERS:
            Diagnostic("%s:Distrib cvCreateImage is failed\n", kFusionName);
            return -1;
        default: break;
        }
    }
    const bool windowOk = hx >= 1 && hy >= 1;
    // When there are too many sources to select from, the loop only checks them, so a bad source
    // is reported ahead of the count.
    for (int i = 0; i < count; ++i) {
        const cv::Mat* s = sources[i];
        // A source of another size or kind fails before its grey conversion.
        if (!IsColour(s) || s->cols != width || s->rows != height || !windowOk) {
            Diagnostic("%s:VarianceImage is failed:%d\n", kFusionName, -1);
            return -1;
        }
        if (!selectable)
            continue;
        if (ProgressCancelled(progress))
            return -1;
        // The result needs no test, because size and type were checked just above. The one grey
        // buffer is overwritten for each source.
        GreyImage(s, &grey);
        if (selector.Add(grey, i, hx, hy) != 0) {
            Diagnostic("%s:Fusion cvCreateImage is failed\n", kVarianceName);
            Diagnostic("%s:VarianceImage is failed:%d\n", kFusionName, -1);
            return -1;
        }
        ProgressDone(progress, i + 1);
    }
    if (ProgressCancelled(progress))
        return -1;
    if (!selectable) {
        Diagnostic("%s:MaximumDistributionImage is failed:%d\n", kFusionName, -1);
        return -1;
    }
    selector.Finish();
    selector.ReleaseVariance();
    grey.release();
    const cv::Mat distribution = selector.Winners();
    // This is the general way's first write to the output, so a failure or cancel before it leaves
    // the output as it was. It is also where an output of the wrong size or type, which made
    // FuseInBands decline, is reported.
    const int rc = FusionImage(&distribution, count, sources, output);
    if (rc != 0) {
        Diagnostic("%s:FusionImage is failed:%d\n", kFusionName, rc);
        return rc;
    }
    return 0;
}
