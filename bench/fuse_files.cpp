// qlxbatch fuse as a whole process on a stack of LZW-compressed colour TIFF
// files, beside the floor: one tight single-threaded loop in this process
// that decodes each file with libtiff, makes its grey rows, slides integer
// 5 x 5 sums, keeps the best scaled variance and its colour, and writes the
// result. Runs alternate between the two, so load on the machine falls on
// both alike; the figures are medians.
//   bench_fuse_files [--size WxH] [--count N] [--runs N] [--dir DIR] [--tool QLXBATCH]
// Targets: process CPU <= 1.25 x the floor's CPU, wall <= 0.5 x the floor's
// wall, peak resident memory <= 1.3 x the bytes of the decoded stack.
#include "BenchProcess.h"

#include <QDir>
#include <QTemporaryDir>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

#ifndef QLX_BINARY_DIR
#define QLX_BINARY_DIR "."
#endif

namespace {
// Slice i of a focus stack: textured noise, blurred more the further the slice.
bool WriteSlice(const std::string& path, int w, int h, int i)
{
    // The seed depends only on the slice number, so a slice comes out the same in any run of the
    // same size. The blur's sigma grows from 0.6 for slice 0 to 3.75 for slice 9.
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG(1000 + i).fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 0.6 + 0.35 * i);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so it is set after the compression tag; it
    // stores differences between neighbouring pixels, which LZW then packs.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default strip size is worked out from the width, samples and bits already set, so this
    // call comes after them.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uchar> row(static_cast<size_t>(w) * 3);
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        const uchar* s = m.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            // OpenCV keeps blue first, the file is declared RGB: the outer two channels swap
            // places on the way into the row buffer.
            row[3 * x] = s[3 * x + 2];
            row[3 * x + 1] = s[3 * x + 1];
            row[3 * x + 2] = s[3 * x];
        }
        ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

// The floor: everything in one loop on one thread, the pixels kept in the
// files' red, green, blue order from reading to writing.
bool Floor(const std::vector<std::string>& inputs, const std::string& output, int w, int h)
{
    // Pixels in the 5 x 5 window; it scales the variance so that the comparison stays in whole
    // numbers.
    const int n = 25;
    // One decoded slice and its grey version, reused for all inputs, so the loop never holds the
    // whole stack.
    std::vector<uchar> rgb(static_cast<size_t>(w) * h * 3), grey(static_cast<size_t>(w) * h);
    std::vector<uchar> out(rgb.size());
    std::vector<int> best(static_cast<size_t>(w) * h, 0);
    // Column sums of values and of squares over five rows. Image column x sits at index x + 2,
    // leaving two border columns on the left; the right has three, because the last slide of a row
    // reads index w + 4.
    std::vector<int> c1(static_cast<size_t>(w) + 5), c2(static_cast<size_t>(w) + 5);
    for (const std::string& path : inputs) {
        // The m in the mode turns off libtiff's memory mapping, so the file is read with ordinary
        // reads.
        TIFF* t = TIFFOpen(path.c_str(), "rm");
        if (!t)
            return false;
        // Rows are read in order, as a compressed strip needs. The file must be w x h with three
        // 8-bit samples, since the rows go straight into a buffer of that size.
        for (int y = 0; y < h; ++y)
            if (TIFFReadScanline(t, rgb.data() + static_cast<size_t>(y) * w * 3, static_cast<uint32_t>(y), 0) < 0) {
                TIFFClose(t);
                return false;
            }
        TIFFClose(t);
        for (size_t p = 0; p < grey.size(); ++p) {
            const uchar* q = rgb.data() + 3 * p;
            // The weights add up to 1000, so the result stays within 0 to 255, and the 500 rounds
            // to nearest instead of down.
            grey[p] = static_cast<uchar>((299 * q[2] + 587 * q[1] + 114 * q[0] + 500) / 1000);
        }
        // Rows beyond the top or bottom repeat the edge row: row(-2) gives row 0 and row(h + 1)
        // gives row h - 1.
        auto row = [&](int r) { return grey.data() + static_cast<size_t>(std::clamp(r, 0, h - 1)) * w; };
        std::fill(c1.begin(), c1.end(), 0);
        std::fill(c2.begin(), c2.end(), 0);
        // The sums for y = 0 cover rows -2 to 2, so row 0 counts three times. The loop below
        // starts from them and slides down from y = 1.
        for (int r = -2; r <= 2; ++r)
            for (int x = 0; x < w; ++x) {
                const int v = row(r)[x];
                c1[x + 2] += v;
                c2[x + 2] += v * v;
            }
        for (int y = 0; y < h; ++y) {
            if (y > 0) {
                // Moving down one row adds row y + 2 and drops row y - 3. At y = 1, row 3 enters
                // and row -2, which is row 0 again, leaves.
                const uchar* a = row(y + 2);
                const uchar* s = row(y - 3);
                for (int x = 0; x < w; ++x) {
                    c1[x + 2] += a[x] - s[x];
                    c2[x + 2] += a[x] * a[x] - s[x] * s[x];
                }
            }
            // The border columns repeat the first and last image columns. The vertical update
            // changes just the image columns, so the borders are copied again for each row before
            // the window sums are taken.
            c1[0] = c1[1] = c1[2];
            c2[0] = c2[1] = c2[2];
            c1[w + 2] = c1[w + 3] = c1[w + 4] = c1[w + 1];
            c2[w + 2] = c2[w + 3] = c2[w + 4] = c2[w + 1];
            int s1 = c1[0] + c1[1] + c1[2] + c1[3] + c1[4];
            int s2 = c2[0] + c2[1] + c2[2] + c2[3] + c2[4];
            int* b = best.data() + static_cast<size_t>(y) * w;
            const uchar* src = rgb.data() + static_cast<size_t>(y) * w * 3;
            uchar* dst = out.data() + static_cast<size_t>(y) * w * 3;
            for (int x = 0; x < w; ++x) {
                // This is 625 times the variance, which leaves the order of slices unchanged. One
                // pixel of 10 among 24 zeros gives 25 * 100 - 10 * 10 = 2400, or 3.84 * 625.
                // Neither product exceeds 40,640,625, so an int is wide enough.
                const int v = n * s2 - s1 * s1;
                // The strict comparison lets the earlier slice win a tie.
                if (v > b[x]) {
                    b[x] = v;
                    std::memcpy(dst + 3 * x, src + 3 * x, 3);
                }
                // Slides the window to x + 1: image column x + 3 enters at index x + 5, and column
                // x - 2 leaves at index x.
                s1 += c1[x + 5] - c1[x];
                s2 += c2[x + 5] - c2[x];
            }
        }
    }
    TIFF* t = TIFFOpen(output.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    bool ok = true;
    for (int y = 0; y < h && ok; ++y)
        ok = TIFFWriteScanline(t, out.data() + static_cast<size_t>(y) * w * 3, static_cast<uint32_t>(y), 0) >= 0;
    TIFFClose(t);
    return ok;
}
}

