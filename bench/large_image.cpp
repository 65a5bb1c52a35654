// A 20-megapixel colour image (5472 x 3648) in the program: opening it from
// BMP and from LZW TIFF, and one paint of the view (1280 x 960 client) fitted
// and at zoom 8 in the middle of the picture, each paint beside cv::resize
// with INTER_NEAREST making the same picture from the same pixels. The
// fusion of ten such slices is bench_fuse_files --size 5472x3648.
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "image/ui/CImageView.h"
#include "BenchSummary.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <memory>

namespace {
// Measures three costs of one large picture: decoding it from disk, painting it through
// CImageView, and scaling the same pixels with cv::resize as the yardstick. main creates the
// application objects first and hands them to the benchmark functions through g_app and g_dir, so
// none of these functions can run before that. The picture is made on first need and then shared,
// which lets a single benchmark be run by filter. The reporter gathers the timings, and main
// prints paint against resize once the run is over.
constexpr int W = 5472, H = 3648, CW = 1280, CH = 960;
constexpr double ZOOM = 8.0;

CAppRoot* g_app = nullptr;
QTemporaryDir* g_dir = nullptr;

cv::Mat Scene()
{
    cv::Mat m(H, W, CV_8UC3);
    cv::RNG(7).fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    return m;
}

void FillImage()
{
    // Only size and channel count are compared, not the pixels, so a benchmark that altered the
    // image in place would hand its changes on to the next one.
    if (g_app->document.currentImage.width == W && g_app->document.currentImage.height == H && g_app->document.currentImage.channels == 3)
        return;
    g_app->document.currentImage.FromMat(Scene());
}

QString FilePath(const char* suffix)
{
    const QString path = g_dir->filePath(QStringLiteral("large.") + QLatin1String(suffix));
    // The library calls a benchmark function several times, to settle the iteration count and for
    // each repetition; with this check the file is encoded only once per suffix, before the timed
    // loop.
    if (!QFileInfo::exists(path)) {
        FillImage();
        QString why;
        if (!g_app->document.currentImage.SaveChecked(path, &why))
            qFatal("cannot write %s: %s", qPrintable(path), qPrintable(why));
    }
    return path;
}

void Open(benchmark::State& state, const char* suffix)
{
    const QString path = FilePath(suffix);
    CImageMem image;
    for (auto _ : state) {
        if (!image.LoadChecked(path))
            state.SkipWithError("cannot read the file");
    }
}
void BM_OpenBmp(benchmark::State& state) { Open(state, "bmp"); }
void BM_OpenTiff(benchmark::State& state) { Open(state, "tif"); }

std::unique_ptr<CImageView> MakeView(bool fit)
{
    FillImage();
    auto v = std::make_unique<CImageView>(ViewServicesOf(*g_app));
    v->resize(CW, CH);
    v->show();
    QApplication::processEvents();
    if (!fit) {
        v->fitMode = false;
        v->zoom = ZOOM;
        v->Repaint();
        QApplication::processEvents();
        // 5472 * 8 / 2 = 21888, the zoomed position of the image's middle column. QScrollBar
        // clamps a value to its current range, so the range for the new zoom has to be in place
        // first, hence the repaint and the event round above.
        v->horizontalScrollBar()->setValue(static_cast<int>(W * ZOOM / 2));
        v->verticalScrollBar()->setValue(static_cast<int>(H * ZOOM / 2));
    }
    v->Repaint();
    return v;
}

void Paint(benchmark::State& state, bool fit)
{
    auto v = MakeView(fit);
    const double cpu0 = BenchClock(CLOCK_PROCESS_CPUTIME_ID), wall0 = BenchClock(CLOCK_MONOTONIC);
    for (auto _ : state)
        v->Repaint();
    const double wall = BenchClock(CLOCK_MONOTONIC) - wall0;
    state.counters["zoom"] = v->zoom;
    // CPU seconds per second of wall time: 2.6 s of CPU in 2 s gives 1.3, and a value well above 1
    // means that several threads were busy.
    state.counters["cpu_per_wall"] = wall > 0 ? (BenchClock(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wall : 0;
}
void BM_PaintFit(benchmark::State& state) { Paint(state, true); }
void BM_PaintZoom8(benchmark::State& state) { Paint(state, false); }

// The fitted picture: the whole image to the fitted size.
void ResizeFit(benchmark::State& state)
{
    FillImage();
    // The tighter side decides: min(1280 / 5472, 960 / 3648) = min(0.234, 0.263) = 0.234, so the
    // height becomes 853 and not 960.
    const double zoom = std::min(static_cast<double>(CW) / W, static_cast<double>(CH) / H);
    const cv::Size size(static_cast<int>(W * zoom), static_cast<int>(H * zoom));
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize(*g_app->document.currentImage.image, dst, size, 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(dst.data);
    }
}

// Zoom 8: the image pixels under the client to the client's size.
void ResizeZoom8(benchmark::State& state)
{
    FillImage();
    // 160 x 120 image pixels starting at (2736, 1824). Taking this part of the matrix makes only a
    // header and copies no pixels, so the timing holds nothing but the resize.
    const cv::Rect part(W / 2, H / 2, static_cast<int>(CW / ZOOM), static_cast<int>(CH / ZOOM));
    cv::Mat dst;
    for (auto _ : state) {
        cv::resize((*g_app->document.currentImage.image)(part), dst, cv::Size(CW, CH), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(dst.data);
    }
}

void BM_ResizeFit(benchmark::State& state) { ResizeFit(state); }
void BM_ResizeZoom8(benchmark::State& state) { ResizeZoom8(state); }
// The paint keeps to one thread; the library's resize spreads over all cores.
void BM_ResizeFitOneThread(benchmark::State& state)
{
    COneLibraryThread one;
    ResizeFit(state);
}
void BM_ResizeZoom8OneThread(benchmark::State& state)
{
    COneLibraryThread one;
    ResizeZoom8(state);
}

// Real time is the basis because the resize hands work to other threads, which the CPU time of the
// calling thread would miss.
#define ROW(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true)
ROW(BM_OpenBmp);
ROW(BM_OpenTiff);
ROW(BM_ResizeFit);
ROW(BM_ResizeFitOneThread);
ROW(BM_PaintFit);
ROW(BM_ResizeZoom8);
ROW(BM_ResizeZoom8OneThread);
ROW(BM_PaintZoom8);
}

int main(int argc, char** argv)
{
    // QApplication reads this variable when it is constructed, so it must be set before; a
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    CAppRoot app;
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    g_app = &app;
    benchmark::Initialize(&argc, argv);
    CMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_PaintFit", "BM_ResizeFit", "target <= 3");
    reporter.PrintRatio("BM_PaintZoom8", "BM_ResizeZoom8", "target <= 3");
    reporter.PrintRatio("BM_PaintFit", "BM_ResizeFitOneThread", "the resize on one thread");
    reporter.PrintRatio("BM_PaintZoom8", "BM_ResizeZoom8OneThread", "the resize on one thread");
    for (const char* name : {"BM_PaintFit", "BM_PaintZoom8"})
        if (reporter.Time(name) > 0)
            std::printf("%s process CPU / wall = %.2f (target <= 1.3)\n", name, reporter.Counter(name, "cpu_per_wall"));
    benchmark::Shutdown();
    return 0;
}
