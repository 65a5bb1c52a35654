/*
 * Turns a store of measurements into the text cells of the results list and its summary lines.
 * ItemValues supplies each item's converted values with flags telling which ones exist. ResultRows
 * formats them per item, while ResultColumnValues gathers them per column, and SummaryRows feeds
 * those columns to CSummary. Cells 0 and 1 hold number and type, values start at cell 2, and cell
 * 9 belongs to the unit heading and stays blank.
 */
#include "measure/CResultsTable.h"

#include "measure/CSummary.h"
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
        // Shown from 1, while ResultColumn::items holds indices from 0.
        r[0] = QString::number(i + 1);
        r[1] = QString::fromUtf8(MeasureTypeName(it.type));
        r[9].clear();
        const MeasureValues v = ItemValues(it, f);
        // Cells without a value keep the dashes set above. 2 + c has to stay below 9, the unit
        // cell.
        for (int c = 0; c < MV_COLUMNS; ++c)
            if (v.has[c])
                r[2 + c] = FormatValue(v.value[c], decimals);
        rows.push_back(r);
    }
    return rows;
}

ResultColumn ResultColumnValues(const CImageMeasure& store, double f, int column)
{
    ResultColumn c;
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    // An unknown column gives two empty lists.
    if (column < 0 || column >= MV_COLUMNS)
        return c;
    for (int i = 0; i < count; ++i) {
        const MeasureValues v = ItemValues(store.items[i], f);
        if (v.has[column]) {
            // Both lists grow together, so values[k] belongs to item items[k].
            c.items.push_back(i);
            c.values.push_back(v.value[column]);
        }
    }
    return c;
}

QStringList SummaryTitles()
{
    return {QStringLiteral("n"), QStringLiteral("平均"), QStringLiteral("標準偏差"), QStringLiteral("最小"),
            QStringLiteral("最大")};
}

std::vector<ResultRow> SummaryRows(const CImageMeasure& store, double f, int decimals)
{
    if (std::clamp(store.count, 0, MAX_MEASURE_ITEMS) == 0)
        return {};
    const QStringList titles = SummaryTitles();
    std::vector<ResultRow> rows(SUMMARY_LINES);
    for (int line = 0; line < SUMMARY_LINES; ++line) {
        ResultRow& r = rows[static_cast<size_t>(line)];
        r.fill(QStringLiteral(" -- "));
        r[0].clear();
        // The order of SummaryTitles must match the row numbers filled in below.
        r[1] = titles[line];
        r[9].clear();
    }
    for (int c = 0; c < MV_COLUMNS; ++c) {
        // Only items that have this value count. If two of three items have a radius, 4 and 6, the
        // column shows n 2, mean 5, minimum 4 and maximum 6.
        const CSummary s = CSummary::Of(ResultColumnValues(store, f, c).values);
        // A column without values keeps its dashes in all five lines, n included.
        if (s.n == 0)
            continue;
        const size_t cell = static_cast<size_t>(2 + c);
        rows[0][cell] = QString::number(s.n);
        rows[1][cell] = FormatValue(s.mean, decimals);
        if (s.HasSd())
            rows[2][cell] = FormatValue(s.sd, decimals);
        rows[3][cell] = FormatValue(s.min, decimals);
        rows[4][cell] = FormatValue(s.max, decimals);
    }
    return rows;
}