int main(int argc, char** argv)
{
    int w = 2048, h = 1536, count = 10, runs = 5;
    std::string dir, toolPath = QLX_BINARY_DIR "/qlxbatch";
    // Options come in name and value pairs; an unknown name is skipped with its value, and a last
    // name without a value is ignored. A size of just 640 sets the width and keeps the default
    // height.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--size")
            std::sscanf(argv[i + 1], "%dx%d", &w, &h);
        else if (a == "--count")
            count = std::atoi(argv[i + 1]);
        else if (a == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--tool")
            toolPath = argv[i + 1];
    }
    TIFFSetWarningHandler(nullptr);
    // Removed with its contents when main returns, whereas slices in a directory given by --dir
    // stay for the next run.
    QTemporaryDir temp;
    if (dir.empty())
        dir = temp.path().toStdString();
    QDir().mkpath(QString::fromStdString(dir));
    std::vector<std::string> inputs;
    for (int i = 0; i < count; ++i) {
        char name[64];
        // The size is part of the name, so stacks of different sizes can share a directory without
        // being mistaken for one another.
        std::snprintf(name, sizeof name, "/slice_%dx%d_%02d.tif", w, h, i);
        inputs.push_back(dir + name);
        // A slice that can already be read is reused; only the others are generated, before any
        // timing begins.
        if (access(inputs.back().c_str(), R_OK) != 0 && !WriteSlice(inputs.back(), w, h, i)) {
            std::fprintf(stderr, "cannot write %s\n", inputs.back().c_str());
            return 2;
        }
    }
    std::vector<std::string> tool = {toolPath, "fuse", "--output", dir + "/fused.tif"};
    tool.insert(tool.end(), inputs.begin(), inputs.end());

    std::vector<double> floorWall, floorCpu, wall, cpu, peak;
    for (int r = 0; r < runs; ++r) {
        // The process clock adds up the CPU time of all threads here but not of child processes,
        // so the tool's cost stays out of the floor's figure.
        const double c0 = BenchNow(CLOCK_PROCESS_CPUTIME_ID), t0 = BenchNow(CLOCK_MONOTONIC);
        if (!Floor(inputs, dir + "/floor.tif", w, h)) {
            std::fprintf(stderr, "the floor loop failed\n");
            return 2;
        }
        floorWall.push_back(BenchNow(CLOCK_MONOTONIC) - t0);
        floorCpu.push_back(BenchNow(CLOCK_PROCESS_CPUTIME_ID) - c0);
        const BenchProcessRun p = BenchRunProcess(tool);
        if (p.status != 0) {
            std::fprintf(stderr, "qlxbatch fuse failed (%d)\n", p.status);
            return 2;
        }
        wall.push_back(p.wall);
        cpu.push_back(p.cpu);
        peak.push_back(p.peakMb);
    }
    const std::string load = BenchLoadAverage();
    // Starting from a double keeps the product out of int range limits. The default stack gives
    // 2048 * 1536 * 3 * 10 bytes, or 90 MB.
    const double stackMb = static_cast<double>(w) * h * 3 * count / (1024.0 * 1024.0);
    std::printf("stack: %d x %dx%d LZW colour TIFF, decoded %.1f MB; %d runs; load %s\n", count, w, h, stackMb, runs,
                load.c_str());
    std::printf("floor (one thread):  wall %.0f ms, CPU %.0f ms\n", BenchMedian(floorWall) * 1e3, BenchMedian(floorCpu) * 1e3);
    std::printf("qlxbatch fuse:       wall %.0f ms, CPU %.0f ms, peak %.1f MB\n", BenchMedian(wall) * 1e3,
                BenchMedian(cpu) * 1e3, BenchMedian(peak));
    // These are ratios of medians, not medians of per-run ratios. A missed target is visible in
    // the output alone; the exit code stays 0.
    std::printf("process CPU / floor CPU   = %.2f (target <= 1.25)\n", BenchMedian(cpu) / BenchMedian(floorCpu));
    std::printf("process wall / floor wall = %.2f (target <= 0.5)\n", BenchMedian(wall) / BenchMedian(floorWall));
    std::printf("peak memory / stack       = %.2f (target <= 1.3)\n", BenchMedian(peak) / stackMb);
    return 0;
}
