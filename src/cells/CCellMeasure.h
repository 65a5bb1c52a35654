#pragma once
// The cell run without widgets, shared by the cell-measurement dialog and
// qlxbatch: binarise the image (fixed or automatic threshold), label it with
// the blob library, and turn the blobs into result rows in scale units.
#include "cells/CKepImageProc.h"

#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>
#include <vector>

class CImageMem;
class CSharedImage;

// The dialog's settings, with its codes and initial values.
struct CellSettings {
    int borderContact = 0;  // 0 対象外 (touching blobs dropped), 1 対象
    int targetColor = 0;    // 0 white objects, 1 black
    int holes = 0;          // 0 含めない, 1 含める (filled before measuring)
    int scanDirection = 0;  // label mode 0 to 3
    int maxCount = 1000;    // 0 to 100000
    int areaMin = 10;       // scale units squared
    int areaMax = 100;
    int level = 128;        // 0 to 255, used in manual mode
    int levelMode = 0;      // 0 automatic (Otsu), 1 manual
};

// One line of the results list, already converted to scale units.
struct CellRow {
    int number = 0;  // 1-based
    double x = 0;
    double y = 0;
    double area = 0;
};

class CCellMeasure {
public:
    static constexpr int MAX_COUNT_LIMIT = 100000;

    // An area limit in scale units squared as whole pixels for the labelling
    // (an f of 0 counts as 1): a minimum rounds up and a maximum down, so no
    // listed blob's area in scale units lies outside the limits. Values
    // beyond the int range are clamped to it.
    enum AreaLimit { AREA_MINIMUM, AREA_MAXIMUM };
    static int AreaToPixels(double area, double factor, AreaLimit limit);

    // Label mode, maximum count and the area range in pixels.
    static void Configure(CKepImageProc& proc, const CellSettings& settings, double factor);

    // Grey conversion (3 channels) and threshold into binary (8-bit, 0/255):
    // level >= 0 is a fixed threshold, level < 0 Otsu's. Returns the
    // threshold used, or -1 (and *error) when the image cannot be used.
    static int Binarize(const CImageMem& image, int level, cv::Mat& binary, QString* error = nullptr);

    // Processing window over the whole binary image, then the labelling.
    // Returns the number of blobs (-1 for an unusable image).
    static int Label(CKepImageProc& proc, const cv::Mat& binary, const CellSettings& settings);

    // The blobs of the last run as rows: x, y by f, area by f twice (an f of
    // 0 stays 0 here).
    static std::vector<CellRow> Rows(const CKepImageProc& proc, double factor);

    // Titles of the results list and of the cell sheet: "No", "X [u]",
    // "Y [u]", "面積 [u2]" with the unit name u.
    static QStringList ColumnTitles(const QString& unit);
    // Texts of one list row: "%d" of the number, "%.1f" of x, y and area.
    static QStringList RowTexts(const CellRow& row);
    // Width of each value column of the list: (list width - 36 - 22 when
    // more than 17 rows need a scroll bar) / 3 - 1, the division truncating.
    static int ValueColumnWidth(int listWidth, int rowCount);

    // The whole run on one image: configure, binarise, label. Returns the
    // threshold used, or -1 (and *error) with the previous blobs cleared.
    static int Run(CKepImageProc& proc, const CImageMem& image, const CellSettings& settings, double factor,
                   QString* error = nullptr);
    // The same on the image on screen, binarised under its lock.
    static int Run(CSharedImage& app, CKepImageProc& proc, double factor, const CellSettings& settings,
                   QString* error = nullptr);
};
