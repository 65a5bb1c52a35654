// qlxbatch cells: the cell measurement on an image file, results as CSV in
// pixels on standard output or into --output FILE, the threshold used on
// standard error; or on every image under a folder (--images ROOT).
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "batch/CBatchImageFile.h"
#include "batch/CBatchTree.h"
#include "cells/CCellMeasure.h"
#include "image/CImageMem.h"
#include "platform/CheckedSave.h"

#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>
#include <string>

namespace {
// Declared ahead because the static object below needs the handler's address, long before the
// definition at the end.
int RunCells(const std::vector<std::string>& args);

CBatchCommand reg("cells",
                  "cells [--level N | --auto] [--target white|black] [--border exclude|include] "
                  "[--holes exclude|include] [--area MIN MAX] [--max-count N] [--max-pixels N] "
                  "[--output FILE.csv] IMAGE\n"
                  "  qlxbatch cells [settings as above] --images ROOT --output FILE.csv [--jobs N] [--shard K/N] "
                  "[--memory MB] [--summary FILE]",
                  RunCells);

// A whole decimal integer within [low, high].
bool ParseInt(const std::string& text, long low, long high, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // With a range of 0 to 255, "128" passes, "12x" stops at the x, "abc" leaves end at the start
    // and "300" is above high. errno is cleared first because strtol sets it on overflow but never
    // resets it. On failure out keeps its old value.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high)
        return false;
    // Loses nothing as long as callers keep the range within int; the largest high passed here is
    // 0x7fffffff.
    out = static_cast<int>(v);
    return true;
}

// Reads a choice of two words into 0 (first) or 1 (second).
bool ParseChoice(const std::string& text, const char* first, const char* second, int& out)
{
    // The order of the words at the call decides the stored number: with "white", "black", white
    // is 0 and black is 1.
    if (text == first)
        out = 0;
    else if (text == second)
        out = 1;
    else
        return false;
    return true;
}

// The measurement of one image file: the threshold used, or -1 with why.
int MeasureFile(const QString& path, const CellSettings& settings, std::vector<CellRow>& rows, std::string& why)
{
    CImageMem image;
    QString error;
    if (!image.LoadChecked(path, &error)) {
        why = "cannot read image '" + path.toStdString() + "': " + error.toStdString();
        return -1;
    }
    CKepImageProc proc;
    // The scale of 1.0, here and in Rows below, keeps the results in pixels. A negative return
    // means failure, so -1 cannot be mistaken for a threshold.
    const int used = CCellMeasure::Run(proc, image, settings, 1.0, &error);
    if (used < 0) {
        why = "cannot measure '" + path.toStdString() + "': " + error.toStdString();
        return -1;
    }
    rows = CCellMeasure::Rows(proc, 1.0);
    return used;
}

QByteArray RowsText(const std::vector<CellRow>& rows, const QByteArray& prefix)
{
    // The prefix brings its own comma: with "a.png," the row 1,10,20,35 becomes a.png,1,10,20,35.
    // An empty prefix gives the plain four columns.
    QByteArray text;
    for (const CellRow& r : rows)
        text += prefix + CCellMeasure::RowTexts(r).join(QLatin1Char(',')).toUtf8() + "\n";
    return text;
}

std::string SettingsText(const CellSettings& s)
{
    // Fixed order, separated by spaces. The pixel limit is added from CImageCodec because
    // --max-pixels does not store it in the settings.
    return "cells " + std::to_string(s.levelMode) + " " + std::to_string(s.level) + " " +
           std::to_string(s.targetColor) + " " + std::to_string(s.borderContact) + " " + std::to_string(s.holes) +
           " " + std::to_string(s.areaMin) + " " + std::to_string(s.areaMax) + " " + std::to_string(s.maxCount) +
           " " + std::to_string(CImageCodec::PixelLimit());
}

// Peak bytes per pixel of one image measured: the image as stored (up to 6
// for 16-bit colour) and its 8-bit copies (3 + 3), grey and binary (2), the
// labels and the labelling's own images (4 each), and room for what the heap
// keeps between images (18 measured alone, 23 after another image).
constexpr long long kCellBytesPerPixel = 6 + 6 + 2 + 4 + 4 + 6;

// qlxbatch cells --images ROOT --output FILE.csv: every image under ROOT,
// one CSV of all blobs with each image's path.
int RunCellsTree(const CellSettings& settings, const QString& root, const QString& output, CBatchTreeOptions options)
{
    // The rows of all images end up in one file, so there is no standard-output form of this run.
    if (output.isEmpty())
        return BatchFail("cells --images ROOT needs --output FILE.csv");
    const QFileInfo out(output);
    options.root = root;
    options.outputRoot = {};
    // For /data/r.csv the state folder is /data/.r.csv.qlxbatch, next to the result and distinct
    // for each output name.
    options.stateDir = out.absolutePath() + QStringLiteral("/.") + out.fileName() + QStringLiteral(".qlxbatch");
    if (options.summary.isEmpty()) {
        // Only a .csv suffix, in either case, is dropped: r.csv gives r-summary.csv, while r.txt
        // gives r.txt-summary.csv. A --summary given by the user is left alone.
        const QString base = out.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
                                 ? out.absolutePath() + QLatin1Char('/') + out.completeBaseName()
                                 : out.absoluteFilePath();
        options.summary = base + QStringLiteral("-summary.csv");
    }
    CBatchTreeKind kind;
    kind.unitWord = "image";
    kind.unitTitle = "Image";
    kind.countTitle = "Blobs";
    kind.folders = false;
    kind.settings = SettingsText(settings);
    kind.sharedOutput = output;
    kind.estimate = [](const CBatchUnit& unit) {
        int w = 0, h = 0;
        // The constant adds up to 28 bytes, so a 4000 x 3000 image is estimated at 336,000,000.
        // The cast comes before the multiplication, which would otherwise overflow int on large
        // images. An unreadable size counts as 0 and leaves the error to the measurement itself.
        return CBatchImageFile::ReadSize(unit.inputs.front(), w, h) ? static_cast<long long>(w) * h * kCellBytesPerPixel
                                                                    : 0;
    };
    // Works on its own copy of the settings and on locals, and hands the rows back as text instead
    // of writing them. A failed image returns early with the reason in o.error.
    kind.work = [settings](const CBatchUnit& unit) {
        CBatchOutcome o;
        std::vector<CellRow> rows;
        const int used = MeasureFile(unit.inputs.front(), settings, rows, o.error);
        if (used < 0)
            return o;
        o.ok = true;
        o.count = static_cast<int>(rows.size());
        o.note = "threshold " + std::to_string(used);
        o.rows = RowsText(rows, BatchCsvField(unit.name) + ",");
        return o;
    };
    // Joins the row texts in the order received under one header, whose Image column matches the
    // prefix added by the work step. The header is written even when no blob was found.
    kind.assemble = [output](const std::vector<QByteArray>& rows, std::string& error) {
        QByteArray csv("Image,No,X,Y,Area\n");
        for (const QByteArray& r : rows)
            csv += r;
        QString why;
        if (SaveFileChecked(output, csv, &why))
            return true;
        error = "cannot write '" + output.toStdString() + "': " + why.toStdString();
        return false;
    };
    return RunBatchTree(kind, options);
}

// Reads the options from left to right, then runs either the folder tree or a single image. Checks
// between different options wait until the loop has ended, so their order on the command line does
// not matter. A repeated option overwrites its earlier value.
int RunCells(const std::vector<std::string>& args)
{
    CellSettings settings;
    std::string imagePath;
    QString output, root;
    CBatchTreeOptions tree;
    bool levelGiven = false, autoGiven = false, treeOption = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i on to the value, so the loop does not read it again as an option: after "--level
        // 128" the next round starts behind 128.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // The tree options are tried first. When one is taken, a non-empty v is the error message;
        // treeOption is kept for the check that --images was given too.
        if (tree.TakeOption(args, i, v)) {
            if (!v.empty())
                return BatchFail(v);
            treeOption = true;
        } else if (a == "--output" || a == "-o") {
            if (!value(v) || v.empty())
                return BatchFail("--output needs a file name");
            output = QString::fromLocal8Bit(v.c_str());
        } else if (a == "--images") {
            if (!value(v) || v.empty())
                return BatchFail("--images needs a folder");
            root = QString::fromLocal8Bit(v.c_str());
        } else if (a == "--level") {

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
            // Both words are fetched before either is parsed, so "--area 10" at the end of the
            // line fails for the missing MAX.
            if (!value(v) || !value(hi) || !ParseInt(v, 0, 0x7fffffff, settings.areaMin) ||
                !ParseInt(hi, 0, 0x7fffffff, settings.areaMax))
                return BatchFail("--area needs two whole numbers MIN MAX of 0 or more");
            if (settings.areaMin > settings.areaMax)
                return BatchFail("--area: MIN is larger than MAX");
        } else if (a == "--max-pixels") {
            if (!value(v))
                return BatchFail("--max-pixels needs a number of pixels");
            // Takes effect at once through the codec's limit, not through settings. An empty
            // string means the number was accepted.
            if (std::string why = CBatchImageArgs::SetPixelLimit(v); !why.empty())
                return BatchFail(why);
        } else if (a == "--max-count") {
            if (!value(v) || !ParseInt(v, 0, CCellMeasure::MAX_COUNT_LIMIT, settings.maxCount))
                return BatchFail("--max-count needs a whole number from 0 to 100000");
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short to match here and is taken as the image path.
            return BatchFail("unknown option '" + a + "'");
        } else if (imagePath.empty()) {
            imagePath = a;
        } else {
            return BatchFail("only one IMAGE may be given");
        }
    }
    // Needs the two flags because levelMode remembers only the option that came last.
    if (levelGiven && autoGiven)
        return BatchFail("--level and --auto cannot be used together");
    if (!root.isEmpty()) {
        if (!imagePath.empty())
            return BatchFail("give either IMAGE or --images ROOT");
        return RunCellsTree(settings, root, output, tree);
    }
    // Reached only without a root, where these options would have no effect; refusing them beats
    // ignoring them silently.
    if (treeOption)
        return BatchFail("--jobs, --shard, --memory and --summary go with --images ROOT");
    if (imagePath.empty())
        return BatchFail("no IMAGE given");

    std::vector<CellRow> rows;
    std::string why;
    const int used = MeasureFile(QString::fromLocal8Bit(imagePath.c_str()), settings, rows, why);
    if (used < 0)
        return BatchFail(why);
    const QByteArray csv = "No,X,Y,Area\n" + RowsText(rows, {});
    // A file named by --output is replaced only by a whole new one; a shell
    // redirect would have emptied it before the run.
    if (!output.isEmpty()) {
        QString error;
        if (!SaveFileChecked(output, csv, &error))
            return BatchFail("cannot write '" + output.toStdString() + "': " + error.toStdString());
        std::fprintf(stderr, "threshold %d\n", used);
        return 0;
    }
    // Goes to standard error so that standard output holds nothing but CSV and can be piped or
    // redirected.
    std::fprintf(stderr, "threshold %d\n", used);
    std::fwrite(csv.constData(), 1, static_cast<size_t>(csv.size()), stdout);
    errno = 0;
    // fwrite may only have filled the buffer, so a full disk can first show at the flush; ferror
    // also catches a failure during fwrite. Without this check a cut-off CSV would end with exit
    // code 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return BatchFail("cannot write the results: " + WriteErrorText(errno).toStdString());
    return 0;
}
}
