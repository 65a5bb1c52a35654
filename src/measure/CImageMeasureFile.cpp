// The measurement data file (.qlx): ASCII lines ended by CR LF, one style line,
// one bounds line and the data lines of each item.
#include "measure/CImageMeasure.h"
#include "measure/MeasureTypes.h"

#include "platform/CPrompter.h"
#include "platform/CRegularFile.h"
#include "platform/CheckedSave.h"
#include "platform/FormatC.h"
#include "settings/CLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace {
// Style and bounds lines use negative sub numbers because a polygon's vertex lines use the vertex
// index, from 0 up, in the same place.
constexpr int SUB_STYLE = -3;
constexpr int SUB_BOUNDS = -2;
constexpr int SUB_POLYGON_HEADER = -1;
// Split keeps the text of this many fields. The accessors of Fields do not check their index, so
// nothing may ask for field 12 or beyond.
constexpr int MAX_USED_FIELDS = 12;

// A short write counts as a failure, just like an error from the device.
bool Put(QIODevice& out, const std::string& line)
{
    const std::string withEnd = line + "\r\n";
    return out.write(withEnd.data(), static_cast<qint64>(withEnd.size())) == static_cast<qint64>(withEnd.size());
}

// Fields of one line: the count of all of them, the text of the first few.
struct Fields {
    int count = 0;
    std::string text[MAX_USED_FIELDS];

    // A caller must know from count that the field was present; a missing one is just an empty
    // text here.
    int Int(int i) const { return ParseIntC(text[i].c_str()); }
    // The store never holds infinities or NaN, whatever the file says.
    double Real(int i) const
    {
        const double v = ParseDoubleC(text[i].c_str());
        return std::isfinite(v) ? v : 0.0;
    }
    MeasurePoint Point(int i) const { return {Int(i), Int(i + 1)}; }
};

// Empty fields count: "5,,7" gives three, and a comma at the end adds one more. Fields past the
// twelfth are counted but their text is dropped, so extra columns in a line do no harm.
Fields Split(std::string_view line)
{
    Fields f;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        const size_t end = comma == std::string_view::npos ? line.size() : comma;
        if (f.count < MAX_USED_FIELDS)
            f.text[f.count] = std::string(line.substr(start, end - start));
        ++f.count;
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return f;
}

// Fields a data line of this kind needs; 3 for a line that is only read for
// its type.
int FieldsNeeded(int type, int sub)
{
    // Three leading fields (item, type, sub), then colour, width and four label edges make 9. A
    // bounds line has the same three and four edges, which makes 7.
    if (sub == SUB_STYLE)
        return 9;
    if (sub == SUB_BOUNDS)
        return 7;
    const MeasureTypeInfo* info = MeasureTypeOf(type);
    return info ? FileFieldsNeeded(info->file, sub) : 3;
}

// The offset must be that of a member of MeasureItem whose real type is T. The field's kind in the
// layout table selects T, so a row whose kind and offset disagree would corrupt the record.
template <typename T>
T& At(MeasureItem& it, size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&it) + offset);
}

template <typename T>
const T& At(const MeasureItem& it, size_t offset)
{
    return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&it) + offset);
}

// Needs it.type set beforehand, since the layout is looked up by it, and a line already checked
// against FieldsNeeded.
void Apply(MeasureItem& it, int sub, const Fields& f)
{
    if (sub == SUB_STYLE) {
        it.color = static_cast<MEASURE_COLOR>(f.Int(3));
        it.lineWidth = f.Int(4);
        it.labelRect = {f.Int(5), f.Int(6), f.Int(7), f.Int(8)};
        return;
    }
    if (sub == SUB_BOUNDS) {
        it.bounds = {f.Int(3), f.Int(4), f.Int(5), f.Int(6)};
        return;
    }
    // A code no row describes keeps only its style and bounds.
    const MeasureTypeInfo* info = MeasureTypeOf(it.type);
    if (!info)
        return;
    const MeasureFileLayout& file = info->file;
    if (sub == file.sub) {
        // Data starts after item, type and sub. A layout of point, point, value takes fields 3-4,
        // 5-6 and 7. PutFileFields walks the same table in the same order, which keeps reading and
        // writing in step.
        int i = 3;
        for (int k = 0; k < file.fieldCount; ++k) {
            const MeasureFileField& field = file.fields[k];
            switch (field.kind) {
            case FILE_POINT:
                At<MeasurePoint>(it, field.offset) = f.Point(i);
                i += 2;
                break;
            case FILE_VALUE: At<double>(it, field.offset) = f.Real(i++); break;
            case FILE_VERTEX_COUNT:
                // The record has room for 30 vertices; a larger count would
                // make every reader of the item run past it.
                At<int32_t>(it, field.offset) = std::clamp(f.Int(i++), 0, MAX_POLYGON_VERTICES);
                break;
            }
        }
    } else if (file.vertexLines && sub >= 0 && sub < MAX_POLYGON_VERTICES) {
        // The sub number is the vertex index, and the range test above keeps it inside the array.
        // Vertex lines may come in any order.
        it.vertices[sub] = f.Point(3);
    }
}

