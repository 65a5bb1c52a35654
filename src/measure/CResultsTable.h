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
