/*
 * Turns measurement items and count marks into ImageJ selections and back again. On export each
 * item passes through SelectionOf, gets a property text that describes it exactly, and is packed
 * into a zip; on import each ROI becomes an entry, which Add then moves into the store. An entry
 * is rebuilt from its properties when these still agree with its outline, otherwise from the
 * outline alone, so SelectionOf serves both directions and changing it changes what import
 * recognises. ROIs that cannot be used stay in the list with a skip kind, so that the two report
 * functions can tell the user about them.
 */
#include "export/CRoiSet.h"

#include "export/CZipArchive.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"
#include "measure/MeasureValues.h"
#include "platform/CRegularFile.h"
#include "platform/CheckedSave.h"

#include <QSet>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

namespace {
// These three keys are written by Properties and read back by ItemFromProperties. If one is
// renamed, sets exported earlier lose that information on import: without type or geometry they
// are read by outline alone.
const QString TYPE_KEY = QStringLiteral("qlx_type");
const QString GEOMETRY_KEY = QStringLiteral("qlx_geometry");
const QString STORED_KEY = QStringLiteral("qlx_stored");
// The value columns as property names.
const char* const VALUE_KEYS[MV_COLUMNS] = {"qlx_length", "qlx_width",  "qlx_height", "qlx_perimeter",
                                            "qlx_radius", "qlx_area",   "qlx_angle"};
// A selection moved in ImageJ by less than this still is the item it was.
constexpr double SAME_PLACE = 0.5;
// Upper limit ReadFile hands to the file reader, 256 MiB. Read itself, given bytes directly,
// applies no such limit.
constexpr uint64_t MAX_FILE_BYTES = uint64_t(256) << 20;

// The Japanese text goes into the message for the user, the English one into the report lines of
// SkippedLines.
struct KindName {
    RoiImportKind kind;
    const char* japanese;
    const char* english;
};

// ROI_ITEM and ROI_POINTS have no row because they are not skips. A new skip kind needs one here,
// or its reason is reported as an empty text.
const KindName KIND_NAMES[] = {
    {ROI_SKIP_COMPOSITE, "複合選択", "composite selection"},
    {ROI_SKIP_TEXT, "テキスト", "text"},
    {ROI_SKIP_IMAGE, "画像", "image"},
    {ROI_SKIP_ROTATED_RECT, "回転した四角形", "rotated rectangle"},
    {ROI_SKIP_ROUNDED_RECT, "角の丸い四角形", "rounded rectangle"},
    {ROI_SKIP_FREELINE, "フリーハンドの線", "freehand line"},
    {ROI_SKIP_POLYLINE, "折れ線", "segmented line"},
    {ROI_SKIP_MANY_VERTICES, "頂点が30を超える多角形", "polygon of more than 30 vertices"},
    {ROI_SKIP_DEGENERATE, "点の足りない図形", "shape without enough points"},
    {ROI_SKIP_UNKNOWN, "未対応の種類", "unsupported kind"},
    {ROI_SKIP_DAMAGED, "壊れたROI", "damaged"},
    {ROI_SKIP_NOT_ROI, "ROIではないファイル", "not a .roi file"},
    {ROI_SKIP_STORE_FULL, "測定の上限 (99個) を超えた分", "beyond the 99 measurements a picture holds"},
    {ROI_SKIP_MARKS_FULL, "カウントの上限 (1000点) を超えた点", "points beyond the 1000 counting marks"},
    {ROI_SKIP_POINTS, "マルチポイント", "points (a measurement data file holds no counting marks)"},
};

// Null for a kind without a row; the callers then use an empty text.
const KindName* FindKind(RoiImportKind kind)
{
    for (const KindName& k : KIND_NAMES)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

// Swaps red and blue, since the measurement colour keeps red in its lowest byte: 0x000000ff
// becomes 0xffff0000. The alpha is always set, so black is written as 0xff000000 and not as 0,
// which would mean ImageJ's default colour.
uint32_t Argb(MEASURE_COLOR bgr)
{
    return 0xff000000u | (bgr & 0xff) << 16 | (bgr & 0xff00) | (bgr >> 16 & 0xff);
}

// The reverse of Argb; the alpha is dropped, so 0xffff0000 gives 0x000000ff.
MEASURE_COLOR Bgr(uint32_t argb) { return (argb >> 16 & 0xff) | (argb & 0xff00) | (argb & 0xff) << 16; }

// The clamp comes before the rounding so that huge coordinates from a file still fit 32 bits.
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Round(double v) { return int32_t(std::lround(std::clamp(v, -1e9, 1e9))); }
MeasurePoint Round(RoiPoint p) { return {Round(p.x), Round(p.y)}; }

// The shortest text that reads back as exactly the same double. The decimal sign is a dot in every
// locale, which the comma-separated lists depend on.
QString Number(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Non-ASCII as Java's \uXXXX, which ImageJ's property reader decodes.
QString JavaEscaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c.unicode() < 0x80)
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out;
}

// All or nothing: "1, 2.5" gives two numbers, while "1,,2" or "1,x" gives an empty list. Callers
// cannot tell a bad text from an empty one and must check the count they need.
std::vector<double> ParseNumbers(const QString& text)
{
    std::vector<double> v;
    if (text.isEmpty())
        return v;
    for (const QString& field : text.split(QLatin1Char(','))) {
        const QByteArray f = field.trimmed().toLatin1();
        double d = 0;
        const auto r = std::from_chars(f.constData(), f.constData() + f.size(), d);
        // The end pointer must reach the end of the field, otherwise "12px" would pass as 12. The
        // finite test is needed because from_chars also accepts "inf" and "nan".
        if (f.isEmpty() || r.ec != std::errc() || r.ptr != f.constData() + f.size() || !std::isfinite(d))
            return {};
        v.push_back(d);
    }
    return v;
}

// Geometry and stored values are written unscaled, so import can rebuild the item whatever scale
// was active. The factor, the unit and the value lines after them are informative:
// ItemFromProperties does not read them.
QString Properties(const MeasureItem& it, double factor, const QString& unit)
{
    QString props = TYPE_KEY + QStringLiteral(": ") + QString::number(it.type) + QLatin1Char('\n');
    QStringList g;
    const MeasureTypeInfo* row = MeasureTypeOf(it.type);
    for (double v : row ? row->geometry(it) : std::vector<double>{})
        g << Number(v);
    props += GEOMETRY_KEY + QStringLiteral(": ") + g.join(QLatin1Char(',')) + QLatin1Char('\n');
    QStringList stored;
    // StoredValues hands out pointers to writable fields, hence the copy of the const item.
    MeasureItem copy = it;
    for (const double* v : StoredValues(copy))
        stored << Number(*v);
    props += STORED_KEY + QStringLiteral(": ") + stored.join(QLatin1Char(',')) + QLatin1Char('\n');
    props += QStringLiteral("qlx_factor: ") + Number(factor) + QLatin1Char('\n');
    if (!unit.isEmpty())
        props += QStringLiteral("qlx_unit: ") + JavaEscaped(unit) + QLatin1Char('\n');
    const MeasureValues values = ItemValues(it, factor);
    // Just the columns this item has a value for get a line, so a missing key means "no such
    // value", not zero.
    for (int c = 0; c < MV_COLUMNS; ++c)
        if (values.has[c])
            props += QString::fromLatin1(VALUE_KEYS[c]) + QStringLiteral(": ") + Number(values.value[c]) +
                     QLatin1Char('\n');
    return props;
}

// The limit holds for each axis on its own and includes 0.5 itself, so a coordinate rounded to the
// whole pixel still matches, but a move by one pixel does not. A NaN never matches.
bool Near(RoiPoint a, RoiPoint b) { return std::fabs(a.x - b.x) <= SAME_PLACE && std::fabs(a.y - b.y) <= SAME_PLACE; }

// The two selections are of one kind and lie within half a pixel of each other.
bool SamePlace(const ImageJRoi& a, const ImageJRoi& b)
{
    if (a.type != b.type || a.subtype != b.subtype || a.composite || b.composite)
        return false;
    // The axis ratio has its own, tighter limit: it lies between 0 and 1, where half a unit would
    // let nearly any ellipse match.
    if (!Near(a.p1, b.p1) || !Near(a.p2, b.p2) || std::fabs(a.param - b.param) > 0.01)
        return false;
    // Near is used here on width and height as if they were a point.
    if (!Near({a.x, a.y}, {b.x, b.y}) || !Near({a.width, a.height}, {b.width, b.height}))
        return false;
    // ImageJ draws an ellipse's outline anew from its axis.
    if (a.subtype == ImageJRoi::ELLIPSE)
        return true;
    if (a.points.size() != b.points.size())
        return false;
    // Points are compared in order, so the same outline begun at another vertex counts as changed.
    for (size_t i = 0; i < a.points.size(); ++i)
        if (!Near(a.points[i], b.points[i]))
            return false;
    return true;
}

// The item the selection's properties describe, when the selection still
// lies where that item's selection would.
std::optional<MeasureItem> ItemFromProperties(const ImageJRoi& roi)
{
    // Gives nothing when the properties are missing, unreadable or no longer true; EntryOf then
    // falls back to the outline.
    const QString type = CImageJRoi::Property(roi.properties, TYPE_KEY);
    if (type.isEmpty())
        return {};
    bool ok = false;
    const int code = type.toInt(&ok);
    if (!ok)
        return {};
    MeasureItem it;
    if (!ItemFromGeometry(code, ParseNumbers(CImageJRoi::Property(roi.properties, GEOMETRY_KEY)), it))
        return {};
    ImageJRoi expected;
    // A selection edited in ImageJ can still carry its old properties. Comparing it with the
    // selection the rebuilt item would give detects this; without the test the edit would be lost
    // and the old item would come back.
    if (!CRoiSet::SelectionOf(it, expected) || !SamePlace(expected, roi))
        return {};
    // The values as they were stored, where they are those of this geometry
    // to the precision a data file keeps them.
    const std::vector<double> stored = ParseNumbers(CImageJRoi::Property(roi.properties, STORED_KEY));
    // The pointers lead into the item itself, so writing through them below changes its values.
    std::vector<double*> values = StoredValues(it);
    bool same = stored.size() == values.size();
    // The tolerance is relative, but never below 1e-5: a value of 2000 may differ by 0.02, a value
    // of 0.3 by 0.00001.
    for (size_t i = 0; same && i < values.size(); ++i)
        same = std::fabs(stored[i] - *values[i]) <= 1e-5 * std::max(1.0, std::fabs(*values[i]));
    // Copying starts after every value has passed, so the item takes either all stored values or
    // none.
    for (size_t i = 0; same && i < values.size(); ++i)
        *values[i] = stored[i];
    return it;
}

// The item of a selection by its kind and coordinates alone.
RoiImportKind ItemFromSelection(const ImageJRoi& roi, MeasureItem& it, std::vector<CountPoint>& points)
{
    // Composite, text and image selections are sorted out before the switch, which looks at the
    // subtype under FREEHAND alone and would otherwise import them as plain shapes. The item is
    // meaningful with ROI_ITEM, the points with ROI_POINTS.
    if (roi.composite)
        return ROI_SKIP_COMPOSITE;
    if (roi.subtype == ImageJRoi::TEXT)
        return ROI_SKIP_TEXT;
    if (roi.subtype == ImageJRoi::IMAGE)
        return ROI_SKIP_IMAGE;
    const size_t n = roi.points.size();
    switch (roi.type) {
    case ImageJRoi::RECT:
        if (roi.cornerDiameter > 0)
            return ROI_SKIP_ROUNDED_RECT;
        // The corners are rounded, not the size: x 10.4 with width 5.2 runs from 10 to 16, since
        // 15.6 rounds up.
        ComputeRect(it, Round(RoiPoint{roi.x, roi.y}), Round(RoiPoint{roi.x + roi.width, roi.y + roi.height}));
        return ROI_ITEM;
    case ImageJRoi::OVAL: {
        // Written as a negated comparison so that a NaN size is turned away too.
        if (!(roi.width > 0) || !(roi.height > 0))
            return ROI_SKIP_DEGENERATE;
        // The centre goes to a whole pixel while the radii keep their fractions: a box at x 10
        // with width 5 gives centre 13 and radius 2.5.
        const MeasurePoint c = Round(RoiPoint{roi.x + roi.width / 2, roi.y + roi.height / 2});
        if (std::fabs(roi.width - roi.height) <= 1e-6 * roi.width)
            SetCircleValues(it, c, roi.width / 2);
        else
            SetEllipseValues(it, c, roi.width / 2, roi.height / 2, 0.0);
        // Whatever type the call above leaves, the item ends as either MT_ELLIPSE or MT_CIRCLE.
        it.type = it.type == MT_ELLIPSE ? MT_ELLIPSE : MT_CIRCLE;
        return ROI_ITEM;
    }
    case ImageJRoi::LINE:
        ComputeLine(it, Round(roi.p1), Round(roi.p2));
        return ROI_ITEM;
    case ImageJRoi::FREEHAND:
        if (roi.subtype == ImageJRoi::ROTATED_RECT)
            return ROI_SKIP_ROTATED_RECT;
        if (roi.subtype == ImageJRoi::ELLIPSE) {
            const double dx = roi.p2.x - roi.p1.x, dy = roi.p2.y - roi.p1.y;
            // Half the distance between the axis ends. From (0,0) to (30,40) the length is 50, so
            // a is 25; a ratio of 0.4 then gives a minor half axis of 10, and the angle is
            // atan2(40, 30).
            const double a = std::sqrt(dx * dx + dy * dy) / 2;
            if (!(a > 0) || !(roi.param >= 0))
                return ROI_SKIP_DEGENERATE;
            // A ratio above 1 is cut to 1, so the minor axis cannot become longer than the major
            // one.
            SetEllipseValues(it, Round(RoiPoint{(roi.p1.x + roi.p2.x) / 2, (roi.p1.y + roi.p2.y) / 2}), a,
                             a * std::min(roi.param, 1.0), std::atan2(dy, dx));
            return ROI_ITEM;
        }
        // A freehand outline that is neither special subtype is treated as a polygon of its
        // points.
        [[fallthrough]];
    case ImageJRoi::POLYGON:
    case ImageJRoi::TRACED: {
        if (n < 3)
            return ROI_SKIP_DEGENERATE;
        // This limit also protects the fixed array below, so it must stay ahead of the copy loop.
        if (n > size_t(MAX_POLYGON_VERTICES))
            return ROI_SKIP_MANY_VERTICES;
        MeasurePoint v[MAX_POLYGON_VERTICES];
        for (size_t i = 0; i < n; ++i)
            v[i] = Round(roi.points[i]);
        ComputePolygon(it, v, int(n));
        return ROI_ITEM;
    }
    case ImageJRoi::ANGLE:
        if (n != 3)
            return ROI_SKIP_DEGENERATE;
        ComputeAngle(it, Round(roi.points[0]), Round(roi.points[1]), Round(roi.points[2]));
        return ROI_ITEM;
    case ImageJRoi::POLYLINE:
        // A segmented line of exactly two points is a straight line and is imported as one.
        if (n != 2)
            return n < 2 ? ROI_SKIP_DEGENERATE : ROI_SKIP_POLYLINE;
        ComputeLine(it, Round(roi.points[0]), Round(roi.points[1]));
        return ROI_ITEM;
    case ImageJRoi::FREELINE:
        return ROI_SKIP_FREELINE;
    case ImageJRoi::POINT:
        if (n == 0)
            return ROI_SKIP_DEGENERATE;
        for (const RoiPoint& p : roi.points) {
            const MeasurePoint q = Round(p);
            points.push_back({q.x, q.y});
        }
        return ROI_POINTS;
    default:
        return ROI_SKIP_UNKNOWN;
    }
}

// The measured shape may come from the properties, but colour and line width are taken from the
// selection itself, so changes made to them in ImageJ are kept. The defaults step in where the ROI
// says 0.
RoiImportEntry EntryOf(const ImageJRoi& roi, MEASURE_COLOR defaultColor, int defaultWidth)
{
    RoiImportEntry e;
    e.name = roi.name;
    if (std::optional<MeasureItem> it = ItemFromProperties(roi)) {
        e.item = *it;
        e.kind = ROI_ITEM;
    } else {
        e.kind = ItemFromSelection(roi, e.item, e.points);
    }
    e.item.color = roi.strokeColor != 0 ? Bgr(roi.strokeColor) : defaultColor;
    e.item.lineWidth = roi.strokeWidth > 0 ? int(std::clamp(std::lround(roi.strokeWidth), long(MIN_LINE_WIDTH),
                                                            long(MAX_LINE_WIDTH)))
                                           : defaultWidth;
    // A ROI carries no label position, so the rectangle is cleared.
    e.item.labelRect = MeasureRect{};
    return e;
}

// The reason goes into the detail, which SkippedLines prints and KindText leaves out.
RoiImportEntry Damaged(const QString& name, const QString& why)
{
    RoiImportEntry e;
    e.name = name;
    e.kind = ROI_SKIP_DAMAGED;
    e.detail = why;
    return e;
}
} // namespace

