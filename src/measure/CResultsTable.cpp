#include "measure/CResultsTable.h"

#include "measure/MeasureGeometry.h"
#include "measure/MeasureValues.h"

#include <algorithm>

QStringList ResultHeaders(const QString& unitName)
{
    return {QStringLiteral("No"),   QString::fromUtf8("タイプ"), QString::fromUtf8("長さ"),
            QString::fromUtf8("幅"), QString::fromUtf8("高さ"),  QString::fromUtf8("周囲長"),
            QString::fromUtf8("半径"), QString::fromUtf8("面積"), QString::fromUtf8("角度"),
            QString::fromUtf8("単位 %1").arg(unitName)};
}

std::vector<ResultRow> ResultRows(const CImageMeasure& store, double f, int decimals)
{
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
        const MeasureValues v = ItemValues(it, f);
        for (int c = 0; c < MV_COLUMNS; ++c)
            if (v.has[c])
                r[2 + c] = FormatValue(v.value[c], decimals);
        rows.push_back(r);
    }
    return rows;
}
