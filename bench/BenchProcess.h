#pragma once
// Helpers of the benchmarks that time whole processes: the median of their
// runs, the load average printed beside every figure, and one run of a
// process with its times and peak memory.
#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

inline double BenchMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// "1.23 4.56 7.89", or "?" where the system does not say.
inline std::string BenchLoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen))
        return "?";
    return one + " " + five + " " + fifteen;
}

inline double BenchNow(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct BenchProcessRun {
    double wall = 0, cpu = 0, peakMb = 0;
    int status = -1;
};

// Runs args[0] with args and waits: wall and CPU seconds, peak resident
// memory. pinCore >= 0 keeps it on that core; stderrPath takes its
// standard error.
inline BenchProcessRun BenchRunProcess(const std::vector<std::string>& args, int pinCore = -1,
                                       const std::string& stderrPath = {})
{
    BenchProcessRun r;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = BenchNow(CLOCK_MONOTONIC);
    const pid_t pid = fork();
    if (pid == 0) {
        if (pinCore >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(pinCore, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        if (!stderrPath.empty()) {
            const int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid)
        return r;
    r.wall = BenchNow(CLOCK_MONOTONIC) - t0;
    r.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
    r.peakMb = static_cast<double>(use.ru_maxrss) / 1024.0;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
