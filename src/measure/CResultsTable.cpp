#include "measure/CResultsTable.h"

#include "measure/MeasureGeometry.h"

#include <algorithm>

QStringList ResultHeaders(const QString& unitName)
{
    return {QStringLiteral("No"),   QString::fromUtf8("タイプ"), QString::fromUtf8("長さ"),
            QString::fromUtf8("幅"), QString::fromUtf8("高さ"),  QString::fromUtf8("周囲長"),
            QString::fromUtf8("半径"), QString::fromUtf8("面積"), QString::fromUtf8("角度"),
            QString::fromUtf8("単位 %1").arg(unitName)};
}

QString DecimalsFormat(int decimals) { return QString::asprintf("%%.%df", std::clamp(decimals, 0, 4)); }

std::vector<ResultRow> ResultRows(const CImageMeasure& store, double f, int decimals)
{
    const QByteArray format = DecimalsFormat(decimals).toLatin1();
    auto num = [&](double v) { return QString::asprintf(format.constData(), v); };
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    std::vector<ResultRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const MeasureItem& it = store.items[i];
        ResultRow r;
        r.fill(QStringLiteral(" -- "));
        r[0] = QString::number(i + 1);
        r[1] = QString::fromUtf8(MeasureTypeName(it.type));
        r[9].clear();
        switch (it.type) {
        case MT_LINE: r[2] = num(it.length * f); break;
        case MT_ANGLE: r[8] = num(it.value); break;
        case MT_INTERVAL:
        case MT_PERPENDICULAR: r[2] = num(it.value * f); break;
        case MT_RECT:
            // Signed: second corner minus first, as clicked.
            r[3] = num((it.corner2.x - it.corner1.x) * f);
            r[4] = num((it.corner2.y - it.corner1.y) * f);
            r[5] = num(it.perimeter * f);
            r[7] = num(it.area * f * f);
            break;
        case MT_CIRCLE:
        case MT_CIRCLE_ALT:
            r[5] = num(it.circumference * f);
            r[6] = num(it.radius * f);
            r[7] = num(it.area * f * f);
            break;
        case MT_ELLIPSE:
            r[5] = num(it.perimeter * f);
            r[7] = num(it.area * f * f);
            r[8] = num(it.angle * RAD_TO_DEG);
            break;
        case MT_POLYGON:
            r[5] = num(it.perimeter * f);
            r[7] = num(it.area * f * f);
            break;
        default: break;
        }
        rows.push_back(r);
    }
    return rows;
}
