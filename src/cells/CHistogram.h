#pragma once
// A histogram whose bins are chosen from the data: the Freedman–Diaconis
// rule (bin width 2 IQR / n^(1/3)), or Sturges' rule (ceil(log2 n) + 1 bins)
// where the quartiles coincide; at most MAX_BINS bins, edges from the
// smallest to the largest value.
#include <vector>

struct CHistogram {
    static constexpr int MAX_BINS = 60;

    double low = 0;    // left edge of the first bin
    double width = 0;  // of every bin
    std::vector<int> counts;

    // Values in [low + i * width, low + (i + 1) * width) fall in bin i; the
    // largest value falls in the last bin.
    static CHistogram Of(std::vector<double> values);
};