std::string Pt(const MeasurePoint& p) { return FormatC("%d,%d", p.x, p.y); }

// The header line and the loop over the vertices both use this clamped count, so the file
// announces as many vertices as it lists.
int VertexCount(const MeasureItem& it) { return std::clamp<int>(it.vertexCount, 0, MAX_POLYGON_VERTICES); }

// The data line of the type and, for the polygon, its vertex lines.
bool PutFileFields(QIODevice& out, const std::string& head, const MeasureItem& it, const MeasureFileLayout& file)
{
    std::string line = head + FormatC("%d", file.sub);
    for (int k = 0; k < file.fieldCount; ++k) {
        const MeasureFileField& field = file.fields[k];
        switch (field.kind) {
        case FILE_POINT: line += "," + Pt(At<MeasurePoint>(it, field.offset)); break;
        // %f writes six decimals, so 1.23456789 is stored as 1.234568 and reads back as that.
        case FILE_VALUE: line += FormatC(",%f", At<double>(it, field.offset)); break;
        case FILE_VERTEX_COUNT: line += FormatC(",%d", VertexCount(it)); break;
        }
    }
    bool ok = Put(out, line);
    if (file.vertexLines)
        for (int j = 0; ok && j < VertexCount(it); ++j)
            ok = Put(out, head + FormatC("%d,", j) + Pt(it.vertices[j]));
    return ok;
}
}

int CImageMeasure::WriteMeasureData(QIODevice& out) const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // The reader skips these three lines by their first field, so "Date", "Time" and "No" must
    // match the words it tests for.
    bool ok = Put(out, FormatC("%s,%04d/%02d/%02d", "Date", d.year(), d.month(), d.day()));
    ok = ok && Put(out, FormatC("%s,%02d:%02d:%02d", "Time", t.hour(), t.minute(), t.second()));
    ok = ok && Put(out, FormatC("%s,Type,SubNo", "No"));

    // count is a public field, so it is clamped before it bounds the loop.
    const int n = std::clamp<int>(count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; ok && i < n; ++i) {
        const MeasureItem& it = items[i];
        const int ty = it.type;
        // Every line of an item repeats its index and type. Item 2 of type 4 starts with "2,4,-3,"
        // for the style and "2,4,-2," for the bounds.
        const std::string head = FormatC("%d,%d,", i, ty);
        // The colour goes out as a decimal number: the default 0x00FFFF00 becomes 16776960.
        ok = Put(out, head + FormatC("%d,%d,%d,%d,%d,%d,%d", SUB_STYLE, static_cast<int>(it.color), it.lineWidth,
                                     it.labelRect.left, it.labelRect.top, it.labelRect.right, it.labelRect.bottom));
        ok = ok && Put(out, head + FormatC("%d,%d,%d,%d,%d", SUB_BOUNDS, it.bounds.left, it.bounds.top,
                                           it.bounds.right, it.bounds.bottom));
        if (!ok)
            break;
        // A code no row describes has only its style and bounds lines.
        if (const MeasureTypeInfo* info = MeasureTypeOf(ty))
            ok = PutFileFields(out, head, it, info->file);
    }
    return ok ? 0 : -1;
}

int CImageMeasure::WriteMeasureFile(const QString& path, QString* error) const
{
    // A failure never leaves a damaged file where a good one was.
    QString why;
    // The callback's result tells SaveFileChecked whether the contents were written completely.
    // Being const, this method leaves modified as it is; clearing it is up to the caller.
    const bool ok =
        SaveFileChecked(path, [this](QIODevice& out, QString&) { return WriteMeasureData(out) == 0; }, &why);
    if (!ok) {
        Log(LogInstance(), LOG_INFO, "cannot write measurement file %s: %s", qUtf8Printable(path),
            qUtf8Printable(why));
        if (error)
            *error = why;
        return -1;
    }
    return 0;
}

