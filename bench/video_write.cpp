// One recorded frame: copy of the live image under the lock, 4:3 crop,
// bilinear resize and the write to the AVI file. Recording must sustain at
// least five times the fastest offered rate (10 frames per second).
#include "acquire/CVideoRecorder.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

namespace {
void RecordFrames(benchmark::State& state, int imageWidth, int imageHeight, int sizeIndex)
{
    QTemporaryDir dir(QDir::currentPath() + "/bench_video_XXXXXX");
    CAppRoot app;
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    cv::Mat live(imageHeight, imageWidth, CV_8UC3);
    cv::randu(live, 0, 256);
    app.document.currentImage.FromMat(live);
    CVideoRecorder& rec = app.cameras.videoRecorder;
    rec.ApplySettings(0, sizeIndex);
    rec.SetFilePath(dir.filePath("bench.avi"));
    if (rec.StartRecording() != 1) {
        state.SkipWithError("cannot create the AVI file");
        return;
    }
    const int64_t frameBytes = int64_t(rec.recordWidth) * rec.recordHeight * 3;
    int64_t written = 0;
    for (auto _ : state) {
        if (rec.WriteFrame(app.document) != 1) {
            state.SkipWithError("frame not written");
            break;
        }
        ++written;
        // A new file now and then keeps the disk use of a long run small.
        if (written % 200 == 0) {
            state.PauseTiming();
            rec.StopRecording();
            rec.StartRecording();
            state.ResumeTiming();
        }
    }
    rec.StopRecording();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frameBytes);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
}

// The case that must keep up: SXGA from a 2048 x 1536 live image.
BENCHMARK_CAPTURE(RecordFrames, qxga_to_sxga, 2048, 1536, 3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RecordFrames, sxga_to_vga, 1280, 1024, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RecordFrames, vga_unchanged, 640, 480, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
