// qlxbatch fuse: focus-stack fusion of image files with a 5 x 5 window, as
// the compose dialog fuses. Sources stream through the running selection:
// a few are read ahead on threads of their own while the current one is
// fused band by band on a pool, so memory holds a few sources, the result
// and the running sums, never the whole stack.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "batch/CBatchImageFile.h"
#include "compose/CBandFusion.h"
#include "platform/CWorkPool.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {
constexpr int kHalfWindow = 2;
// Sources read ahead of the one being fused, each on a reader of its own:
// decoding a compressed file takes longer than fusing it. Each costs one
// decoded source of memory.
constexpr int kReadAhead = 4;
constexpr int kMaxFuseThreads = 8;

std::string Quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

std::string SizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

bool ReadSource(const QString& path, CBatchImage& image, std::string& error)
{
    std::string why;
    if (CBatchImageFile::Read(path, image, why))
        return true;
    error = "cannot read " + Quoted(path) + ": " + why;
    return false;
}

// Reads the sources in index order on a few threads, at most `ahead` of them
// beyond the one last taken.
class CSourcePrefetch {
public:
    CSourcePrefetch(const QStringList& sourcePaths, int readAhead)
        : paths(sourcePaths), pending(static_cast<size_t>(sourcePaths.size())), ahead(readAhead)
    {
        try {
            for (int i = 0; i < std::min<int>(readAhead, static_cast<int>(paths.size())); ++i)
                readers.emplace_back([this] { ReadLoop(); });
        } catch (const std::system_error&) {
            // Fewer readers; with none, Take reads for itself.
        }
    }
    ~CSourcePrefetch()
    {
        {
            std::lock_guard lk(m);
            stop = true;
        }
        room.notify_all();
        for (std::thread& t : readers)
            t.join();
    }

    // Source i, once read; false with the reason. Take them in order.
    bool Take(int i, CBatchImage& image, std::string& error)
    {
        if (readers.empty())
            return ReadSource(paths[i], image, error);
        std::unique_lock lk(m);
        Slot& s = pending[static_cast<size_t>(i)];
        ready.wait(lk, [&] { return s.done; });
        image = std::move(s.image);
        error = std::move(s.error);
        taken = i + 1;
        lk.unlock();
        room.notify_all();
        return error.empty();
    }

private:
    struct Slot {
        bool done = false;
        CBatchImage image;
        std::string error;
    };
    void ReadLoop()
    {
        for (;;) {
            int i;
            {
                std::unique_lock lk(m);
                room.wait(lk, [&] { return stop || next >= static_cast<int>(paths.size()) || next < taken + ahead; });
                if (stop || next >= static_cast<int>(paths.size()))
                    return;
                i = next++;
            }
            CBatchImage image;
            std::string error;
            try {
                // The reader is thread-safe for every format.
                if (!ReadSource(paths[i], image, error) && error.empty())
                    error = "cannot read " + Quoted(paths[i]);
            } catch (const std::exception&) {
                error = "not enough memory to read " + Quoted(paths[i]);
            }
            {
                std::lock_guard lk(m);
                Slot& s = pending[static_cast<size_t>(i)];
                s.image = std::move(image);
                s.error = std::move(error);
                s.done = true;
            }
            ready.notify_all();
        }
    }

    const QStringList& paths;
    std::vector<Slot> pending;
    const int ahead;
    std::vector<std::thread> readers;
    std::mutex m;
    std::condition_variable ready, room;
    int next = 0, taken = 0;
    bool stop = false;
};

int RunFuse(const std::vector<std::string>& args)
{
    CBatchImageArgs a;
    if (std::string why = a.Parse(args); !why.empty())
        return BatchFail(why);
    if (a.inputs.size() > CBandFusion::MAX_SOURCES)
        return BatchFail("at most " + std::to_string(CBandFusion::MAX_SOURCES) + " images can be fused");
    if (std::string why = a.CheckOutputFormat(); !why.empty())
        return BatchFail(why);

    // Freed sources go back to the system at once instead of staying in the
    // readers' heaps: resident memory stays at the few sources in flight.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = std::clamp(cores - kReadAhead, 1, kMaxFuseThreads);
    CWorkPool pool(threads - 1);
    CBandFusion fusion;
    cv::Mat result;
    int width = 0, height = 0;
    std::string error;
    {
        CSourcePrefetch sources(a.inputs, kReadAhead);
        for (int i = 0; i < a.inputs.size(); ++i) {
            CBatchImage source;
            if (!sources.Take(i, source, error))
                return BatchFail(error);
            if (i == 0) {
                width = source.bgr.cols;
                height = source.bgr.rows;
                try {
                    result.create(height, width, CV_8UC3);
                } catch (const cv::Exception&) {
                    return BatchFail("not enough memory for images of " + SizeText(width, height));
                }
                if (fusion.Begin(width, height, kHalfWindow, kHalfWindow, &result, &pool, threads) != 0)
                    return BatchFail("not enough memory for images of " + SizeText(width, height));
            } else if (source.bgr.cols != width || source.bgr.rows != height) {
                return BatchFail(Quoted(a.inputs[i]) + " is " + SizeText(source.bgr.cols, source.bgr.rows) +
                                 ", the first image is " + SizeText(width, height) + ": sizes differ");
            }
            if (fusion.Add(source.bgr, i) != 0)
                return BatchFail("not enough memory to fuse " + Quoted(a.inputs[i]));
        }
    }
    fusion.ReleaseRunning();

    // Pixels flat in every source take the previous pixel's winner: their
    // colour comes from that source, read again.
    cv::Mat unset;
    if (fusion.Finish(&unset) > 0) {
        std::set<int> needed;
        const cv::Mat& winners = fusion.Winners();
        for (int y = 0; y < height; ++y) {
            const uchar* m = unset.ptr<uchar>(y);
            const uchar* w = winners.ptr<uchar>(y);
            for (int x = 0; x < width; ++x)
                if (m[x])
                    needed.insert(w[x]);
        }
        for (int index : needed) {
            CBatchImage source;
            if (!ReadSource(a.inputs[index], source, error))
                return BatchFail(error);
            if (source.bgr.cols != width || source.bgr.rows != height)
                return BatchFail(Quoted(a.inputs[index]) + " changed while it was fused");
            for (int y = 0; y < height; ++y) {
                const uchar* m = unset.ptr<uchar>(y);
                const uchar* w = winners.ptr<uchar>(y);
                const uchar* s = source.bgr.ptr<uchar>(y);
                uchar* d = result.ptr<uchar>(y);
                for (int x = 0; x < width; ++x)
                    if (m[x] && w[x] == index)
                        std::memcpy(d + 3 * x, s + 3 * x, 3);
            }
        }
    }

    if (!CBatchImageFile::Write(a.output, result, error))
        return BatchFail("cannot write " + Quoted(a.output) + ": " + error);
    return 0;
}

CBatchCommand reg("fuse", "fuse [--max-pixels N] --output OUT.tif IN1 IN2 ... (at most 255)", RunFuse);
}