bool CRoiSet::SelectionOf(const MeasureItem& it, ImageJRoi& roi)
{
    // Reset first, so a reused object keeps no points or subtype from before. For an unknown item
    // type the caller gets false and this blank selection.
    roi = ImageJRoi{};
    const MeasureTypeInfo* row = MeasureTypeOf(it.type);
    if (!row)
        return false;
    MeasureSelection s;
    row->selection(it, s);
    switch (s.kind) {
    case SELECTION_LINE: roi.type = ImageJRoi::LINE; break;
    case SELECTION_ANGLE: roi.type = ImageJRoi::ANGLE; break;
    case SELECTION_RECT: roi.type = ImageJRoi::RECT; break;
    case SELECTION_OVAL: roi.type = ImageJRoi::OVAL; break;
    // ImageJ has no type code of its own for a rotated ellipse; it is a freehand selection with a
    // subtype, described by the ends of its major axis and the axis ratio.
    case SELECTION_ELLIPSE:
        roi.type = ImageJRoi::FREEHAND;
        roi.subtype = ImageJRoi::ELLIPSE;
        break;
    case SELECTION_POLYGON: roi.type = ImageJRoi::POLYGON; break;
    }
    if (s.kind == SELECTION_LINE || s.kind == SELECTION_ELLIPSE) {
        roi.p1 = {s.p1.x, s.p1.y};
        roi.p2 = {s.p2.x, s.p2.y};
    }
    if (s.kind == SELECTION_RECT || s.kind == SELECTION_OVAL) {
        roi.x = s.x;
        roi.y = s.y;
        roi.width = s.width;
        roi.height = s.height;
    }
    if (s.kind == SELECTION_ELLIPSE)
        roi.param = s.ratio;
    for (const MeasurePointD& p : s.points)
        roi.points.push_back({p.x, p.y});
    return true;
}

