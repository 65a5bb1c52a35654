// Focus fusion in memory on 2048 x 1536 colour images: the local variance of
// one grey image, and the whole fusion of a stack, by stack size.
#include "compose/CMultiFocus.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {
constexpr int W = 2048, H = 1536;

cv::Mat Texture(uint64_t seed, double blur)
{
    cv::Mat m(H, W, CV_8UC3);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    // With an empty kernel size OpenCV derives the kernel from sigma, which must then be positive,
    // so a blur of 0 keeps the raw noise.
    if (blur > 0)
        cv::GaussianBlur(m, m, cv::Size(0, 0), blur);
    return m;
}

void BM_GreyImage(benchmark::State& state)
{
    const cv::Mat src = Texture(1, 0);
    cv::Mat grey(H, W, CV_8UC1);
    for (auto _ : state)
        benchmark::DoNotOptimize(CMultiFocus::GreyImage(&src, &grey));
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_GreyImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VarianceImageFast(benchmark::State& state)
{
    const int half = static_cast<int>(state.range(0));
    const cv::Mat src = Texture(2, 0);
    cv::Mat grey(H, W, CV_8UC1), var(H, W, CV_64FC1);
    // The grey image is made once, outside the timed loop, so the figure covers the variance
    // alone.
    CMultiFocus::GreyImage(&src, &grey);
    for (auto _ : state)
        benchmark::DoNotOptimize(CMultiFocus::VarianceImageFast(&grey, &var, half, half));
    state.SetItemsProcessed(state.iterations() * W * H);
}
// The cost per pixel must not grow with the window.
BENCHMARK(BM_VarianceImageFast)->Arg(1)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FusionMultiFocusImage(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<cv::Mat> stack;
    // Each slice has its own seed and blur; sigma runs from 0.5 to 3.2 for ten slices.
    for (int i = 0; i < count; ++i)
        stack.push_back(Texture(10 + i, 0.5 + 0.3 * i));
    // The pointers are taken once the stack is full, because a growing vector may move its
    // elements and leave earlier pointers dangling.
    std::vector<const cv::Mat*> src;
    for (const cv::Mat& m : stack)
        src.push_back(&m);
    cv::Mat out(H, W, CV_8UC3);
    for (auto _ : state)
        benchmark::DoNotOptimize(CMultiFocus::FusionMultiFocusImage(src.data(), count, 2, 2, &out));
    // Counts the pixels of all slices, so the rates for 2 and 10 slices compare directly. The
    // iteration count comes first and makes the product 64-bit.
    state.SetItemsProcessed(state.iterations() * W * H * count);
}
BENCHMARK(BM_FusionMultiFocusImage)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
