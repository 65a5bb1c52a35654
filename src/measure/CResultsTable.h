#pragma once
// The text of the results list: the ten column headers and one row of cells
// per item, values converted by the scale factor with the chosen decimals.
#include "measure/CImageMeasure.h"

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

constexpr int RESULT_COLUMNS = 10;
using ResultRow = std::array<QString, RESULT_COLUMNS>;

QStringList ResultHeaders(const QString& unitName);
// decimals outside 0...4 are brought into that range before any format sees them.
std::vector<ResultRow> ResultRows(const CImageMeasure& store, double factor, int decimals);

// The values of one value column (MeasureValueColumn) over the items that
// have one, with the indices of those items.
struct ResultColumn {
    std::vector<int> items;
    std::vector<double> values;
};
ResultColumn ResultColumnValues(const CImageMeasure& store, double factor, int column);

// The summary lines below the items: n, 平均, 標準偏差, 最小, 最大 (the
// titles in the type column) of every value column that has values, " -- "
// where a column has none (and for the deviation of a single value). No
// lines for an empty store.
constexpr int SUMMARY_LINES = 5;
QStringList SummaryTitles();
std::vector<ResultRow> SummaryRows(const CImageMeasure& store, double factor, int decimals);
