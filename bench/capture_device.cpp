// Live capture from the V4L2 device double (v4l2double/) through the real
// libv4l2 and the capture-device camera (CKepAcquisition, CV4l2Device),
// frames taken at the view's pace of 30 a second: process CPU per shown frame
// beside the least the same frames need, done at the same pace:
//   1920 x 1080 MJPEG at 30 fps   vs a bare libjpeg-turbo decode to BGR
//   1280 x 720 YUYV at 30 fps     vs a bare libv4lconvert conversion to BGR
// and a long run in which resident memory and open descriptors must stay flat.
// The kernel's share is printed apart: the double's buffers are pages of a
// FUSE file, invalidated at every frame and faulted in again, which a real
// device's buffers are not.
//
//   bench_capture_device [--seconds N] [--repetitions N] [--long-seconds N] [--long]
//
// --long makes the long run 30 minutes (default 20 s).
#include "BenchProcess.h"
#include "BenchSummary.h"
#include "acquire/CKepAcquisition.h"
#include "acquire/V4l2DoubleFixture.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <jpeglib.h>
#include <libv4l2.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct LiveResult {
    long shown = 0;
    double cpuPerFrame = 0;  // process CPU seconds per shown frame
    double sysPerFrame = 0;  // of which in the kernel (page faults of the mapped buffers, copies)
    double fps = 0;
};

double SystemSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_stime.tv_sec) + static_cast<double>(u.ru_stime.tv_usec) * 1e-6;
}

double ResidentMb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int OpenDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()); }

