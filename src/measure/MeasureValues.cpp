#include "measure/MeasureValues.h"

#include "measure/MeasureTypes.h"
#include "platform/FormatC.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>

MeasureValues ItemValues(const MeasureItem& it, double f)
{
    MeasureValues m;
    if (const MeasureTypeInfo* t = MeasureTypeOf(it.type))
        t->values(it, f, m);
    return m;
}

int ClampDecimals(int decimals) { return std::clamp(decimals, 0, 4); }

std::string FormatValueC(double v, int decimals)
{
    const int n = ClampDecimals(decimals);
    if (!std::isfinite(v))
        return FormatC("%.*f", n, v);
    // The 16 significant digits a workbook cell keeps, "d.ddd...e+XX";
    // to_chars rounds exactly as printf does and knows no locale.
    char e[40];
    const std::to_chars_result r = std::to_chars(e, e + sizeof e, v, std::chars_format::scientific, 15);
    *r.ptr = '\0';
    const bool negative = e[0] == '-';
    const char* m = e + (negative ? 1 : 0);
    char digits[16];
    digits[0] = m[0];
    std::memcpy(digits + 1, m + 2, 15);
    const int exponent = std::atoi(std::strchr(m, 'e') + 1);

    // The digits that stay, those down to the n-th decimal, as the value
    // times 10^n; a half of the last one goes to even.
    const int keep = exponent + 1 + n;
    std::string kept;
    if (keep >= 16) {
        kept.assign(digits, 16);
        kept.append(static_cast<size_t>(keep - 16), '0');
    } else if (keep >= 0) {
        kept.assign(digits, static_cast<size_t>(keep));
        const char* rest = digits + keep;
        const char* restEnd = digits + 16;
        const bool tail = std::any_of(rest + 1, restEnd, [](char c) { return c != '0'; });
        const bool above = rest[0] > '5' || (rest[0] == '5' && tail);
        const bool half = rest[0] == '5' && !tail;
        const bool odd = !kept.empty() && (kept.back() - '0') % 2 == 1;
        if (above || (half && odd)) {
            // Carry upwards; 999 becomes 1000.
            int i = static_cast<int>(kept.size()) - 1;
            for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i)
                kept[static_cast<size_t>(i)] = '0';
            if (i >= 0)
                ++kept[static_cast<size_t>(i)];
            else
                kept.insert(kept.begin(), '1');
        }
    }
    if (kept.size() <= static_cast<size_t>(n))
        kept.insert(0, static_cast<size_t>(n) + 1 - kept.size(), '0');
    std::string out;
    out.reserve(kept.size() + 2);
    if (negative)
        out += '-';
    out.append(kept, 0, kept.size() - static_cast<size_t>(n));
    if (n > 0) {
        out += '.';
        out.append(kept, kept.size() - static_cast<size_t>(n), std::string::npos);
    }
    return out;
}

QString FormatValue(double v, int decimals) { return QString::fromStdString(FormatValueC(v, decimals)); }