std::vector<ImageJRoi> CRoiSet::Selections(const CImageMeasure& store, const CCountMarks* marks,
                                           MEASURE_COLOR counterColor, double factor, const QString& unit)
{
    std::vector<ImageJRoi> out;
    // The count is held within the array, so a damaged store cannot lead the loop outside it.
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; i < count; ++i) {
        const MeasureItem& it = store.items[i];
        ImageJRoi roi;
        if (!SelectionOf(it, roi))
            continue;
        // Numbered by place in the store, so an item without a selection leaves a gap in the
        // numbers instead of shifting the later ones.
        roi.name = QString::asprintf("%03d ", i + 1) + QString::fromUtf8(MeasureTypeName(it.type));
        roi.strokeColor = Argb(it.color);
        roi.strokeWidth = std::max(it.lineWidth, MIN_LINE_WIDTH);
        roi.properties = Properties(it, factor, unit);
        out.push_back(std::move(roi));
    }
    // All marks together form one point selection, added last. No marks object, or none set, adds
    // nothing.
    const int number = marks ? std::clamp(marks->number, 0, CCountMarks::MAX_MARKS) : 0;
    if (number > 0) {
        ImageJRoi roi;
        roi.type = ImageJRoi::POINT;
        for (int i = 0; i < number; ++i)
            roi.points.push_back({double(marks->points[i].x), double(marks->points[i].y)});
        roi.showLabels = true;
        roi.strokeColor = Argb(counterColor);
        roi.name = QString::asprintf("%03d ", count + 1) + QString::fromUtf8("カウント");
        out.push_back(std::move(roi));
    }
    return out;
}

