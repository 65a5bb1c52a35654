// The one formatter of every shown and written measured value against the
// C library's printf of the same values, in the same run. Prints the ratio
// of the medians: what the digits-a-workbook-keeps rounding costs per value.
#include "measure/MeasureValues.h"
#include "BenchSummary.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <vector>

namespace {
const std::vector<double>& Values()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(3);
        std::uniform_real_distribution<double> d(0, 5000);
        std::vector<double> v(1024);
        for (double& x : v)
            x = d(rng) * 0.1;
        return v;
    }();
    return values;
}

void BM_FormatValue(benchmark::State& state)
{
    const std::vector<double>& v = Values();
    size_t i = 0;
    for (auto _ : state) {
        std::string s = FormatValueC(v[i & 1023], static_cast<int>((i + 1) % 5));
        ++i;
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Printf(benchmark::State& state)
{
    const std::vector<double>& v = Values();
    size_t i = 0;
    char buf[64];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>((i + 1) % 5), v[i & 1023]);
        ++i;
        std::string s(buf);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
}

BENCHMARK(BM_FormatValue)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Printf)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CMedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_FormatValue", "BM_Printf", "no target: the cost of one shown value");
    benchmark::Shutdown();
    return 0;
}
