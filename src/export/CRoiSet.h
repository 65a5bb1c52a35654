#pragma once
// Measurements as ImageJ ROI sets (the zip of ".roi" files that Fiji's ROI
// Manager, QuPath, cellpose and TrackMate read) and back.
//
// Each item becomes one selection named "NNN タイプ" in the item's colour and
// width: a line, an angle (three points), a rectangle, an oval for a circle,
// an ellipse selection, a polygon; an interval and a perpendicular become the
// line of the distance they measure. Counting marks become one multi-point
// selection. Coordinates are the program's pixel coordinates unchanged. The
// item's own geometry and its values (times the factor) go into the
// selection's properties, so that a set read back here gives the same items
// while ImageJ's edits of a selection still count.
#include "export/CImageJRoi.h"
#include "measure/CCountMarks.h"
#include "measure/CImageMeasure.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

// What a selection read from a set became.
enum RoiImportKind {
    ROI_ITEM,          // a measurement item
    ROI_POINTS,        // points: counting marks
    // Selections no item can hold.
    ROI_SKIP_COMPOSITE,
    ROI_SKIP_TEXT,
    ROI_SKIP_IMAGE,
    ROI_SKIP_ROTATED_RECT,
    ROI_SKIP_ROUNDED_RECT,
    ROI_SKIP_FREELINE,
    ROI_SKIP_POLYLINE,
    ROI_SKIP_MANY_VERTICES,
    ROI_SKIP_DEGENERATE,
    ROI_SKIP_UNKNOWN,
    ROI_SKIP_DAMAGED,
    ROI_SKIP_NOT_ROI,
    // Left out by whoever adds them: no room.
    ROI_SKIP_STORE_FULL,
    ROI_SKIP_MARKS_FULL,
    ROI_SKIP_POINTS,   // where counting marks cannot be kept
};

struct RoiImportEntry {
    QString name;       // the selection's name, or the file's
    RoiImportKind kind = ROI_SKIP_UNKNOWN;
    MeasureItem item;   // ROI_ITEM
    std::vector<CountPoint> points;  // ROI_POINTS
    QString detail;     // why a damaged entry could not be read
};

// Where the imported entries went.
struct RoiImportResult {
    int items = 0;
    int marks = 0;
    std::vector<RoiImportEntry> skipped;
};

class CRoiSet {
public:
    // The selections of the items and, when marks holds any, of the marks.
    // factor converts the values written into the properties (units per
    // pixel); unit names it there (empty: not written).
    static std::vector<ImageJRoi> Selections(const CImageMeasure& store, const CCountMarks* marks,
                                             MEASURE_COLOR counterColor, double factor, const QString& unit);
    // One selection of an item; false for a type no selection stands for.
    static bool SelectionOf(const MeasureItem& item, ImageJRoi& roi);
    // The zip of the selections, one "<name>.roi" entry each.
    static QByteArray Zip(const std::vector<ImageJRoi>& selections, const QDateTime& when);
    // Writes the set to path through the checked save; false with why.
    static bool Export(const CImageMeasure& store, const CCountMarks* marks, MEASURE_COLOR counterColor,
                       const QString& path, double factor, const QString& unit, QString* error);

    // Reads a ROI set (zip) or a single ".roi" from bytes; fileName names a
    // single selection without a name of its own. Items get the given style
    // where the selection has none. False with why (English) when the bytes
    // are neither.
    static bool Read(const QByteArray& bytes, const QString& fileName, MEASURE_COLOR defaultColor,
                     int defaultWidth, std::vector<RoiImportEntry>& entries, QString* error);
    static bool ReadFile(const QString& path, MEASURE_COLOR defaultColor, int defaultWidth,
                         std::vector<RoiImportEntry>& entries, QString* error);
    // Adds the items to store while it has room, and the points to marks
    // (when given) while they have room; everything else is listed as
    // skipped.
    static RoiImportResult Add(const std::vector<RoiImportEntry>& entries, CImageMeasure& store, CCountMarks* marks);

    // What a skipped entry is, for the user.
    static QString KindText(const RoiImportEntry& entry);
    // One message naming every skipped selection and why; empty when none.
    static QString SkippedMessage(const RoiImportResult& result);
    // The same in English for the command-line tool, one line each.
    static QStringList SkippedLines(const RoiImportResult& result);
};
