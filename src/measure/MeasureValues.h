#pragma once
// The numbers of an item as every place shows or writes them (labels, the
// results pane, the CSV file, the workbook): one conversion by the scale
// factor and one formatter, so that a value reads the same everywhere.
#include "measure/MeasureItem.h"

#include <QString>
#include <string>

// The value columns shared by the results pane, the CSV file and the workbook.
enum MeasureValueColumn : int {
    MV_LENGTH = 0,
    MV_WIDTH,
    MV_HEIGHT,
    MV_PERIMETER,
    MV_RADIUS,
    MV_AREA,
    MV_ANGLE,
    MV_COLUMNS
};

struct MeasureValues {
    bool has[MV_COLUMNS] = {};
    double value[MV_COLUMNS] = {};
};

// Lengths times f, areas times f twice, angles in degrees; only the columns
// that apply to the item's type are set. Rectangle sides are signed (second
// corner minus first) and taken in 64 bits, so no coordinates overflow.
MeasureValues ItemValues(const MeasureItem& item, double factor);

// Decimals outside 0...4 are brought into that range.
int ClampDecimals(int decimals);

// v with the given decimals and a point as separator whatever the locale,
// as a spreadsheet shows it: the value's shortest decimal form (at most 15
// significant digits), a half rounded away from zero. So 0.45 shows 0.5 at
// one decimal, and 15 square pixels at 0.1 per pixel (0.15000000000000002
// in floating point) show 0.2: the last bit of rounding noise never
// decides a digit.
std::string FormatValueC(double v, int decimals);
QString FormatValue(double v, int decimals);

// The read-out of a point against a base point, in image pixels: the base,
// the offsets (dY counted upwards) and the direction in degrees.
QString OffsetReadout(MeasurePoint base, MeasurePoint to);
