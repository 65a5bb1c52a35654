#include "measure/MeasureValues.h"

#include "measure/MeasureGeometry.h"
#include "platform/FormatC.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdlib>

MeasureValues ItemValues(const MeasureItem& it, double f)
{
    MeasureValues m;
    auto set = [&m](MeasureValueColumn c, double v) {
        m.has[c] = true;
        m.value[c] = v;
    };
    switch (it.type) {
    case MT_LINE: set(MV_LENGTH, it.length * f); break;
    case MT_ANGLE: set(MV_ANGLE, it.value); break;
    case MT_INTERVAL:
    case MT_PERPENDICULAR: set(MV_LENGTH, it.value * f); break;
    case MT_RECT:
        set(MV_WIDTH, static_cast<double>(int64_t(it.corner2.x) - it.corner1.x) * f);
        set(MV_HEIGHT, static_cast<double>(int64_t(it.corner2.y) - it.corner1.y) * f);
        set(MV_PERIMETER, it.perimeter * f);
        set(MV_AREA, it.area * f * f);
        break;
    case MT_CIRCLE:
    case MT_CIRCLE_ALT:
        set(MV_PERIMETER, it.circumference * f);
        set(MV_RADIUS, it.radius * f);
        set(MV_AREA, it.area * f * f);
        break;
    case MT_ELLIPSE:
        set(MV_PERIMETER, it.perimeter * f);
        set(MV_AREA, it.area * f * f);
        set(MV_ANGLE, it.angle * RAD_TO_DEG);
        break;
    case MT_POLYGON:
        set(MV_PERIMETER, it.perimeter * f);
        set(MV_AREA, it.area * f * f);
        break;
    default: break;
    }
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
