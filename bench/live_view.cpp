// Live display of the simulated NET camera in mode 7 (2048 x 1536) in the real
// view offscreen (1280 x 960 client, fit mode): frames shown per second and
// CPU per shown frame, beside one paint of the view and one frame copy of the
// same size, from which the CPU target follows (two paints and two copies).
//
// QLX_LIVE_SECONDS sets the length of the live run (default 10); the resident
// memory growth over the run is reported (QLX_LIVE_SECONDS=600 for ten minutes).
#include "BenchProcess.h"
#include "acquire/CCameraFactory.h"
#include "acquire/CGrabControl.h"
#include "acquire/CCameraService.h"
#include "acquire/ui/CLiveDisplay.h"
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Starts the program against the simulated camera and measures what live display costs. main
// prepares a temporary home with its own settings file, starts CAppRoot and captures one frame
// before any benchmark runs, because the paint and copy benchmarks work on that frame. The live
// benchmark counts the view's repaint signals while an event loop runs for a set time.
// TargetReporter keeps the figures of all runs, from which main prints medians and compares the
// live cost with the single paint and copy. g_app and g_view are usable only while main's inner
// block holds the application.
constexpr int CW = 1280, CH = 960;

CAppRoot* g_app = nullptr;
CImageView* g_view = nullptr;

