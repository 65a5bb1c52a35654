// qlxbatch fuse --stacks over a tree of focus stacks (200 stacks of 10
// slices of 1024 x 768 by default) beside the single-stack rate of one
// process: `qlxbatch fuse --output OUT IN...` on one stack, pinned to one
// core. Target: the tree's stacks per second >= 0.8 x cores x that rate,
// and its peak resident memory within what its start line promises (jobs x
// the footprint of one stack, above the tool's own base).
//
// The tree is scaled from 1 job to the cores, so the figures show where
// the work stops growing with the jobs; beside each the copy bandwidth of
// as many threads (memcpy of 64 MB each), which says whether memory is what
// limits it. Slices are uncompressed TIFF; the stacks are hard links to a
// pool of distinct ones, so the tree takes little disk and is read, as a
// tree just written is, from the page cache.
//   bench_batch_tree [--stacks N] [--slices N] [--size WxH] [--runs N] [--dir DIR] [--tool QLXBATCH]
#include "BenchProcess.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

#ifndef QLX_BINARY_DIR
#define QLX_BINARY_DIR "."
#endif

namespace fs = std::filesystem;

namespace {
bool WriteTiff(const std::string& path, const cv::Mat& m)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(m.cols));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(m.rows));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    cv::Mat rgb;
    cv::cvtColor(m, rgb, cv::COLOR_BGR2RGB);
    bool ok = true;
    for (int y = 0; y < rgb.rows && ok; ++y)
        ok = TIFFWriteScanline(t, rgb.ptr<uchar>(y), static_cast<uint32_t>(y), 0) >= 0;
    TIFFClose(t);
    return ok;
}

// Median seconds of copying 64 MB per thread on `threads` threads at once.
double CopyBandwidthGBs(int threads)
{
    constexpr size_t kBytes = size_t(64) << 20;
    std::vector<std::vector<char>> from(static_cast<size_t>(threads), std::vector<char>(kBytes, 1)),
        to(static_cast<size_t>(threads), std::vector<char>(kBytes, 0));
    std::vector<double> rates;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> ts;
        for (int i = 0; i < threads; ++i)
            ts.emplace_back([&, i] { std::memcpy(to[i].data(), from[i].data(), kBytes); });
        for (std::thread& t : ts)
            t.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rates.push_back(2.0 * kBytes * threads / s / 1e9);  // read and write
    }
    return BenchMedian(rates);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}

