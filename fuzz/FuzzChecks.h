// What the fuzz targets share: stopping on a broken promise, and the test
// that every value an item carries is finite.
#pragma once

#include "measure/MeasureItem.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline bool AllFinite(const MeasureItem& it)
{
    const double v[] = {it.length, it.value, it.radius, it.circumference, it.a,
                        it.b,      it.angle, it.perimeter, it.area};
    for (double x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}