// The camera started as the program starts it; frames pulled at 30 a second.
// sample, when given, is called about once a second.
template <typename Sample>
LiveResult Live(double seconds, Sample sample)
{
    LiveResult result;
    CKepAcquisition acquisition;
    if (!acquisition.EnumerateCameras() || !acquisition.OpenDevice() || !acquisition.StartStreaming()) {
        std::fprintf(stderr, "the capture device did not start\n");
        return result;
    }
    std::vector<uint8_t> frame(acquisition.bitmapHeader.sizeImage), previous(4096);
    auto pull = [&] {
        if (!acquisition.GetCurrentBuffer(frame.size(), frame.data()))
            return false;
        // A new frame differs at its start (the pattern's colours move with every frame).
        const bool fresh = std::memcmp(previous.data(), frame.data(), previous.size()) != 0;
        std::memcpy(previous.data(), frame.data(), previous.size());
        return fresh;
    };
    const auto period = std::chrono::microseconds(1000000 / 30);
    auto tick = Clock::now();
    // Warm-up: the stream starts, buffers are mapped, caches filled.
    for (int i = 0; i < 30; ++i) {
        pull();
        std::this_thread::sleep_until(tick += period);
    }
    const double cpu0 = BenchClock(CLOCK_PROCESS_CPUTIME_ID), wall0 = BenchClock(CLOCK_MONOTONIC);
    const double sys0 = SystemSeconds();
    const long ticks = static_cast<long>(seconds * 30);
    for (long i = 0; i < ticks; ++i) {
        if (pull())
            ++result.shown;
        if (i % 30 == 0)
            sample(i / 30);
        std::this_thread::sleep_until(tick += period);
    }
    const double cpu = BenchClock(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = BenchClock(CLOCK_MONOTONIC) - wall0;
    const double sys = SystemSeconds() - sys0;
    acquisition.StopStreaming();
    result.cpuPerFrame = result.shown ? cpu / static_cast<double>(result.shown) : 0;
    result.sysPerFrame = result.shown ? sys / static_cast<double>(result.shown) : 0;
    result.fps = static_cast<double>(result.shown) / wall;
    return result;
}

// Frames exactly as the device sends them (libv4l2 passes its own format through).
std::vector<std::vector<uint8_t>> RawFrames(const std::string& node, int count, v4l2_format& format)
{
    std::vector<std::vector<uint8_t>> frames;
    const int fd = v4l2_open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return frames;
    format = v4l2_format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    v4l2_ioctl(fd, VIDIOC_G_FMT, &format);
    std::vector<uint8_t> buf(format.fmt.pix.sizeimage);
    while (static_cast<int>(frames.size()) < count) {
        const ssize_t n = v4l2_read(fd, buf.data(), buf.size());
        if (n > 0) {
            frames.emplace_back(buf.begin(), buf.begin() + n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 1000);
        } else {
            break;
        }
    }
    v4l2_close(fd);
    return frames;
}

// CPU seconds per frame of the bare work, one frame every 1/30 s as the
// device delivers them: paced alike, both pay the same for caches gone cold
// and a core that slows between frames.
template <typename Work>
double BareCpu(const std::vector<std::vector<uint8_t>>& frames, double seconds, Work work)
{
    const auto period = std::chrono::microseconds(1000000 / 30);
    auto tick = Clock::now();
    const long count = std::max(30L, static_cast<long>(seconds * 30));
    const double cpu0 = BenchClock(CLOCK_THREAD_CPUTIME_ID);
    for (long i = 0; i < count; ++i) {
        work(frames[static_cast<size_t>(i) % frames.size()]);
        std::this_thread::sleep_until(tick += period);
    }
    return (BenchClock(CLOCK_THREAD_CPUTIME_ID) - cpu0) / static_cast<double>(count);
}

void DecodeJpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& bgr)
{
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    bgr.resize(size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &bgr[size_t(d.output_scanline) * d.output_width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

struct Case {
    const char* name;
    const char* node;
    bool jpeg;
};

void RunCase(const Case& c, double seconds, int repetitions)
{
    std::vector<double> ratios, userRatios, perFrame, sysFrame, bare, fps;
    for (int r = 0; r < repetitions; ++r) {
        V4l2Double dbl;
        if (!dbl.Start({c.node})) {
            std::printf("%s: skipped: %s\n", c.name, dbl.Why().c_str());
            return;
        }
        const LiveResult live = Live(seconds, [](long) {});
        v4l2_format format{};
        const auto frames = RawFrames(dbl.NodePath(0), 16, format);
        if (frames.empty()) {
            std::printf("%s: the device gave no frames of its own format\n", c.name);
            return;
        }
        double b = 0;
        if (c.jpeg) {
            std::vector<uint8_t> bgr;
            b = BareCpu(frames, seconds, [&](const std::vector<uint8_t>& f) { DecodeJpeg(f, bgr); });
        } else {
            const int fd = ::open(dbl.NodePath(0).c_str(), O_RDWR | O_NONBLOCK);
            v4lconvert_data* convert = v4lconvert_create(fd);
            v4l2_format dest = format;
            dest.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
            dest.fmt.pix.bytesperline = format.fmt.pix.width * 3;
            dest.fmt.pix.sizeimage = dest.fmt.pix.bytesperline * format.fmt.pix.height;
            std::vector<uint8_t> bgr(dest.fmt.pix.sizeimage);
            b = BareCpu(frames, seconds, [&](const std::vector<uint8_t>& f) {
                v4lconvert_convert(convert, &format, &dest, const_cast<uint8_t*>(f.data()), static_cast<int>(f.size()),
                                   bgr.data(), static_cast<unsigned int>(bgr.size()));
            });
            v4lconvert_destroy(convert);
            ::close(fd);
        }
        if (live.shown == 0 || b <= 0) {
            std::printf("%s: no frames\n", c.name);
            return;
        }
        perFrame.push_back(live.cpuPerFrame * 1e3);
        sysFrame.push_back(live.sysPerFrame * 1e3);
        bare.push_back(b * 1e3);
        fps.push_back(live.fps);
        ratios.push_back(live.cpuPerFrame / b);
        userRatios.push_back((live.cpuPerFrame - live.sysPerFrame) / b);
    }
    std::printf("%s: %.2f shown frames/s, process CPU %.2f ms per shown frame (%.2f ms in the kernel), bare %.2f ms "
                "per frame: ratio %.2f (target <= 1.3), in user space %.2f (median of %d, load %s)\n",
                c.name, BenchMedian(fps), BenchMedian(perFrame), BenchMedian(sysFrame), BenchMedian(bare),
                BenchMedian(ratios), BenchMedian(userRatios), repetitions, BenchLoadAverage().c_str());
}

void LongRun(double seconds)
{
    V4l2Double dbl;
    if (!dbl.Start({"formats=MJPG;sizes=1920x1080;fps=30"})) {
        std::printf("long run: skipped: %s\n", dbl.Why().c_str());
        return;
    }
    std::vector<double> rss;
    std::vector<int> fds;
    const LiveResult live = Live(seconds, [&](long) {
        rss.push_back(ResidentMb());
        fds.push_back(OpenDescriptors());
    });
    if (rss.size() < 2) {
        std::printf("long run: too short\n");
        return;
    }
    // Growth from the end of the first tenth (buffers and caches settled) to the end.
    const size_t settled = rss.size() / 10;
    double peak = 0;
    for (double v : rss)
        peak = std::max(peak, v);
    std::printf("long run %.0f s, 1920x1080 MJPEG: %ld frames shown (%.2f/s); resident %.1f MB -> %.1f MB "
                "(growth %.1f MB, peak %.1f MB); open descriptors %d -> %d (load %s)\n",
                seconds, live.shown, live.fps, rss[settled], rss.back(), rss.back() - rss[settled], peak,
                fds[settled], fds.back(), BenchLoadAverage().c_str());
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 5, longSeconds = 20;
    int repetitions = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--repetitions" && i + 1 < argc)
            repetitions = std::max(1, std::atoi(argv[++i]));
        else if (a == "--long-seconds" && i + 1 < argc)
            longSeconds = std::atof(argv[++i]);
        else if (a == "--long")
            longSeconds = 1800;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--repetitions N] [--long-seconds N] [--long]\n", argv[0]);
            return 2;
        }
    }
    std::printf("machine shared with other work: figures are ratios within one run\n");
    RunCase({"1920x1080 MJPEG", "formats=MJPG;sizes=1920x1080;fps=30", true}, seconds, repetitions);
    RunCase({"1280x720 YUYV", "formats=YUYV;sizes=1280x720;fps=30", false}, seconds, repetitions);
    LongRun(longSeconds);
    return 0;
}
