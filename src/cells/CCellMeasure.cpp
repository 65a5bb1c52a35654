/*
 * Turns an image into a table of measured blobs. Run sets the limits on the processor, makes a
 * black and white image and labels it; the blobs stay in the CKepImageProc, so Rows has to be
 * given the same one afterwards. RowTexts and ColumnTitles then make the table's text, in matching
 * column order. The factor is the length of one pixel: limits are divided by it on the way in,
 * results multiplied on the way out.
 */
#include "cells/CCellMeasure.h"

#include "image/CImageMem.h"
#include "measure/MeasureValues.h"
#include "settings/CSystemProperty.h"

#include <cfloat>
#include <climits>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {
// Otsu's threshold of an 8-bit grey image, the same value the image
// library's own Otsu mode finds; the histogram is counted in parallel, which
// the library does not do and which is most of the cost on large frames.
int OtsuThreshold(const cv::Mat& grey)
{
    constexpr int N = 256;
    double hist[N] = {};
    std::mutex merge;
    // Each stripe counts into its own array, so the lock is taken once per stripe and not per
    // pixel.
    cv::parallel_for_(cv::Range(0, grey.rows), [&](const cv::Range& rows) {
        int local[N] = {};
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* p = grey.ptr<uchar>(y);
            for (int x = 0; x < grey.cols; ++x)
                ++local[p[x]];
        }
        std::lock_guard<std::mutex> lock(merge);
        for (int i = 0; i < N; ++i)
            hist[i] += local[i];
    }, 16);

    const double scale = 1.0 / (static_cast<double>(grey.cols) * grey.rows);
    double mu = 0;
    for (int i = 0; i < N; ++i)
        mu += i * hist[i];
    mu *= scale;
    double mu1 = 0, q1 = 0, maxSigma = 0;
    int maxVal = 0;
    for (int i = 0; i < N; ++i) {
        const double pi = hist[i] * scale;
        // Turns the lower class's mean back into a weighted sum; this must use q1 before the
        // current level is added to it.
        mu1 *= q1;
        q1 += pi;
        const double q2 = 1.0 - q1;
        // One class is practically empty, and dividing by its weight would blow up. An image of a
        // single grey value skips every level and gives 0.
        if (std::min(q1, q2) < FLT_EPSILON || std::max(q1, q2) > 1.0 - FLT_EPSILON)
            continue;
        mu1 = (mu1 + i * pi) / q1;
        const double mu2 = (mu - q1 * mu1) / q2;
        const double sigma = q1 * q2 * (mu1 - mu2) * (mu1 - mu2);
        // Strictly greater, so the lowest of tied levels wins: two pixels of 10 and two of 200 tie
        // from 10 to 199 and give 10.
        if (sigma > maxSigma) {
            maxSigma = sigma;
            maxVal = i;
        }
    }
    return maxVal;
}

}

