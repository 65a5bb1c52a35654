#pragma once
// n, mean, standard deviation, minimum and maximum of a list of values, as
// microscopists report them. The standard deviation is the sample one
// (divided by n - 1), as ImageJ's Summarize and a spreadsheet's STDEV give;
// it needs two values.
#include <vector>

struct CSummary {
    int n = 0;
    double mean = 0, sd = 0, min = 0, max = 0;
    bool HasSd() const { return n >= 2; }

    static CSummary Of(const std::vector<double>& values);
};
