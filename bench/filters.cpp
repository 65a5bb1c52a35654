// Each filter command on a 2048 x 1536 colour image beside the bare
// image-library call it makes; the command adds one copy (the image of before,
// which goes to the undo history without a further copy).
#include "app/ui/CAppRoot.h"
#include "image/CImageFilter.h"
#include "image/CUndoHistory.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {
constexpr int W = 2048, H = 1536;

void FillNoise(CImageMem& img)
{
    img.Create(W, H, IMAGE_DEPTH_8U, 3);
    cv::randu(*img.image, cv::Scalar::all(0), cv::Scalar::all(256));
}

void BareCall(ImageFilter filter, const cv::Mat& s, cv::Mat& d)
{
    switch (filter) {
        case FILTER_BLUR: cv::GaussianBlur(s, d, cv::Size(9, 9), 0, 0, cv::BORDER_REPLICATE); break;
        case FILTER_SHARPEN: cv::filter2D(s, d, -1, SharpenKernel(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); break;
        case FILTER_EMBOSS: cv::filter2D(s, d, -1, EmbossKernel(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); break;
        case FILTER_MIRROR: cv::flip(s, d, 1); break;
        case FILTER_INVERT: cv::bitwise_not(s, d); break;
        case FILTER_EDGE: break;
    }
}

// The bare call between two buffers that stay in the cache.
void Bare(benchmark::State& state, ImageFilter filter)
{
    CImageMem src, dst;
    FillNoise(src);
    dst.Create(W, H, IMAGE_DEPTH_8U, 3);
    for (auto _ : state) {
        BareCall(filter, *src.image, *dst.image);
        benchmark::DoNotOptimize(dst.Bits());
        benchmark::ClobberMemory();
    }
}

// The bare call into one of 100 buffers in turn, as the command writes into
// the buffer the full history gives up: the target is out of the cache.
void BareRotating(benchmark::State& state, ImageFilter filter)
{
    CImageMem src;
    FillNoise(src);
    std::vector<CImageMem> targets(CUndoHistory::MAX_UNDO);
    for (CImageMem& t : targets)
        t.Create(W, H, IMAGE_DEPTH_8U, 3);
    size_t next = 0;
    for (auto _ : state) {
        CImageMem& dst = targets[next];
        next = (next + 1) % targets.size();
        BareCall(filter, *src.image, *dst.image);
        benchmark::DoNotOptimize(dst.Bits());
        benchmark::ClobberMemory();
    }
}

void Command(benchmark::State& state, ImageFilter filter)
{
    CAppRoot app;
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    FillNoise(app.document.currentImage);
    // A full history, as after a long session: every command drops the oldest
    // entry and records a new one.
    CUndoHistory history;
    for (int i = 0; i < CUndoHistory::MAX_UNDO; ++i)
        history.Push(app.document.currentImage);
    for (auto _ : state) {
        RunImageFilter(app.document, history, filter);
        benchmark::DoNotOptimize(app.document.currentImage.Bits());
        benchmark::ClobberMemory();
    }
    state.counters["history"] = history.size();
}
}

BENCHMARK_CAPTURE(Bare, blur, FILTER_BLUR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareRotating, blur, FILTER_BLUR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Command, blur, FILTER_BLUR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, sharpen, FILTER_SHARPEN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareRotating, sharpen, FILTER_SHARPEN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Command, sharpen, FILTER_SHARPEN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, emboss, FILTER_EMBOSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareRotating, emboss, FILTER_EMBOSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Command, emboss, FILTER_EMBOSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, mirror, FILTER_MIRROR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareRotating, mirror, FILTER_MIRROR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Command, mirror, FILTER_MIRROR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Bare, invert, FILTER_INVERT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareRotating, invert, FILTER_INVERT)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Command, invert, FILTER_INVERT)->Unit(benchmark::kMillisecond);


namespace {
void CopyFresh(benchmark::State& state)
{
    CImageMem src;
    FillNoise(src);
    for (auto _ : state) {
        auto b = std::make_unique<CImageMem>(src);
        benchmark::DoNotOptimize(b->Bits());
        state.PauseTiming();
        b.reset();
        state.ResumeTiming();
    }
}
void CopyWarm(benchmark::State& state)
{
    CImageMem src, dst;
    FillNoise(src);
    FillNoise(dst);
    for (auto _ : state) {
        src.image->copyTo(*dst.image);
        benchmark::DoNotOptimize(dst.Bits());
    }
}
}
BENCHMARK(CopyFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyWarm)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
