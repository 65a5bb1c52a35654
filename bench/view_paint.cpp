// One paint of the image view with a 2048 x 1536 colour image into a
// 1280 x 960 client, in fit mode and at zoom 1, beside cv::resize with
// INTER_NEAREST of the same image to the same size (the unavoidable work of
// any nearest-neighbour display). Prints each paint's ratio to that resize
// and the process CPU (all threads) a paint costs per second of its wall time.
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "BenchSummary.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {
constexpr int W = 2048, H = 1536, CW = 1280, CH = 960;

CAppRoot* g_app = nullptr;

void FillImage()
{
    g_app->document.currentImage.Create(W, H, IMAGE_DEPTH_8U, 3);
    cv::randu(*g_app->document.currentImage.image, cv::Scalar::all(0), cv::Scalar::all(256));
}

std::unique_ptr<CImageView> MakeView(bool fit)
{
    auto v = std::make_unique<CImageView>(ViewServicesOf(*g_app));
    v->resize(CW, CH);
    v->show();
    QApplication::processEvents();
    if (!fit)
        v->Dispatch(ID_VIEW_ZOOM_FIT);  // zoom 1
    v->Repaint();
    return v;
}

void ResizeNearest(benchmark::State& state)
{
    FillImage();
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(*g_app->document.currentImage.image, dst, cv::Size(CW, CH), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(dst.data);
    }
}
void BM_ResizeNearest(benchmark::State& state) { ResizeNearest(state); }
// The paint keeps to one thread; the library's resize spreads over all cores.
void BM_ResizeNearestOneThread(benchmark::State& state)
{
    COneLibraryThread one;
    ResizeNearest(state);
}

void Paint(benchmark::State& state, bool fit)
{
    FillImage();
    auto v = MakeView(fit);
    const double cpu0 = BenchClock(CLOCK_PROCESS_CPUTIME_ID), wall0 = BenchClock(CLOCK_MONOTONIC);
    for (auto _ : state)
        v->Repaint();
    const double wall = BenchClock(CLOCK_MONOTONIC) - wall0;
    state.counters["zoom"] = v->zoom;
    state.counters["cpu_per_wall"] = wall > 0 ? (BenchClock(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wall : 0;
}

void BM_PaintFit(benchmark::State& state) { Paint(state, true); }
void BM_PaintZoom1(benchmark::State& state) { Paint(state, false); }

// The whole display copy that saving "as shown" makes, and the scaling a
// paint does, alone.
void BM_ColourModeCopy(benchmark::State& state)
{
    FillImage();
    CImageMem display;
    for (auto _ : state)
        BuildDisplayImage(g_app->document.currentImage, COLOR_MODE_COLOR, 128, display);
}

void BM_ScaleToFit(benchmark::State& state)
{
    FillImage();
    QImage out;
    for (auto _ : state)
        RenderPicturePart(g_app->document.currentImage, 0.625, QRect(0, 0, CW, CH), out);
}

BENCHMARK(BM_ColourModeCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScaleToFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResizeNearest)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ResizeNearestOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaintFit)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaintZoom1)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    CAppRoot app;
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    CMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"BM_PaintFit", "BM_PaintZoom1"}) {
        reporter.PrintRatio(name, "BM_ResizeNearest", "target <= 3");
        reporter.PrintRatio(name, "BM_ResizeNearestOneThread", "the resize on one thread");
        if (reporter.Time(name) > 0)
            std::printf("%s process CPU / wall = %.2f (target <= 1.3)\n", name,
                        reporter.Counter(name, "cpu_per_wall"));
    }
    benchmark::Shutdown();
    return 0;
}
