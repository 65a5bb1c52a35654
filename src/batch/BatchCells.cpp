// qlxbatch cells: the cell measurement on an image file, results as CSV in
// pixels on standard output, the threshold used on standard error.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "cells/CCellMeasure.h"
#include "image/CImageMem.h"
#include "platform/CheckedSave.h"

#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <string>

namespace {
int RunCells(const std::vector<std::string>& args);

CBatchCommand reg("cells",
                  "cells [--level N | --auto] [--target white|black] [--border exclude|include] "
                  "[--holes exclude|include] [--area MIN MAX] [--max-count N] [--max-pixels N] IMAGE",
                  RunCells);

// A whole decimal integer within [low, high].
bool ParseInt(const std::string& text, long low, long high, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Reads a choice of two words into 0 (first) or 1 (second).
bool ParseChoice(const std::string& text, const char* first, const char* second, int& out)
{
    if (text == first)
        out = 0;
    else if (text == second)
        out = 1;
    else
        return false;
    return true;
}

int RunCells(const std::vector<std::string>& args)
{
    CellSettings settings;
    std::string imagePath;
    bool levelGiven = false, autoGiven = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--level") {
            if (!value(v) || !ParseInt(v, 0, 255, settings.level))
                return BatchFail("--level needs a whole number from 0 to 255");
            settings.levelMode = 1;
            levelGiven = true;
        } else if (a == "--auto") {
            settings.levelMode = 0;
            autoGiven = true;
        } else if (a == "--target") {
            if (!value(v) || !ParseChoice(v, "white", "black", settings.targetColor))
                return BatchFail("--target needs white or black");
        } else if (a == "--border") {
            // exclude is the dialog's 対象外 (0), include its 対象 (1).
            if (!value(v) || !ParseChoice(v, "exclude", "include", settings.borderContact))
                return BatchFail("--border needs exclude or include");
        } else if (a == "--holes") {
            if (!value(v) || !ParseChoice(v, "exclude", "include", settings.holes))
                return BatchFail("--holes needs exclude or include");
        } else if (a == "--area") {
            std::string hi;
            if (!value(v) || !value(hi) || !ParseInt(v, 0, 0x7fffffff, settings.areaMin) ||
                !ParseInt(hi, 0, 0x7fffffff, settings.areaMax))
                return BatchFail("--area needs two whole numbers MIN MAX of 0 or more");
            if (settings.areaMin > settings.areaMax)
                return BatchFail("--area: MIN is larger than MAX");
        } else if (a == "--max-pixels") {
            if (!value(v))
                return BatchFail("--max-pixels needs a number of pixels");
            if (std::string why = CBatchImageArgs::SetPixelLimit(v); !why.empty())
                return BatchFail(why);
        } else if (a == "--max-count") {
            if (!value(v) || !ParseInt(v, 0, CCellMeasure::MAX_COUNT_LIMIT, settings.maxCount))
                return BatchFail("--max-count needs a whole number from 0 to 100000");
        } else if (a.size() > 1 && a[0] == '-') {
            return BatchFail("unknown option '" + a + "'");
        } else if (imagePath.empty()) {
            imagePath = a;
        } else {
            return BatchFail("only one IMAGE may be given");
        }
    }
    if (levelGiven && autoGiven)
        return BatchFail("--level and --auto cannot be used together");
    if (imagePath.empty())
        return BatchFail("no IMAGE given");

    CImageMem image;
    QString error;
    const QString path = QString::fromLocal8Bit(imagePath.c_str());
    if (!image.LoadChecked(path, &error))
        return BatchFail("cannot read image '" + imagePath + "': " + error.toStdString());

    CKepImageProc proc;
    const int used = CCellMeasure::Run(proc, image, settings, 1.0, &error);
    if (used < 0)
        return BatchFail("cannot measure '" + imagePath + "': " + error.toStdString());

    std::fprintf(stderr, "threshold %d\n", used);
    std::printf("No,X,Y,Area\n");
    for (const CellRow& r : CCellMeasure::Rows(proc, 1.0))
        std::printf("%s\n", CCellMeasure::RowTexts(r).join(QLatin1Char(',')).toUtf8().constData());
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return BatchFail("cannot write the results: " + WriteErrorText(errno).toStdString());
    return 0;
}
}