double Clock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ResidentMb()
{
    // The second field of statm is the resident size in pages: 25600 pages of 4096 bytes give 100
    // MB. If the file cannot be read, both numbers stay 0 and so does the result.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Serves events for about ms milliseconds in a nested loop. Sleeping instead would block the
// view's thread, and no frame would be painted.
void RunEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_LiveView(benchmark::State& state)
{
    // An unset, non-numeric or negative variable yields no positive number and falls back to 10.
    const int seconds = std::max(1, qEnvironmentVariableIntValue("QLX_LIVE_SECONDS") > 0
                                        ? qEnvironmentVariableIntValue("QLX_LIVE_SECONDS")
                                        : 10);
    long shown = 0;
    // The lambda holds a reference to the local counter while the view outlives this function, so
    // the connection must be cut before returning.
    auto counter = QObject::connect(g_view, &CImageView::repainting, [&](bool) { ++shown; });
    double fps = 0, cpuPerFrame = 0, uiPerFrame = 0, growth = 0;
    for (auto _ : state) {
        g_view->Dispatch(ID_CAMERA_LIVE);
        RunEvents(2000);  // warm-up: buffers allocated, caches filled
        const double rss0 = ResidentMb();
        shown = 0;
        // The thread clock covers only the calling thread, which is also the view's thread; work
        // on the camera's threads shows up in the process clock alone.
        const double cpu0 = Clock(CLOCK_PROCESS_CPUTIME_ID), ui0 = Clock(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer wall;
        wall.start();
        RunEvents(seconds * 1000);
        // The measured time is used rather than the requested seconds, since the timer may fire
        // late. All figures are taken before the stop command, which keeps the cost of stopping
        // out of them.
        const double elapsed = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        const long frames = shown;
        const double cpu = Clock(CLOCK_PROCESS_CPUTIME_ID) - cpu0, ui = Clock(CLOCK_THREAD_CPUTIME_ID) - ui0;
        growth = ResidentMb() - rss0;
        g_view->Dispatch(ID_CAMERA_STOP);
        fps = static_cast<double>(frames) / elapsed;
        cpuPerFrame = frames ? cpu / static_cast<double>(frames) : 0;
        uiPerFrame = frames ? ui / static_cast<double>(frames) : 0;
    }
    QObject::disconnect(counter);
    state.counters["frames_per_s"] = fps;
    state.counters["cpu_ms_per_frame"] = cpuPerFrame * 1e3;
    state.counters["ui_cpu_ms_per_frame"] = uiPerFrame * 1e3;
    state.counters["rss_growth_mb"] = growth;
}

// One paint of the view with the camera's last frame on screen.
void BM_Paint(benchmark::State& state)
{
    for (auto _ : state)
        g_view->Repaint();
}

// One frame copy of the camera's size, as the callback and the view each make.
void BM_FrameCopy(benchmark::State& state)
{
    CImageMem target;
    target.Copy(g_app->cameras.camera->frameBuffer);
    for (auto _ : state) {
        g_app->cameras.camera->CopyFrameTo(target);
        benchmark::DoNotOptimize(target.image->data);
    }
}

// Process CPU time includes helper threads, so these rows can be set against the per-frame figures
// of the live run.
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Repetitions(5)->ReportAggregatesOnly(true);
// One iteration is a complete live run, warm-up included; the results are overwritten in each
// pass, not summed, so the count is fixed at 1.
BENCHMARK(BM_LiveView)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // With an even count the two middle values are averaged: 1, 2, 3, 10 gives 2.5. The vector is
    // taken by value, so sorting leaves the caller's order alone.
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Summaries are medians over the repetitions' own runs, never an aggregate
// row's counters (the standard deviation row would read as a figure).
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // The bare function name, without the suffixes the library adds for repetitions and
            // the like, so lookups by plain name succeed.
            const std::string name = r.run_name.function_name;
            // Benchmarks that report aggregates only give their median row.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medianCpu[name] = r.GetAdjustedCPUTime();
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            cpuRuns[name].push_back(r.GetAdjustedCPUTime());
            if (name == "BM_LiveView")
                for (const auto& [key, value] : r.counters)
                    liveRuns[key].push_back(value.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double CpuMs(const std::string& name) const
    {
        // Single runs are preferred; the stored median serves benchmarks that report aggregates
        // only, such as BM_Paint. The value is in the benchmark's own unit, so it is milliseconds
        // only for those registered with kMillisecond. A benchmark that was filtered out gives 0.
        auto it = cpuRuns.find(name);
        if (it != cpuRuns.end())
            return Median(it->second);
        auto m = medianCpu.find(name);
        return m == medianCpu.end() ? 0 : m->second;
    }
    double Live(const std::string& key) const
    {
        auto it = liveRuns.find(key);
        return it == liveRuns.end() ? 0 : Median(it->second);
    }
    size_t LiveRepetitions() const
    {
        auto it = liveRuns.find("frames_per_s");
        return it == liveRuns.end() ? 0 : it->second.size();
    }

private:
    std::map<std::string, std::vector<double>> cpuRuns;
    std::map<std::string, std::vector<double>> liveRuns;
    std::map<std::string, double> medianCpu;
};

QString CamsimLibrary()
{
#ifdef QLX_CAMSIM_DIR
    const QString path = QStringLiteral(QLX_CAMSIM_DIR "/libICubeSDK.so");
    if (QFile::exists(path))
        return path;
#endif
    return QStringLiteral("libICubeSDK.so");
}
}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    QTemporaryDir home;
    // Must be set before CAppRoot starts, so that the program takes its settings from the
    // temporary directory.
    qputenv("QLX_HOME", QFile::encodeName(home.path() + "/"));
    {
        // The enclosing block closes the file, which flushes it to disk before the application
        // starts.
        QFile ini(home.path() + "/QLXMeasure.ini");
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[SYSTEM]\nGrabMode=1001\n");
    }
    int rc = 0;
    {
        // The inner block destroys the application object while QApplication and the temporary
        // home still exist.
        CAppRoot app;
        g_app = &app;
        app.cameras.cameraOptions.netLibrary = CamsimLibrary().toStdString();
        app.createMainWindow = [](CAppRoot& a) -> QWidget* {
            auto* v = new CImageView(ViewServicesOf(a));
            v->resize(CW, CH);
            v->show();
            return v;
        };
        // The order matters: the camera is looked at only after InitInstance has succeeded. The
        // kind check stops the run if some other source is in use, whose figures would mean
        // nothing here.
        if (!app.InitInstance() || app.cameras.camera->acquisitionKind != ACQ_NETCAM || !app.imageView) {
            std::fprintf(stderr, "bench_live_view: the simulated camera did not start\n");
            rc = 1;
        } else {
            g_view = app.imageView;
            QApplication::processEvents();
            g_view->Dispatch(ID_RES_QXGA);
            // A first frame of the mode on screen, for the paint reference.
            g_view->Dispatch(ID_CAMERA_CAPTURE);
            QElapsedTimer t;
            t.start();
            // The capture finishes through events, so they are processed here until the display is
            // idle, for 10 s at most; after that the benchmarks start either way.
            while (CLiveDisplay::Of(*g_view)->liveState != LIVE_IDLE && t.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            benchmark::Initialize(&argc, argv);
            TargetReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double paint = reporter.CpuMs("BM_Paint"), copy = reporter.CpuMs("BM_FrameCopy");
            if (reporter.LiveRepetitions() > 0) {
                std::printf("medians of %zu live run(s); load average %s\n", reporter.LiveRepetitions(),
                            BenchLoadAverage().c_str());
                std::printf("frames shown per second: %.2f (target >= 29.5)\n", reporter.Live("frames_per_s"));
                std::printf("CPU per shown frame: %.2f ms for the whole process, simulated camera included "
                            "(target <= 8), %.2f ms on the view's thread\n",
                            reporter.Live("cpu_ms_per_frame"), reporter.Live("ui_cpu_ms_per_frame"));
                // The callback's copy is not part of the view's thread time, so it is added before
                // comparing. With a paint of 2 ms and a copy of 1 ms the reference is 2 * 2 + 2 *
                // 1 = 6 ms.
                std::printf("view's thread plus the callback's copy: %.2f ms; 2 x paint (%.2f) + 2 x copy "
                            "(%.2f) = %.2f ms\n",
                            reporter.Live("ui_cpu_ms_per_frame") + copy, paint, copy, 2 * paint + 2 * copy);
                std::printf("resident memory growth: %.2f MB (target <= 2)\n", reporter.Live("rss_growth_mb"));
            }
            benchmark::Shutdown();
        }
        // Also reached when the start failed. The window goes before ExitInstance, and the pointer
        // is cleared so that nothing later uses the deleted window.
        delete app.mainWindow;
        app.mainWindow = nullptr;
        app.ExitInstance();
    }
    return rc;
}
