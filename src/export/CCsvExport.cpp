#include "export/CCsvExport.h"

#include "app/CNimoViewerApp.h"
#include "measure/CImageMeasure.h"
#include "measure/MeasureGeometry.h"
#include "platform/FormatC.h"
#include "settings/CLog.h"

#include <QDateTime>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace {
std::string Row(int n, const MeasureItem& it, double f)
{
    const char* name = MeasureTypeName(it.type);
    switch (it.type) {
    case MT_LINE: return FormatC("%d,%s,%.1f,,,,,,", n, name, it.length * f);
    case MT_ANGLE: return FormatC("%d,%s,,,,,,,%.1f", n, name, it.value);
    case MT_INTERVAL:
    case MT_PERPENDICULAR: return FormatC("%d,%s,%.1f,,,,,,", n, name, it.value * f);
    case MT_RECT:
        // Signed: negative when the second corner lies left of or above the first.
        return FormatC("%d,%s,,%.1f,%.1f,%.1f,,%.1f,", n, name,
                       static_cast<double>(int64_t(it.corner2.x) - it.corner1.x) * f,
                       static_cast<double>(int64_t(it.corner2.y) - it.corner1.y) * f, it.perimeter * f,
                       f * (f * it.area));
    case MT_CIRCLE:
    case MT_CIRCLE_ALT:
        return FormatC("%d,%s,,,,%.1f,%.1f,%.1f,", n, name, it.circumference * f, it.radius * f, f * (f * it.area));
    case MT_ELLIPSE:
        return FormatC("%d,%s,,,,%.1f,,%.1f,%.1f", n, name, it.perimeter * f, f * (f * it.area),
                       it.angle * RAD_TO_DEG);
    case MT_POLYGON: return FormatC("%d,%s,,,,%.1f,,%.1f,", n, name, it.perimeter * f, f * (f * it.area));
    default:
        // A code no tool makes (only a data file can hold one): its number
        // and empty fields, so every row still matches the header.
        return FormatC("%d,,,,,,,,", n);
    }
}
}

QByteArray CCsvExport::Text(const CImageMeasure& store, double factor)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    std::string out;
    out += FormatC("%s,%04d/%02d/%02d\r\n", "Date", d.year(), d.month(), d.day());
    out += FormatC("%s,%02d:%02d:%02d\r\n", "Time", t.hour(), t.minute(), t.second());
    out += "No,タイプ,長さ,幅,高さ,周囲長,半径,面積,角度\r\n";
    const int n = std::clamp<int>(store.count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; i < n; ++i)
        out += Row(i + 1, store.items[i], factor) + "\r\n";
    return QByteArray::fromStdString(out);
}

QByteArray CCsvExport::ToCp932(const QByteArray& utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QByteArray();
    QByteArray out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return QByteArray();
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

int CCsvExport::Export(const CImageMeasure& store, const QString& path)
{
    const CNimoViewerApp* app = TheApp();
    return Export(store, path, app ? app->systemProperty.ConversionFactor() : 1.0);
}

int CCsvExport::Export(const CImageMeasure& store, const QString& path, double factor)
{
    const QByteArray bytes = ToCp932(Text(store, factor));
    if (bytes.isEmpty()) {
        Log(LogInstance(), LOG_INFO, "CSV export: the text cannot be encoded as CP932");
        return -1;
    }
    // Written beside the target and renamed over it: a failure leaves no
    // half-written file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Log(LogInstance(), LOG_INFO, "CSV export to %s failed: %s", qUtf8Printable(path),
            qUtf8Printable(file.errorString()));
        file.cancelWriting();
        return -1;
    }
    return 1;
}
