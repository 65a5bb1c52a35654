/*
 * Formats and parses numbers through one shared "C" locale object, made at first use and kept.
 * Formatting goes through CScopedCLocale, because vsnprintf takes its decimal separator from the
 * calling thread's locale; parsing hands CLocale() straight to the _l functions and leaves the
 * thread's locale alone.
 */
#include "platform/FormatC.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace {
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
}

CScopedCLocale::CScopedCLocale() : previous(uselocale(CLocale())) {}
CScopedCLocale::~CScopedCLocale() { uselocale(static_cast<locale_t>(previous)); }

std::string FormatC(const char* format, ...)
{
    CScopedCLocale c;
    char small[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // n leaves out the closing zero: 255 characters still fit, 256 take the larger buffer.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // "%f" of a large value can run to hundreds of digits.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    // The first vsnprintf used args up, so the list is started anew.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    return std::string(big.data(), static_cast<size_t>(n));
}

int32_t ParseIntC(const char* text)
{
    errno = 0;
    const long long v = strtoll_l(text, nullptr, 10, CLocale());
    if (v < INT32_MIN)
        return INT32_MIN;
    if (v > INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

double ParseDoubleC(const char* text, const char** end)
{
    char* stop = nullptr;
    const double v = strtod_l(text, &stop, CLocale());
    if (end)
        *end = stop;
    return v;
}