QByteArray CRoiSet::Zip(const std::vector<ImageJRoi>& selections, const QDateTime& when)
{
    std::vector<ZipEntry> entries;
    QSet<QString> used;
    for (const ImageJRoi& roi : selections) {
        QString base = roi.name.isEmpty() ? QStringLiteral("roi") : roi.name;
        // A slash would turn part of the name into a folder, which Read cuts off. This affects the
        // zip entry alone; the name encoded within the ROI stays unchanged.
        base.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
        QString name = base;
        // Entry names must differ: three selections called "a" become "a.roi", "a-2.roi" and
        // "a-3.roi".
        for (int k = 2; used.contains(name); ++k)
            name = base + QStringLiteral("-%1").arg(k);
        used.insert(name);
        entries.push_back({name + QStringLiteral(".roi"), CImageJRoi::Encode(roi), {}});
    }
    return CZipArchive::Write(entries, when);
}

bool CRoiSet::Export(const CImageMeasure& store, const CCountMarks* marks, MEASURE_COLOR counterColor,
                     const QString& path, double factor, const QString& unit, QString* error)
{
    const QByteArray zip = Zip(Selections(store, marks, counterColor, factor, unit), QDateTime::currentDateTime());
    return SaveFileChecked(path, zip, error);
}

// Accepts a single ROI or a zip of them, told apart by content and not by file name. A damaged
// single ROI fails the call, while a damaged one inside a zip becomes a skipped entry and the
// others are still read. True therefore does not mean that every entry is usable.
bool CRoiSet::Read(const QByteArray& bytes, const QString& fileName, MEASURE_COLOR defaultColor, int defaultWidth,
                   std::vector<RoiImportEntry>& entries, QString* error)
{
    entries.clear();
    if (CImageJRoi::LooksLikeRoi(bytes)) {
        ImageJRoi roi;
        QString why;
        if (!CImageJRoi::Decode(bytes, fileName, roi, &why)) {
            if (error)
                *error = why;
            return false;
        }
        entries.push_back(EntryOf(roi, defaultColor, defaultWidth));
        return true;
    }
    if (!CZipArchive::LooksLikeZip(bytes)) {
        if (error)
            *error = QStringLiteral("neither an ImageJ ROI nor a ROI set (zip)");
        return false;
    }
    std::vector<ZipEntry> files;
    if (!CZipArchive::Read(bytes, files, error))
        return false;
    for (const ZipEntry& f : files) {
        if (!f.name.endsWith(QLatin1String(".roi"), Qt::CaseInsensitive)) {
            RoiImportEntry e;
            e.name = f.name;
            e.kind = ROI_SKIP_NOT_ROI;
            entries.push_back(e);
            continue;
        }
        // Without a slash lastIndexOf gives -1, and the whole name is kept. The suffix test above
        // ensures at least four characters, which chopped(4) below requires.
        const QString shortName = f.name.mid(f.name.lastIndexOf(QLatin1Char('/')) + 1);
        if (!f.error.isEmpty()) {
            entries.push_back(Damaged(shortName.chopped(4), f.error));
            continue;
        }
        ImageJRoi roi;
        QString why;
        if (!CImageJRoi::Decode(f.data, shortName, roi, &why))
            entries.push_back(Damaged(shortName.chopped(4), why));
        else
            entries.push_back(EntryOf(roi, defaultColor, defaultWidth));
    }
    return true;
}