int CImageMeasure::ReadMeasureData(QIODevice& in, MeasureReadError* error)
{
    // Work on a copy: a damaged file is abandoned without touching the store.
    auto work = std::make_unique<MeasureItem[]>(MAX_MEASURE_ITEMS);
    // Starting from the present items means that slots and fields the file does not mention keep
    // their values.
    std::copy(std::begin(items), std::end(items), work.get());
    int highest = 0;
    int lineNo = 0;
    MeasureReadError stop;
    while (true) {
        QByteArray raw = in.readLine();
        if (raw.isEmpty())
            break;  // end of file (a blank line still holds its line end)
        ++lineNo;
        std::string_view line(raw.constData(), static_cast<size_t>(raw.size()));
        // The line feed goes first, then a carriage return before it, so CR LF, a lone LF and a
        // last line without an end all read alike.
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const Fields f = Split(line);
        // Heading lines are skipped wherever they occur, not just at the top.
        if (f.text[0] == "Date" || f.text[0] == "Time" || f.text[0] == "No")
            continue;
        const int n = f.Int(0);
        // Tested before the number of fields, so a short line with item number 100 ends the
        // reading instead of being a format error. Items read up to here are kept.
        if (n < 0 || n >= MAX_MEASURE_ITEMS) {
            // As if the file ended here; the caller may say what was left out.
            stop.stoppedEarly = true;
            stop.stopLine = lineNo;
            stop.stopItem = n;
            break;
        }
        const int type = f.count > 1 ? f.Int(1) : 0;
        const int sub = f.count > 2 ? f.Int(2) : 0;
        // A line with fewer than three fields has no usable type or sub and always fails the test
        // below. Otherwise the kind of line decides: a style line with 5 fields fails because it
        // needs 9.
        const int needed = f.count < 3 ? 3 : std::max(3, FieldsNeeded(type, sub));
        if (f.count < needed) {
            if (error) {
                error->kind = MeasureReadError::FORMAT;
                error->line = lineNo;
                error->detail = QStringLiteral("%1 fields where %2 are needed").arg(f.count).arg(needed);
            }
            // Leaves before anything is copied back, so items, count and modified are as they
            // were.
            return READ_FORMAT_ERROR;
        }
        // The count follows the highest item number, not the number of items seen: numbers 0, 1
        // and 4 give 5.
        highest = std::max(highest, n + 1);
        MeasureItem& it = work[n];
        // Must come before Apply, which finds the layout through it.type.
        it.type = type;
        Apply(it, sub, f);
    }
    // The only place where the store changes, reached at the end of the file or at an early stop.
    std::copy(work.get(), work.get() + MAX_MEASURE_ITEMS, std::begin(items));
    count = highest;
    modified = false;
    // On success the whole record is replaced, so an old error kind in the caller's record is
    // reset to NONE.
    if (error)
        *error = stop;
    return READ_OK;
}

int CImageMeasure::ReadMeasureFile(const QString& path, MeasureReadError* error)
{
    // Only a regular file: a FIFO would block and a device never end.
    CRegularFile regular;
    std::string why;
    QFile file;
    if (!regular.Open(path, why) ||
        !file.open(regular.Descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        if (error) {
            error->kind = MeasureReadError::CANNOT_OPEN;
            error->line = 0;
            // An empty why leaves QFile's own message as the reason.
            error->detail = why.empty() ? file.errorString() : QString::fromStdString(why);
        }
        return READ_CANNOT_OPEN;
    }
    return ReadMeasureData(file, error);
}

// Shows a message for a format error and for an early stop. A file that cannot be opened is
// reported through the return code alone.
int CImageMeasure::ReadMeasureFile(const QString& path)
{
    MeasureReadError error;
    const int rc = ReadMeasureFile(path, &error);
    if (rc == READ_FORMAT_ERROR) {
        Log(LogInstance(), LOG_INFO, "measurement file %s, line %d: %s", qUtf8Printable(path), error.line,
            qUtf8Printable(error.detail));
        Prompter().MessageBox(
            QStringLiteral("測定データファイルの形式が正しくありません。\n%1\n%2 行目を読めませんでした。")
                .arg(QDir::toNativeSeparators(path)).arg(error.line),
            PB_OK, PI_ERROR);
    } else if (rc == READ_OK && error.stoppedEarly) {
        Log(LogInstance(), LOG_INFO, "measurement file %s, line %d: item number %d out of range, rest not read",
            qUtf8Printable(path), error.stopLine, error.stopItem);
        // The store has already been replaced at this point, so count is the number of items now
        // loaded, and the allowed range is shown as 0 to 99.
        Prompter().MessageBox(QStringLiteral("測定データファイルの %1 行目の項目番号 %2 は範囲 (0～%3) の外です。\n%4\n"
                                             "それより後の測定データは読み込まれませんでした (%5 件を読み込みました)。")
                                  .arg(error.stopLine)
                                  .arg(error.stopItem)
                                  .arg(MAX_MEASURE_ITEMS - 1)
                                  .arg(QDir::toNativeSeparators(path))
                                  .arg(count),
                              PB_OK, PI_WARNING);
    }
    return rc;
}
