// CPU of qlxbatch doing nothing (printing its usage) beside /bin/true, each a
// fresh process, runs alternating; medians of the whole processes' CPU
// (user + system) and wall time. Target: qlxbatch <= 15 ms CPU.
//   bench_batch_usage [--runs N] [--program QLXBATCH]
#include "BenchProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A negative wall marks a run that failed; main tests that sign before it keeps any figure.
struct Use {
    double wall = -1, cpu = 0;
};

// Forks and execs the program without arguments; wait4 returns the usage of that one child, so
// earlier runs do not add to it. Wall time includes the fork and the exec.
Use Run(const std::string& program)
{
    Use u;
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers inherited
        // from the parent, and 127 tells the parent that nothing ran.
        _exit(127);
    }
    if (pid < 0)
        return u;
    int status = 0;
    rusage use{};
    // Other non-zero exit codes still count as a run; death by a signal does not.
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return u;
    u.wall = Now() - t0;
    // 9000 us user and 4000 us system give 0.013 s.
    u.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    return u;
}
}

int main(int argc, char** argv)
{
    int runs = 30;
    std::string program = QLX_BINARY_DIR "/qlxbatch";
    // Options are read in pairs: an unknown one is skipped with its value, a last one without a
    // value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
    }
    const std::string baseline = "/bin/true";
    // Unmeasured first runs, so that loading the files from disk does not count.
    Run(baseline);
    Run(program);
    std::vector<double> bWall, bCpu, pWall, pCpu;
    for (int r = 0; r < runs; ++r) {
        // The baseline ends before the program starts, so the two never compete.
        const Use b = Run(baseline), p = Run(program);
        if (b.wall < 0 || p.wall < 0) {
            std::fprintf(stderr, "cannot run %s\n", b.wall < 0 ? baseline.c_str() : program.c_str());
            return 2;
        }
        bWall.push_back(b.wall);
        bCpu.push_back(b.cpu);
        pWall.push_back(p.wall);
        pCpu.push_back(p.cpu);
    }
    const std::string load = BenchLoadAverage();
    std::printf("usage run, median of %d; load %s\n", runs, load.c_str());
    // With 30 runs the median is element 15 of the sorted times, the upper of the middle two.
    std::printf("/bin/true: %.2f ms CPU, %.2f ms wall\n", BenchMedian(bCpu) * 1e3, BenchMedian(bWall) * 1e3);
    std::printf("%s: %.2f ms CPU, %.2f ms wall (target <= 15 ms CPU)\n", program.c_str(), BenchMedian(pCpu) * 1e3,
                BenchMedian(pWall) * 1e3);
    // The floor of 1 us keeps a baseline median of zero from dividing by zero.
    std::printf("CPU ratio to /bin/true = %.1f\n", BenchMedian(pCpu) / std::max(BenchMedian(bCpu), 1e-6));
    return 0;
}
