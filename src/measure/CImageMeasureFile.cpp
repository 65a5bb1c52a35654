// The measurement data file (.qlx): ASCII lines ended by CR LF, one style line,
// one bounds line and the data lines of each item.
#include "measure/CImageMeasure.h"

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
constexpr int SUB_STYLE = -3;
constexpr int SUB_BOUNDS = -2;
constexpr int SUB_POLYGON_HEADER = -1;
constexpr int MAX_USED_FIELDS = 12;

bool Put(QIODevice& out, const std::string& line)
{
    const std::string withEnd = line + "\r\n";
    return out.write(withEnd.data(), static_cast<qint64>(withEnd.size())) == static_cast<qint64>(withEnd.size());
}

// Fields of one line: the count of all of them, the text of the first few.
struct Fields {
    int count = 0;
    std::string text[MAX_USED_FIELDS];

    int Int(int i) const { return ParseIntC(text[i].c_str()); }
    // The store never holds infinities or NaN, whatever the file says.
    double Real(int i) const
    {
        const double v = ParseDoubleC(text[i].c_str());
        return std::isfinite(v) ? v : 0.0;
    }
    MeasurePoint Point(int i) const { return {Int(i), Int(i + 1)}; }
};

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
    if (sub == SUB_STYLE)
        return 9;
    if (sub == SUB_BOUNDS)
        return 7;
    switch (type) {
    case MT_LINE:
    case MT_CIRCLE:
    case MT_CIRCLE_ALT: return sub == 0 ? 8 : 3;
    case MT_ANGLE:
    case MT_INTERVAL:
    case MT_PERPENDICULAR: return sub == 0 ? 12 : 3;
    case MT_RECT: return sub == 0 ? 9 : 3;
    case MT_ELLIPSE: return sub == 0 ? 10 : 3;
    case MT_POLYGON: return sub == SUB_POLYGON_HEADER ? 6 : sub >= 0 ? 5 : 3;
    default: return 3;
    }
}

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
    switch (it.type) {
    case MT_LINE:
        if (sub == 0) {
            it.p1 = f.Point(3);
            it.p2 = f.Point(5);
            it.length = f.Real(7);
        }
        break;
    case MT_CIRCLE:
    case MT_CIRCLE_ALT:
        if (sub == 0) {
            it.center = f.Point(3);
            it.radius = f.Real(5);
            it.circumference = f.Real(6);
            it.area = f.Real(7);
        }
        break;
    case MT_ANGLE:
    case MT_INTERVAL:
        if (sub == 0) {
            // Written order: first, third, second, fourth stored point.
            it.pts[0] = f.Point(3);
            it.pts[2] = f.Point(5);
            it.pts[1] = f.Point(7);
            it.pts[3] = f.Point(9);
            it.value = f.Real(11);
        }
        break;
    case MT_RECT:
        if (sub == 0) {
            it.corner1 = f.Point(3);
            it.corner2 = f.Point(5);
            it.perimeter = f.Real(7);
            it.area = f.Real(8);
        }
        break;
    case MT_ELLIPSE:
        if (sub == 0) {
            it.center = f.Point(3);
            it.a = f.Real(5);
            it.b = f.Real(6);
            it.angle = f.Real(7);
            it.perimeter = f.Real(8);
            it.area = f.Real(9);
        }
        break;
    case MT_POLYGON:
        if (sub == SUB_POLYGON_HEADER) {
            // The record has room for 30 vertices; a larger count would make
            // every reader of the item run past it.
            it.vertexCount = std::clamp(f.Int(3), 0, MAX_POLYGON_VERTICES);
            it.perimeter = f.Real(4);
            it.area = f.Real(5);
        } else if (sub >= 0 && sub < MAX_POLYGON_VERTICES) {
            it.vertices[sub] = f.Point(3);
        }
        break;
    case MT_PERPENDICULAR:
        if (sub == 0) {
            for (int k = 0; k < 4; ++k)
                it.pts[k] = f.Point(3 + 2 * k);
            it.value = f.Real(11);
        }
        break;
    default:
        break;
    }
}

std::string Pt(const MeasurePoint& p) { return FormatC("%d,%d", p.x, p.y); }
}