// Limits round inwards, so no blob outside them is let in: 1 unit at 0.3 per pixel is 11.1 pixels,
// which becomes 12 as a minimum and 11 as a maximum. A factor of 0 counts as 1.
int CCellMeasure::AreaToPixels(double area, double factor, AreaLimit limit)
{
    const double s = factor == 0.0 ? 1.0 : factor;
    double q = area / s / s;
    // A quotient a rounding error away from a whole number is that number:
    // 0.3 units at 0.1 per pixel are 30 pixels, not 29.999...
    const double whole = std::round(q);
    if (std::abs(q - whole) <= 1e-9 * std::max(1.0, std::abs(whole)))
        q = whole;
    const double pixels = limit == AREA_MINIMUM ? std::ceil(q) : std::floor(q);
    // NaN would pass both range checks below, and converting it or an out-of-range value to int is
    // undefined.
    if (std::isnan(pixels))
        return 0;
    if (pixels >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (pixels <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(pixels);
}

void CCellMeasure::Configure(CKepImageProc& proc, const CellSettings& settings, double factor)
{
    proc.SetLabelMode(settings.scanDirection);
    proc.SetMaxBlobs(settings.maxCount);
    proc.SetBlobMinMaxArea(AreaToPixels(settings.areaMin, factor, AREA_MINIMUM),
                           AreaToPixels(settings.areaMax, factor, AREA_MAXIMUM));
}

// Returns the threshold used, or -1 on failure with the reason in error if given. A negative level
// asks for Otsu's; pixels strictly above the threshold become 255, the rest 0.
int CCellMeasure::Binarize(const CImageMem& image, int level, cv::Mat& binary, QString* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = QString::fromUtf8(why);
        return -1;
    };
    if (!image.image || image.image->empty())
        return fail("no image");
    const cv::Mat& source = *image.image;
    if (source.channels() != 1 && source.channels() != 3)
        return fail("unsupported channel count");

    // An 8-bit grey source shares its pixels with grey, so grey must only be read. The conversions
    // below change the depth and so get a buffer of their own.
    cv::Mat grey;
    if (source.channels() == 3)
        cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    else
        grey = source;
    // The threshold works on 8 bits; a 16-bit image is brought to 0...255
    // first, a floating-point one (0...1, as it is shown) too.
    if (grey.depth() == CV_16U)
        grey.convertTo(grey, CV_8U, 255.0 / 65535.0);
    else if (grey.depth() == CV_32F || grey.depth() == CV_64F)
        grey.convertTo(grey, CV_8U, 255.0);
    else if (grey.depth() != CV_8U)
        grey.convertTo(grey, CV_8U);

    try {
        const int used = level >= 0 ? level : OtsuThreshold(grey);
        cv::threshold(grey, binary, used, 255, cv::THRESH_BINARY);
        return used;
    } catch (const cv::Exception& e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return -1;
    }
}

int CCellMeasure::Label(CKepImageProc& proc, const cv::Mat& binary, const CellSettings& settings)
{
    const int w = binary.cols, h = binary.rows;
    // The corners are inclusive and span the whole frame: 640 by 480 ends at (639, 479).
    const cv::Point corners[4] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    proc.SetProcWoi(corners);
    cv::Point readBack[4];
    proc.GetProcWoi(readBack);
    return proc.BlobExecute(binary, settings.targetColor, settings.borderContact, settings.holes);
}

std::vector<CellRow> CCellMeasure::Rows(const CKepImageProc& proc, double factor)
{
    std::vector<CellRow> rows;
    const int n = proc.GetNumBlobs();
    rows.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const cv::Point2d p = proc.GetBlobPoint(i);
        // Areas take the factor twice: 30 pixels at 0.1 are 0.3 square units. Numbers start at 1.
        rows.push_back({i + 1, p.x * factor, p.y * factor, proc.GetBlobArea(i) * factor * factor});
    }
    return rows;
}

QStringList CCellMeasure::ColumnTitles(const QString& unit)
{
    return {QStringLiteral("No"), QStringLiteral("X [") + unit + QLatin1Char(']'),
            QStringLiteral("Y [") + unit + QLatin1Char(']'), QStringLiteral("面積 [") + unit + QStringLiteral("2]")};
}

QStringList CCellMeasure::RowTexts(const CellRow& row)
{
    // The one formatter of every shown value, as qlxbatch prints.
    auto f1 = [](double v) { return FormatValue(v, 1); };
    return {QString::number(row.number), f1(row.x), f1(row.y), f1(row.area)};
}

// Three equal shares of what is left, less 1 each: a width of 336 gives 99 with 10 rows, and 91
// with 18, where 22 more is held back.
int CCellMeasure::ValueColumnWidth(int listWidth, int rowCount)
{
    return (listWidth - 36 - (rowCount > 17 ? 22 : 0)) / 3 - 1;
}

int CCellMeasure::Run(CKepImageProc& proc, const CImageMem& image, const CellSettings& settings, double factor,
                      QString* error)
{
    Configure(proc, settings, factor);
    cv::Mat binary;
    // Only mode 1 uses the set level; any other passes -1 and gets Otsu's.
    const int used = Binarize(image, settings.levelMode == 1 ? settings.level : -1, binary, error);
    if (used < 0) {
        proc.BlobExecute(cv::Mat(), 0, 0, 0);  // clears the last run's blobs
        return -1;
    }
    Label(proc, binary, settings);
    return used;
}

