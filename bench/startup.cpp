// Start-up of qlxmeasure to its first painted window beside the same for a
// trivial Qt Widgets program (bench_trivial_window): each is started as a
// fresh process, and the clock stops when the program writes the byte of
// its start-up probe (QLX_STARTUP_FD). Runs alternate between the two; the
// figures are medians. Offscreen unless QT_QPA_PLATFORM says otherwise.
//   bench_startup [--runs N] [--program QLXMEASURE]
// Target: qlxmeasure <= 2 x the trivial program.
#include "BenchProcess.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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

struct Start {
    double seconds = -1;  // to the first painted window; -1 when it never came
    double cpu = 0;       // of the whole process, stopped right after
};

Start Run(const std::string& program, const std::string& home)
{
    Start s;
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    const double t0 = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("QLX_STARTUP_FD", std::to_string(fds[1]).c_str(), 1);
        setenv("QLX_HOME", home.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return s;
    }
    pollfd p{fds[0], POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, 30000) == 1 && read(fds[0], &byte, 1) == 1)
        s.seconds = Now() - t0;
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) == pid)
        s.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    return s;
}
}

int main(int argc, char** argv)
{
    int runs = 15;
    std::string program = QLX_BINARY_DIR "/qlxmeasure";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
    }
    const std::string trivial = QLX_BINARY_DIR "/bench/bench_trivial_window";
    QTemporaryDir home;
    std::vector<double> tWall, tCpu, qWall, qCpu;
    // One of each first, unmeasured: files into the page cache.
    Run(trivial, home.path().toStdString());
    Run(program, home.path().toStdString());
    for (int r = 0; r < runs; ++r) {
        const Start t = Run(trivial, home.path().toStdString());
        const Start q = Run(program, home.path().toStdString());
        if (t.seconds < 0 || q.seconds < 0) {
            std::fprintf(stderr, "a program did not show its window (%s)\n", t.seconds < 0 ? "trivial" : "qlxmeasure");
            return 2;
        }
        tWall.push_back(t.seconds);
        tCpu.push_back(t.cpu);
        qWall.push_back(q.seconds);
        qCpu.push_back(q.cpu);
    }
    const std::string load = BenchLoadAverage();
    std::printf("start to first painted window, median of %d; load %s\n", runs, load.c_str());
    std::printf("trivial Qt Widgets program: %.1f ms (CPU %.1f ms)\n", BenchMedian(tWall) * 1e3, BenchMedian(tCpu) * 1e3);
    std::printf("qlxmeasure:                 %.1f ms (CPU %.1f ms)\n", BenchMedian(qWall) * 1e3, BenchMedian(qCpu) * 1e3);
    std::printf("qlxmeasure / trivial = %.2f (target <= 2)\n", BenchMedian(qWall) / BenchMedian(tWall));
    return 0;
}
