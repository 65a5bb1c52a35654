// The whole cell run (grey conversion, threshold, labelling, filtering,
// ordering) on a 2048 x 1536 colour image with about 5000 blobs, beside the
// connected-component labelling alone on the same binary image.
#include "cells/CCellMeasure.h"
#include "image/CImageMem.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

namespace {
constexpr int W = 2048, H = 1536;

// Discs of random size on a jittered 100 x 50 grid, on a noisy background.
const CImageMem& Image()
{
    static CImageMem image = [] {
        cv::Mat colour(H, W, CV_8UC3);
        cv::RNG rng(12345);
        rng.fill(colour, cv::RNG::UNIFORM, cv::Scalar::all(20), cv::Scalar::all(70));
        const int cols = 100, rows = 50;
        const double cw = static_cast<double>(W) / cols, ch = static_cast<double>(H) / rows;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const int radius = rng.uniform(3, 9);
                const cv::Point centre(static_cast<int>((c + 0.5) * cw) + rng.uniform(-4, 5),
                                       static_cast<int>((r + 0.5) * ch) + rng.uniform(-5, 6));
                cv::circle(colour, centre, radius, cv::Scalar(rng.uniform(160, 230), 200, 220), cv::FILLED);
            }
        CImageMem img;
        img.FromMat(colour);
        return img;
    }();
    return image;
}

CellSettings Settings()
{
    CellSettings s;
    s.levelMode = 0;  // Otsu
    s.areaMin = 1;
    s.areaMax = 1000000;
    s.maxCount = CCellMeasure::MAX_COUNT_LIMIT;
    return s;
}

// The dialog's defaults (white objects, edge blobs dropped, holes kept
// open) with every area and count let through; the results rows included.
// range(0): 1 fills holes, range(1): 1 takes black objects.
void BM_CellRun(benchmark::State& state)
{
    const CImageMem& image = Image();
    CKepImageProc proc;
    CellSettings s = Settings();
    s.holes = static_cast<int>(state.range(0));
    s.targetColor = static_cast<int>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CCellMeasure::Run(proc, image, s, 1.0));
        benchmark::DoNotOptimize(CCellMeasure::Rows(proc, 1.0).size());
    }
    state.counters["blobs"] = proc.GetNumBlobs();
}

void BM_ConnectedComponentsOnly(benchmark::State& state)
{
    cv::Mat binary;
    CCellMeasure::Binarize(Image(), -1, binary);
    cv::Mat labels, stats, centroids;
    int n = 0;
    for (auto _ : state) {
        n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
    state.counters["components"] = n - 1;
}
}

BENCHMARK(BM_ConnectedComponentsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CellRun)
    ->ArgNames({"holes", "black"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
