#include "measure/MeasureValues.h"

#include "measure/MeasureGeometry.h"
#include "platform/FormatC.h"

#include <algorithm>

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

std::string FormatValueC(double v, int decimals) { return FormatC("%.*f", ClampDecimals(decimals), v); }

QString FormatValue(double v, int decimals) { return QString::fromStdString(FormatValueC(v, decimals)); }
