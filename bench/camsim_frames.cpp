// Frames the simulated camera delivers, by resolution mode, through the
// library's own streaming thread and callback, unpaced (1000 a second at
// most): the CPU column is the whole process's CPU per frame, which should
// be what a camera handing frames over by DMA costs, next to nothing.
#include "acquire/CICubeSDKBinding.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {
struct Counter {
    std::mutex mutex;
    std::condition_variable arrived;
    long frames = 0;
    static int32_t Callback(void*, int32_t, void* context)
    {
        auto* self = static_cast<Counter*>(context);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->frames;
        }
        self->arrived.notify_all();
        return 0;
    }
};

// The library beside this program's build folder (bench/../camsim).
std::string LibraryPath()
{
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../camsim/libICubeSDK.so";
}

void BM_SimulatedFrames(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    setenv("QLX_CAMSIM_FPS", "1000", 1);  // no pacing: as fast as frames are made
    cv::setNumThreads(1);                 // one core
    CICubeSDKBinding lib;
    if (!lib.Load(LibraryPath()) || lib.Init() < 1 || lib.Open(0) != 0) {
        state.SkipWithError("simulated camera library not found");
        return;
    }
    lib.SetMode(0, mode);
    Counter counter;
    lib.SetCallback(0, 1, &Counter::Callback, &counter);
    lib.Start(0, nullptr, 0, 1);
    {
        // The first frame also builds the background.
        std::unique_lock<std::mutex> lock(counter.mutex);
        counter.arrived.wait(lock, [&] { return counter.frames > 0; });
    }
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(counter.mutex);
        const long seen = counter.frames;
        counter.arrived.wait(lock, [&] { return counter.frames > seen; });
    }
    lib.Stop(0);
    int32_t w = 0, h = 0;
    lib.GetSize(0, &w, &h);
    lib.Close(0);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
}  // namespace

BENCHMARK(BM_SimulatedFrames)->Arg(1)->Arg(5)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