int CImageMeasure::WriteMeasureData(QIODevice& out) const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    bool ok = Put(out, FormatC("%s,%04d/%02d/%02d", "Date", d.year(), d.month(), d.day()));
    ok = ok && Put(out, FormatC("%s,%02d:%02d:%02d", "Time", t.hour(), t.minute(), t.second()));
    ok = ok && Put(out, FormatC("%s,Type,SubNo", "No"));

    const int n = std::clamp<int>(count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; ok && i < n; ++i) {
        const MeasureItem& it = items[i];
        const int ty = it.type;
        const std::string head = FormatC("%d,%d,", i, ty);
        ok = Put(out, head + FormatC("%d,%d,%d,%d,%d,%d,%d", SUB_STYLE, static_cast<int>(it.color), it.lineWidth,
                                     it.labelRect.left, it.labelRect.top, it.labelRect.right, it.labelRect.bottom));
        ok = ok && Put(out, head + FormatC("%d,%d,%d,%d,%d", SUB_BOUNDS, it.bounds.left, it.bounds.top,
                                           it.bounds.right, it.bounds.bottom));
        if (!ok)
            break;
        switch (ty) {
        case MT_LINE:
            ok = Put(out, head + "0," + Pt(it.p1) + "," + Pt(it.p2) + FormatC(",%f", it.length));
            break;
        case MT_ANGLE:
        case MT_INTERVAL:
            ok = Put(out, head + "0," + Pt(it.pts[0]) + "," + Pt(it.pts[2]) + "," + Pt(it.pts[1]) + "," +
                              Pt(it.pts[3]) + FormatC(",%f", it.value));
            break;
        case MT_RECT:
            ok = Put(out, head + "0," + Pt(it.corner1) + "," + Pt(it.corner2) +
                              FormatC(",%f,%f", it.perimeter, it.area));
            break;
        case MT_CIRCLE:
        case MT_CIRCLE_ALT:
            ok = Put(out, head + "0," + Pt(it.center) + FormatC(",%f,%f,%f", it.radius, it.circumference, it.area));
            break;
        case MT_ELLIPSE:
            ok = Put(out, head + "0," + Pt(it.center) +
                              FormatC(",%f,%f,%f,%f,%f", it.a, it.b, it.angle, it.perimeter, it.area));
            break;
        case MT_POLYGON: {
            const int vc = std::clamp<int>(it.vertexCount, 0, MAX_POLYGON_VERTICES);
            ok = Put(out, head + FormatC("-1,%d,%f,%f", vc, it.perimeter, it.area));
            for (int j = 0; ok && j < vc; ++j)
                ok = Put(out, head + FormatC("%d,", j) + Pt(it.vertices[j]));
            break;
        }
        case MT_PERPENDICULAR:
            ok = Put(out, head + "0," + Pt(it.pts[0]) + "," + Pt(it.pts[1]) + "," + Pt(it.pts[2]) + "," +
                              Pt(it.pts[3]) + FormatC(",%f", it.value));
            break;
        default:
            break;  // other codes have only their style and bounds lines
        }
    }
    return ok ? 0 : -1;
}

int CImageMeasure::WriteMeasureFile(const QString& path, QString* error) const
{
    // A failure never leaves a damaged file where a good one was.
    QString why;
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
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        const Fields f = Split(line);
        if (f.text[0] == "Date" || f.text[0] == "Time" || f.text[0] == "No")
            continue;
        const int n = f.Int(0);
        if (n < 0 || n >= MAX_MEASURE_ITEMS) {
            // As if the file ended here; the caller may say what was left out.
            stop.stoppedEarly = true;
            stop.stopLine = lineNo;
            stop.stopItem = n;
            break;
        }
        const int type = f.count > 1 ? f.Int(1) : 0;
        const int sub = f.count > 2 ? f.Int(2) : 0;
        const int needed = f.count < 3 ? 3 : std::max(3, FieldsNeeded(type, sub));
        if (f.count < needed) {
            if (error) {
                error->kind = MeasureReadError::FORMAT;
                error->line = lineNo;
                error->detail = QStringLiteral("%1 fields where %2 are needed").arg(f.count).arg(needed);
            }
            return READ_FORMAT_ERROR;
        }
        highest = std::max(highest, n + 1);
        MeasureItem& it = work[n];
        it.type = type;
        Apply(it, sub, f);
    }
    std::copy(work.get(), work.get() + MAX_MEASURE_ITEMS, std::begin(items));
    count = highest;
    modified = false;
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
            error->detail = why.empty() ? file.errorString() : QString::fromStdString(why);
        }
        return READ_CANNOT_OPEN;
    }
    return ReadMeasureData(file, error);
}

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