int main(int argc, char** argv)
{
    int stacks = 200, slices = 10, w = 1024, h = 768, runs = 3, pool = 10;
    std::string dir, tool = QLX_BINARY_DIR "/qlxbatch";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--stacks")
            stacks = std::atoi(argv[i + 1]);
        else if (a == "--slices")
            slices = std::atoi(argv[i + 1]);
        else if (a == "--size")
            std::sscanf(argv[i + 1], "%dx%d", &w, &h);
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--tool")
            tool = argv[i + 1];
    }
    if (dir.empty()) {
        char tmpl[] = "/tmp/bench_batch_tree.XXXXXX";
        if (!mkdtemp(tmpl))
            return 1;
        dir = tmpl;
    }
    const fs::path base(dir), root = base / "stacks";
    std::error_code ec;
    fs::create_directories(base / "pool", ec);
    pool = std::min(pool, stacks);
    for (int p = 0; p < pool; ++p) {
        cv::Mat scene(h, w, CV_8UC3);
        cv::RNG(77 + p).fill(scene, cv::RNG::UNIFORM, 0, 256);
        for (int s = 0; s < slices; ++s) {
            cv::Mat slice;
            cv::GaussianBlur(scene, slice, cv::Size(0, 0), 0.6 + 0.35 * ((s + p) % slices));
            const fs::path file = base / "pool" / ("p" + std::to_string(p) + "_" + std::to_string(s) + ".tif");
            if (!fs::exists(file) && !WriteTiff(file.string(), slice))
                return std::fprintf(stderr, "cannot write %s\n", file.c_str()), 1;
        }
    }
    for (int k = 0; k < stacks; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "stack%04d", k);
        fs::create_directories(root / name, ec);
        for (int s = 0; s < slices; ++s) {
            char slice[32];
            std::snprintf(slice, sizeof slice, "z%02d.tif", s);
            const fs::path link = root / name / slice;
            if (!fs::exists(link))
                fs::create_hard_link(base / "pool" / ("p" + std::to_string(k % pool) + "_" + std::to_string(s) + ".tif"),
                                     link, ec);
        }
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("qlxbatch fuse --stacks: %d stacks of %d slices %dx%d in %s, %d cores\n", stacks, slices, w, h,
                dir.c_str(), cores);

    // One stack, one process, one core.
    std::vector<double> single, singleCpu;
    for (int run = 0; run < std::max(5, runs); ++run) {
        std::vector<std::string> args = {tool, "fuse", "--output", (base / "single.tif").string()};
        for (int s = 0; s < slices; ++s) {
            char slice[32];
            std::snprintf(slice, sizeof slice, "z%02d.tif", s);
            args.push_back((root / ("stack000" + std::to_string(run % std::min(stacks, 10))) / slice).string());
        }
        const BenchProcessRun r = BenchRunProcess(args, 0);
        if (r.status != 0)
            return std::fprintf(stderr, "the single-stack run failed\n"), 1;
        single.push_back(r.wall);
        singleCpu.push_back(r.cpu);
    }
    const double singleRate = 1.0 / BenchMedian(single);
    std::printf("single stack, one process on one core: %.3f s (%.0f ms CPU), %.2f stacks/s (load %s)\n",
                BenchMedian(single), 1000 * BenchMedian(singleCpu), singleRate, BenchLoadAverage().c_str());

    // The tool's own base: a tree with nothing to do.
    fs::create_directories(base / "empty", ec);
    const BenchProcessRun idle =
        BenchRunProcess({tool, "fuse", "--stacks", (base / "empty").string(), "--output-dir", (base / "idle").string()}, -1,
                        (base / "idle.log").string());

    std::vector<int> jobsList;
    for (int j = 1; j < cores; j *= 2)
        jobsList.push_back(j);
    jobsList.push_back(0);  // the default: the cores, bounded by memory
    const std::regex promise("on (\\d+) jobs \\(each up to (\\d+) MB");
    bool targetMet = false;
    // Decoded slice bytes a second: what the jobs pull through memory at the
    // least (each decoded slice is written once and read by the fusion).
    const double stackBytes = static_cast<double>(slices) * w * h * 3;
    // CPU per stack does not depend on what else the machine runs: with the
    // cores free, jobs x (1 / CPU per stack) is what the tree can reach.
    std::printf("%-8s %10s %12s %10s %12s %14s %11s %10s %12s\n", "jobs", "stacks/s", "vs 1 core", "target",
                "peak MB", "promised MB", "slices GB/s", "copy GB/s", "CPU/stack ms");
    for (int jobs : jobsList) {
        std::vector<double> rates, peaks, cpus;
        int promisedJobs = jobs, eachMb = 0;
        for (int run = 0; run < runs; ++run) {
            const fs::path out = base / "out";
            fs::remove_all(out, ec);
            std::vector<std::string> args = {tool, "fuse", "--stacks", root.string(), "--output-dir", out.string()};
            if (jobs > 0)
                args.insert(args.end(), {"--jobs", std::to_string(jobs)});
            const std::string log = (base / "tree.log").string();
            const BenchProcessRun r = BenchRunProcess(args, -1, log);
            if (r.status != 0)
                return std::fprintf(stderr, "the tree run failed:\n%s", ReadAll(log).c_str()), 1;
            std::smatch m;
            const std::string text = ReadAll(log);
            if (std::regex_search(text, m, promise)) {
                promisedJobs = std::stoi(m[1]);
                eachMb = std::stoi(m[2]);
            }
            rates.push_back(stacks / r.wall);
            peaks.push_back(r.peakMb);
            cpus.push_back(r.cpu / stacks);
        }
        const double rate = BenchMedian(rates), peak = *std::max_element(peaks.begin(), peaks.end());
        const double promised = idle.peakMb + static_cast<double>(promisedJobs) * eachMb;
        if (jobs == 0)
            targetMet = rate >= 0.8 * cores * singleRate;
        char label[32];
        std::snprintf(label, sizeof label, jobs > 0 ? "%d" : "%d (def)", promisedJobs);
        std::printf("%-8s %10.2f %11.2fx %9.2fx %12.0f %14.0f %11.2f %10.1f %12.0f  (load %s)\n", label, rate,
                    rate / singleRate, 0.8 * promisedJobs, peak, promised, rate * stackBytes / 1e9,
                    CopyBandwidthGBs(promisedJobs), 1000 * BenchMedian(cpus), BenchLoadAverage().c_str());
    }
    std::printf("default jobs: %s 0.8 x %d cores x the single-stack rate\n", targetMet ? "meets" : "MISSES", cores);
    std::printf("(tool base %.0f MB; the machine may be shared: re-run on a quiet one)\n", idle.peakMb);
    fs::remove_all(base / "out", ec);
    return 0;
}