bool CRoiSet::ReadFile(const QString& path, MEASURE_COLOR defaultColor, int defaultWidth,
                       std::vector<RoiImportEntry>& entries, QString* error)
{
    // Cleared here as well, because a failed file read returns before Read could do it.
    entries.clear();
    QByteArray bytes;
    std::string why;
    if (!CRegularFile::ReadAll(path, bytes, why, MAX_FILE_BYTES)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return Read(bytes, name, defaultColor, defaultWidth, entries, error);
}

// Entries are taken in order and those already added stay, so a full store gives a partial import
// with the rest listed as skipped.
RoiImportResult CRoiSet::Add(const std::vector<RoiImportEntry>& entries, CImageMeasure& store, CCountMarks* marks)
{
    RoiImportResult result;
    for (const RoiImportEntry& e : entries) {
        if (e.kind == ROI_ITEM) {
            // The last slot of the array is left unused. An item that AddItem refuses is reported
            // as beyond the limit as well.
            if (store.count >= 0 && store.count < MAX_MEASURE_ITEMS - 1 && store.AddItem(e.item)) {
                ++result.items;
            } else {
                RoiImportEntry full = e;
                full.kind = ROI_SKIP_STORE_FULL;
                result.skipped.push_back(full);
            }
        } else if (e.kind == ROI_POINTS) {
            if (!marks) {
                RoiImportEntry points = e;
                points.kind = ROI_SKIP_POINTS;
                result.skipped.push_back(points);
                continue;
            }
            // The number is used as an index just below, so it is brought into range first.
            marks->number = std::clamp(marks->number, 0, CCountMarks::MAX_MARKS);
            size_t added = 0;
            // Fills up to the limit and reports the rest: with 990 marks present and 25 points, 10
            // are added and the detail becomes "15".
            for (; added < e.points.size() && marks->number < CCountMarks::MAX_MARKS; ++added)
                marks->points[marks->number++] = e.points[added];
            result.marks += int(added);
            if (added < e.points.size()) {
                RoiImportEntry full = e;
                full.kind = ROI_SKIP_MARKS_FULL;
                full.detail = QString::number(e.points.size() - added);
                result.skipped.push_back(full);
            }
        } else {
            result.skipped.push_back(e);
        }
    }
    return result;
}

// The detail is shown just for surplus points, where it is their number.
QString CRoiSet::KindText(const RoiImportEntry& entry)
{
    const KindName* k = FindKind(entry.kind);
    QString text = QString::fromUtf8(k ? k->japanese : "");
    if (entry.kind == ROI_SKIP_MARKS_FULL)
        text += QStringLiteral(" %1点").arg(entry.detail);
    return text;
}

// Empty when nothing was skipped, so the caller can test whether there is anything to show.
QString CRoiSet::SkippedMessage(const RoiImportResult& result)
{
    if (result.skipped.empty())
        return {};
    // A set of thousands of selections must not give a message taller than the screen.
    constexpr size_t MAX_LINES = 20;
    QString text = QString::fromUtf8("次のROIは測定として表せないため、読み込みませんでした。");
    for (size_t i = 0; i < result.skipped.size() && i < MAX_LINES; ++i) {
        const RoiImportEntry& e = result.skipped[i];
        // Both values go into one arg call, so a "%2" within a ROI's name is not taken for a
        // placeholder.
        text += QString::fromUtf8("\n・%1 (%2)").arg(e.name, KindText(e));
    }
    // With 25 skipped entries, 20 are listed and this line counts the other 5.
    if (result.skipped.size() > MAX_LINES)
        text += QString::fromUtf8("\nほか %1 個").arg(result.skipped.size() - MAX_LINES);
    return text;
}

// The full list without the message's line limit, each with its detail, such as the decoder's
// reason for a damaged ROI.
QStringList CRoiSet::SkippedLines(const RoiImportResult& result)
{
    QStringList lines;
    for (const RoiImportEntry& e : result.skipped) {
        const KindName* k = FindKind(e.kind);
        QString why = QString::fromLatin1(k ? k->english : "");
        if (!e.detail.isEmpty())
            why += QStringLiteral(": ") + e.detail;
        lines << QStringLiteral("%1 (%2)").arg(e.name, why);
    }
    return lines;
}
