#include "measure/MeasureValues.h"

#include "measure/MeasureGeometry.h"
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

namespace {
// Rounds the decimal digits d[0...keep) up by one unit of the last when the
// digit at keep is 5 or more (a half goes away from zero); 999 becomes 1000.
// Returns the digits kept.
std::string RoundAway(const std::string& d, int keep)
{
    if (keep < 0)
        return std::string();
    std::string kept = d.substr(0, static_cast<size_t>(std::min<int>(keep, static_cast<int>(d.size()))));
    if (kept.size() < static_cast<size_t>(keep))
        kept.append(static_cast<size_t>(keep) - kept.size(), '0');
    if (static_cast<size_t>(keep) < d.size() && d[static_cast<size_t>(keep)] >= '5') {
        int i = keep - 1;
        for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i)
            kept[static_cast<size_t>(i)] = '0';
        if (i >= 0)
            ++kept[static_cast<size_t>(i)];
        else
            kept.insert(kept.begin(), '1');
    }
    return kept;
}
}

std::string FormatValueC(double v, int decimals)
{
    const int n = ClampDecimals(decimals);
    if (!std::isfinite(v))
        return FormatC("%.*f", n, v);
    // The shortest decimal form that reads back as v, "d.ddd...e+XX";
    // to_chars knows no locale.
    char e[40];
    const std::to_chars_result r = std::to_chars(e, e + sizeof e, v, std::chars_format::scientific);
    *r.ptr = '\0';
    const bool negative = e[0] == '-';
    const char* m = e + (negative ? 1 : 0);
    const char* mark = std::strchr(m, 'e');
    std::string digits(1, m[0]);
    if (m[1] == '.')
        digits.append(m + 2, mark);
    int exponent = std::atoi(mark + 1);
    // A spreadsheet shows at most 15 significant digits (whole numbers
    // below 2^53 in full): 0.15000000000000002 is the 0.15 it stands for.
    constexpr int DIGITS = 15;
    const bool wholeNumber = std::fabs(v) < 9007199254740992.0 && v == std::trunc(v);
    if (static_cast<int>(digits.size()) > DIGITS && !wholeNumber) {
        digits = RoundAway(digits, DIGITS);
        if (static_cast<int>(digits.size()) > DIGITS) {  // 9.99...95 carried to 10.0...
            digits.pop_back();
            ++exponent;
        }
    }

    // The digits down to the n-th decimal, as the value times 10^n; a half
    // of the last one goes away from zero, as a person and a spreadsheet's
    // ROUND round.
    std::string kept = RoundAway(digits, exponent + 1 + n);
    if (kept.size() <= static_cast<size_t>(n))
        kept.insert(0, static_cast<size_t>(n) + 1 - kept.size(), '0');
    std::string out;
    out.reserve(kept.size() + 2);
    // What rounds to zero shows no sign, as in a spreadsheet.
    if (negative && kept.find_first_not_of('0') != std::string::npos)
        out += '-';
    out.append(kept, 0, kept.size() - static_cast<size_t>(n));
    if (n > 0) {
        out += '.';
        out.append(kept, kept.size() - static_cast<size_t>(n), std::string::npos);
    }
    return out;
}

QString FormatValue(double v, int decimals) { return QString::fromStdString(FormatValueC(v, decimals)); }

QString OffsetReadout(MeasurePoint base, MeasurePoint to)
{
    const int dx = static_cast<int>(int64_t(to.x) - base.x), dy = static_cast<int>(int64_t(base.y) - to.y);
    const double theta = std::atan2(double(dy), double(dx)) * RAD_TO_DEG;
    return QString::fromUtf8("基準(%1, %2)  dX = %3  dY = %4  θ = %5")
        .arg(base.x)
        .arg(base.y)
        .arg(dx)
        .arg(dy)
        .arg(FormatValue(theta, 4));
}
