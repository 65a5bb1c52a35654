#pragma once
// Helpers of the benchmarks that time whole processes: the median of their
// runs and the load average printed beside every figure.
#include <algorithm>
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
