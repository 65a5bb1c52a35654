// One recording past 3 GiB: SXGA frames through the AVI writer into OpenDML
// RIFFs of 1 GiB, beside the same bytes written to a plain file (the disk's
// own rate) in the same run; afterwards ffprobe counts the frames of the
// recording. Not part of the test suite (it writes 3 GiB twice):
//
//   build/bench/bench_avi_long --benchmark_repetitions=3   # in a folder with 4 GiB free
#include "acquire/CAviWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <opencv2/core.hpp>
#include <unistd.h>
#include <vector>

namespace {
constexpr int W = 1280, H = 1024;
constexpr int64_t TARGET_BYTES = int64_t(3) << 30;
constexpr int64_t FRAME_BYTES = int64_t(W) * H * 3;
constexpr int FRAMES = int((TARGET_BYTES + FRAME_BYTES - 1) / FRAME_BYTES) + 8;  // just past 3 GiB

int64_t FfprobeFrames(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "default=noprint_wrappers=1:nokey=1", path});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toLongLong();
}

void AviPast3GiB(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/bench_avi_XXXXXX");
    cv::Mat frame(H, W, CV_8UC3);
    cv::randu(frame, 0, 256);
    int64_t size = 0, probed = 0;
    int riffs = 0;
    for (auto _ : state) {
        const QString path = dir.filePath("long.avi");
        CAviWriter w;
        if (!w.Open(path, W, H, 10.0)) {
            state.SkipWithError("cannot create the AVI file");
            return;
        }
        for (int i = 0; i < FRAMES; ++i)
            if (w.WriteFrame(frame) != CAviWriter::WRITE_OK) {
                state.SkipWithError("frame not written (disk full?)");
                return;
            }
        riffs = w.RiffCount();
        if (!w.Close()) {
            state.SkipWithError("cannot complete the AVI file");
            return;
        }
        state.PauseTiming();
        size = QFileInfo(path).size();
        probed = FfprobeFrames(path);
        QFile::remove(path);
        state.ResumeTiming();
    }
    if (probed != FRAMES)
        state.SkipWithError("ffprobe does not count every frame");
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["GiB"] = double(size) / double(int64_t(1) << 30);
    state.counters["riffs"] = riffs;
    state.counters["ffprobe_frames"] = double(probed);
}

// The comparison: the same number of bytes, frame-sized writes, fsync at the end.
void PlainFile(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/bench_avi_XXXXXX");
    std::vector<char> buf(size_t(FRAME_BYTES + 8), 'x');
    for (auto _ : state) {
        const QByteArray path = QFile::encodeName(dir.filePath("plain.bin"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot create the file");
            return;
        }
        for (int i = 0; i < FRAMES; ++i)
            if (::write(fd, buf.data(), buf.size()) != ssize_t(buf.size())) {
                state.SkipWithError("write failed (disk full?)");
                ::close(fd);
                return;
            }
        ::fsync(fd);
        ::close(fd);
        state.PauseTiming();
        ::unlink(path.constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FRAMES * int64_t(buf.size()));
}
}

BENCHMARK(PlainFile)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(AviPast3GiB)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
