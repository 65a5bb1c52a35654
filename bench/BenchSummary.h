#pragma once
// Summaries of the benchmark programs: per benchmark, the median over the
// repetitions of its time per iteration and of its counters. With one run
// the run itself is the median. Other work on the machine only slows runs
// down, so a summary never comes from a single repetition.
#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

class CMedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                Keep(name, r, true);
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !fromMedian[name]) {
                Keep(name, r, false);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration (real time), 0 when the benchmark did not run.
    double Time(const std::string& name) const
    {
        auto it = seconds.find(name);
        return it == seconds.end() ? 0.0 : it->second;
    }
    double Counter(const std::string& name, const std::string& counter) const
    {
        auto it = counters.find(name + "#" + counter);
        return it == counters.end() ? 0.0 : it->second;
    }
    // Prints "a / b = r (target ...)" when both ran.
    void PrintRatio(const std::string& a, const std::string& b, const char* target) const
    {
        const double ta = Time(a), tb = Time(b);
        if (ta > 0 && tb > 0)
            std::printf("%s / %s = %.2f (%s)\n", a.c_str(), b.c_str(), ta / tb, target);
    }

private:
    void Keep(const std::string& name, const Run& r, bool median)
    {
        // A median keeps the iteration count of the repetitions it summarises.
        seconds[name] = r.real_accumulated_time / static_cast<double>(r.iterations);
        for (const auto& [key, c] : r.counters)
            counters[name + "#" + key] = c.value;
        fromMedian[name] = fromMedian[name] || median;
    }
    std::map<std::string, double> seconds, counters;
    std::map<std::string, bool> fromMedian;
};

// Process CPU seconds (all threads) and wall seconds, for CPU-per-wall counters.
inline double BenchClock(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The image library on one thread while it exists, for a reference that
// runs on as many threads as the code it is compared with.
class COneLibraryThread {
public:
    COneLibraryThread() : threads(cv::getNumThreads()) { cv::setNumThreads(1); }
    ~COneLibraryThread() { cv::setNumThreads(threads); }
    COneLibraryThread(const COneLibraryThread&) = delete;
    COneLibraryThread& operator=(const COneLibraryThread&) = delete;

private:
    int threads;
};
