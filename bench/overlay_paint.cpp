// One paint of the image view with a 2048 x 1536 colour image in fit mode
// into a 1280 x 960 client, with no measurements and with 99 items of every
// type showing their results. Prints the ratio of the medians of the two
// (target <= 1.3).
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "image/ui/CImageView.h"
#include "measure/CImageMeasure.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureLayer.h"
#include "measure/ui/CMeasureOverlay.h"
#include "measure/ui/CMeasureTools.h"
#include "BenchSummary.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace {
// Compares painting the view with and without measurement items, and times the item drawing by
// itself to show its share. The paint benchmarks go through the shared application object: each
// call sets up image, store and view afresh, so their order does not matter. The overlay
// benchmarks bypass the view and draw a store of their own into a QImage. main prints the ratio of
// the two paint medians at the end.
constexpr int W = 2048, H = 1536, CW = 1280, CH = 960;

CAppRoot* g_app = nullptr;

// 99 items cycling through the types, spread over the image.
void FillStore(CImageMeasure& s)
{
    s.Clear();
    // The loop ends on the number of stored items, not on i, so an Add that stored nothing would
    // be made up for by a later one. If each succeeds, the nine types appear eleven times each.
    for (int i = 0; s.count < 99; ++i) {
        // Eleven columns, 180 apart, in rows 160 apart. The last item, i = 98, starts at (1860,
        // 1340), and with offsets of up to 120 and 110 it still lies inside the image.
        const int x = 60 + (i % 11) * 180, y = 60 + (i / 11) * 160;
        const MeasurePoint a{x, y}, b{x + 120, y + 30}, c{x + 40, y + 110};
        switch (i % 9) {
        case 0: s.Add(ComputeLine, a, b); break;
        case 1: s.Add(ComputeAngle, a, b, c); break;
        case 2: s.Add(ComputeInterval, a, b, c); break;
        case 3: s.Add(ComputeRect, a, c); break;
        case 4: s.Add(ComputeCircleAroundCenter, c, b); break;
        case 5: s.Add(ComputeCircle3Pt, a, b, c); break;
        case 6: s.Add(ComputeEllipse, a, b, c); break;
        case 7: {
            const MeasurePoint ring[] = {a, b, c, {x + 10, y + 80}, {x - 20, y + 40}};
            s.Add(ComputePolygon, ring, 5);
            break;
        }
        default: s.Add(ComputePerpendicular, a, b, c); break;
        }
    }
}

void Paint(benchmark::State& state, bool withItems)
{
    g_app->document.currentImage.Create(W, H, IMAGE_DEPTH_8U, 3);
    cv::randu(*g_app->document.currentImage.image, cv::Scalar::all(0), cv::Scalar::all(256));
    // Items left by an earlier benchmark would otherwise be painted in the run without items.
    g_app->document.measure.Clear();
    if (withItems)
        FillStore(g_app->document.measure);
    auto v = std::make_unique<CImageView>(ViewServicesOf(*g_app));
    CMeasureToolMode::Of(*v)->labelMode = LABEL_RESULTS;
    v->resize(CW, CH);
    v->show();
    QApplication::processEvents();
    // One paint outside the timing, so that first-time work such as filling caches does not count.
    v->Repaint();
    for (auto _ : state)
        v->Repaint();
    state.counters["items"] = g_app->document.measure.count;
    // Tells whether the layers were kept between paints or built again: a count that grows with
    // the iterations means rebuilding.
    if (const CMeasureOverlay* overlay = CMeasureOverlay::Of(*v))
        state.counters["layer_builds"] = overlay->Layers().Builds();
}

// The overlay alone into a fitted picture, to see where its time goes.
void Overlay(benchmark::State& state, int labelMode)
{
    CImageMeasure store;
    FillStore(store);
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPixelSize(15);
    // 0.625 is the fit zoom of the paint benchmarks: 1280 / 2048 = 960 / 1536 = 0.625.
    MeasureDrawContext ctx(0.625, labelMode, 1.0, 1, font, 17);
    // Lives outside the loop, so all iterations share it, and the context keeps only a pointer to
    // it.
    CMeasureTextCache cache;
    ctx.textCache = &cache;
    QImage picture(CW, CH, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&picture);
        CMeasureOverlay::DrawStore(p, ctx, store, -1);
    }
}

void BM_OverlayResults(benchmark::State& state) { Overlay(state, LABEL_RESULTS); }
void BM_OverlayNumbers(benchmark::State& state) { Overlay(state, LABEL_NUMBERS); }

void BM_PaintNoItems(benchmark::State& state) { Paint(state, false); }
void BM_Paint99Items(benchmark::State& state) { Paint(state, true); }

BENCHMARK(BM_OverlayResults)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OverlayNumbers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PaintNoItems)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Paint99Items)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    CAppRoot app;
    // InitInstance is not called here, so the lock is created by hand before any view uses the
    // document.
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    CMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Paint99Items", "BM_PaintNoItems", "target <= 1.3");
    benchmark::Shutdown();
    return 0;
}
