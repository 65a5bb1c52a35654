/*
 * Turns a list of numbers into counts per equal-width bin: non-finite values are dropped and the
 * rest sorted, and the sorted list then gives both the range and the quartiles that set the number
 * of bins.
 */
#include "cells/CHistogram.h"

#include <algorithm>
#include <cmath>

namespace {
// The quantile q of sorted values, linear between neighbours (as a spreadsheet's QUARTILE).
double Quantile(const std::vector<double>& sorted, double q)
{
    // Needs at least one value, since size() - 1 would wrap on an empty list. With four values and
    // q = 0.75, at is 2.25, a quarter of the way from sorted[2] to sorted[3].
    const double at = q * static_cast<double>(sorted.size() - 1);
    const size_t i = static_cast<size_t>(std::floor(at));
    const size_t j = std::min(i + 1, sorted.size() - 1);
    return sorted[i] + (at - static_cast<double>(i)) * (sorted[j] - sorted[i]);
}
}

CHistogram CHistogram::Of(std::vector<double> values)
{
    CHistogram h;
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    if (values.empty())
        return h;
    std::sort(values.begin(), values.end());
    const double low = values.front(), high = values.back();
    const double n = static_cast<double>(values.size());
    int bins = 1;
    if (high > low) {
        const double iqr = Quantile(values, 0.75) - Quantile(values, 0.25);
        if (iqr > 0)
            bins = static_cast<int>(std::ceil((high - low) / (2 * iqr / std::cbrt(n))));
        else
            bins = static_cast<int>(std::ceil(std::log2(n))) + 1;
        bins = std::clamp(bins, 1, MAX_BINS);
    }
    h.low = low;
    // Equal values get a single bin of width 1, so the division by the width below is never by
    // zero.
    h.width = high > low ? (high - low) / bins : 1.0;
    h.counts.assign(static_cast<size_t>(bins), 0);
    for (double v : values) {
        int b = static_cast<int>((v - low) / h.width);
        ++h.counts[static_cast<size_t>(std::clamp(b, 0, bins - 1))];
    }
    return h;
}
