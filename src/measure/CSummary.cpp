#include "measure/CSummary.h"

#include <algorithm>
#include <cmath>

CSummary CSummary::Of(const std::vector<double>& values)
{
    CSummary s;
    s.n = static_cast<int>(values.size());
    if (values.empty())
        return s;
    double sum = 0;
    s.min = s.max = values.front();
    for (double v : values) {
        sum += v;
        s.min = std::min(s.min, v);
        s.max = std::max(s.max, v);
    }
    s.mean = sum / s.n;
    if (s.n >= 2) {
        // Two passes: the deviations from the mean, not sums of squares, so
        // large values with a small spread keep their digits.
        double squares = 0;
        for (double v : values)
            squares += (v - s.mean) * (v - s.mean);
        s.sd = std::sqrt(squares / (s.n - 1));
    }
    return s;
}
