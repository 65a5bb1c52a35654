// qlxbatch fuse: focus-stack fusion of image files with a 5 x 5 window, as
// the compose dialog fuses. Sources stream through the running selection:
// a few are read ahead on threads of their own while the current one is
// fused band by band on a pool, so memory holds a few sources, the result
// and the running sums, never the whole stack.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "batch/CBatchImageFile.h"
#include "batch/CBatchTree.h"
#include "compose/CBandFusion.h"
#include "platform/CWorkPool.h"

#include <QDir>
#include <QFileInfo>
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

// One stack into output; empty on success, else the reason. Bands run on
// threads threads (pool may be null for one), readAhead sources are decoded
// ahead of the one fused.
std::string FuseStack(const QStringList& inputs, const QString& output, CWorkPool* pool, int threads, int readAhead)
{
    if (inputs.size() < 2)
        return "at least two input images are needed";
    if (inputs.size() > CBandFusion::MAX_SOURCES)
        return "at most " + std::to_string(CBandFusion::MAX_SOURCES) + " images can be fused";
    CBandFusion fusion;
    cv::Mat result;
    int width = 0, height = 0;
    std::string error;
    {
        CSourcePrefetch sources(inputs, readAhead);
        for (int i = 0; i < inputs.size(); ++i) {
            CBatchImage source;
            if (!sources.Take(i, source, error))
                return error;
            if (i == 0) {
                width = source.bgr.cols;
                height = source.bgr.rows;
                try {
                    result.create(height, width, CV_8UC3);
                } catch (const cv::Exception&) {
                    return "not enough memory for images of " + SizeText(width, height);
                }
                if (fusion.Begin(width, height, kHalfWindow, kHalfWindow, &result, pool, threads) != 0)
                    return "not enough memory for images of " + SizeText(width, height);
            } else if (source.bgr.cols != width || source.bgr.rows != height) {
                return Quoted(inputs[i]) + " is " + SizeText(source.bgr.cols, source.bgr.rows) +
                       ", the first image is " + SizeText(width, height) + ": sizes differ";
            }
            if (fusion.Add(source.bgr, i) != 0)
                return "not enough memory to fuse " + Quoted(inputs[i]);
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
            if (!ReadSource(inputs[index], source, error))
                return error;
            if (source.bgr.cols != width || source.bgr.rows != height)
                return Quoted(inputs[index]) + " changed while it was fused";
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

    if (!CBatchImageFile::Write(output, result, error))
        return "cannot write " + Quoted(output) + ": " + error;
    return {};
}

// Peak bytes of one stack fused by a tree job, per pixel of a slice: the
// result (3), winners, best sums and scaled variances (7), and the source
// fused and the one read ahead, each up to 9 while it is decoded (16-bit
// colour, 6, beside its 8-bit copy, 3).
constexpr long long kTreeBytesPerPixel = 3 + 7 + 2 * 9;
constexpr int kTreeReadAhead = 1;

long long EstimateStack(const CBatchUnit& unit)
{
    int w = 0, h = 0;
    if (unit.inputs.isEmpty() || !CBatchImageFile::ReadSize(unit.inputs.front(), w, h))
        return 0;
    return static_cast<long long>(w) * h * kTreeBytesPerPixel;
}

// qlxbatch fuse --stacks ROOT --output-dir OUT: every folder of images under
// ROOT into OUT/<its path>.tif, a stack per job on a thread of its own.
int RunFuseTree(const std::vector<std::string>& args)
{
    CBatchTreeOptions options;
    QString outDir;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string why;
        if (options.TakeOption(args, i, why)) {
            if (!why.empty())
                return BatchFail(why);
        } else if ((a == "--stacks" || a == "--output-dir") && i + 1 < args.size()) {
            (a == "--stacks" ? options.root : outDir) = QString::fromLocal8Bit(args[++i].c_str());
        } else if (a == "--max-pixels" && i + 1 < args.size()) {
            if (std::string bad = CBatchImageArgs::SetPixelLimit(args[++i]); !bad.empty())
                return BatchFail(bad);
        } else if (a == "--stacks" || a == "--output-dir" || a == "--max-pixels") {
            return BatchFail(a + " needs a value");
        } else {
            return BatchFail("unknown argument '" + a + "' (input images are found under --stacks)");
        }
    }
    if (options.root.isEmpty() || outDir.isEmpty())
        return BatchFail("fuse --stacks ROOT needs --output-dir OUT");
    const QString out = QDir::cleanPath(outDir);
    // Outputs beside the stacks' folders would be taken for a stack of the root next time.
    if (QFileInfo(out).absoluteFilePath() == QFileInfo(QDir::cleanPath(options.root)).absoluteFilePath() ||
        (QFileInfo(out).exists() && QFileInfo(out).canonicalFilePath() == QFileInfo(options.root).canonicalFilePath()))
        return BatchFail("--output-dir must not be the --stacks folder itself (a folder inside it will do)");
    options.outputRoot = out;
    options.stateDir = out + QStringLiteral("/.qlxbatch");
    if (options.summary.isEmpty())
        options.summary = out + QStringLiteral("/summary.csv");
    const QString rootName = QFileInfo(QDir::cleanPath(QFileInfo(options.root).absoluteFilePath())).fileName();

    // No low mmap threshold here, unlike a single stack: jobs take and free
    // buffers of one size all the time, which the heap then reuses instead
    // of mapping and unmapping them (half the system time at 8 jobs).
    CBatchTreeKind kind;
    kind.unitWord = "stack";
    kind.unitTitle = "Stack";
    kind.countTitle = "Slices";
    kind.folders = true;
    kind.settings = "fuse 5x5 tif";
    kind.outputFor = [out, rootName](const QString& name) {
        // The root's own images take the root's name.
        return out + QLatin1Char('/') + (name == QLatin1String(".") ? rootName : name) + QStringLiteral(".tif");
    };
    kind.estimate = EstimateStack;
    kind.work = [](const CBatchUnit& unit) {
        CBatchOutcome o;
        o.error = FuseStack(unit.inputs, unit.output, nullptr, 1, kTreeReadAhead);
        o.ok = o.error.empty();
        o.count = static_cast<int>(unit.inputs.size());
        return o;
    };
    return RunBatchTree(kind, options);
}

int RunFuse(const std::vector<std::string>& args)
{
    if (std::find(args.begin(), args.end(), "--stacks") != args.end())
        return RunFuseTree(args);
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
    if (std::string why = FuseStack(a.inputs, a.output, &pool, threads, kReadAhead); !why.empty())
        return BatchFail(why);
    return 0;
}

CBatchCommand reg("fuse",
                  "fuse [--max-pixels N] --output OUT.tif IN1 IN2 ... (at most 255)\n"
                  "  qlxbatch fuse --stacks ROOT --output-dir OUT [--jobs N] [--shard K/N] [--memory MB] [--summary FILE]",
                  RunFuse);
}
