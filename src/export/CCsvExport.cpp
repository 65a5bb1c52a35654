/*
 * Turns measurement items into CSV text, encodes it and writes it to a file. The text is built in
 * UTF-8 and converted as a whole in memory, so an encoding failure is found before the file is
 * touched. The Export overloads differ in where the scale factor comes from and end in the one
 * that does the work.
 */
#include "export/CCsvExport.h"
#include "platform/CheckedSave.h"

#include "measure/CImageMeasure.h"
#include "measure/MeasureValues.h"
#include "platform/FormatC.h"
#include "settings/CLog.h"
#include "settings/CSystemProperty.h"

#include <QDateTime>
#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace {
// The number, the type name and the seven value fields; fields that do not
// apply stay empty. Values always with one decimal, through the formatter
// every other place uses.
std::string Row(int n, const MeasureItem& it, double f)
{
    std::string row = FormatC("%d,%s", n, MeasureTypeName(it.type));
    const MeasureValues v = ItemValues(it, f);
    for (int c = 0; c < MV_COLUMNS; ++c) {
        row += ',';
        if (v.has[c])
            row += FormatValueC(v.value[c], 1);
    }
    return row;
}
}

QByteArray CCsvExport::Text(const CImageMeasure& store, double factor)
{
    // Date and time come from one reading of the clock, so they cannot fall on different sides of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    std::string out;
    out += FormatC("%s,%04d/%02d/%02d\r\n", "Date", d.year(), d.month(), d.day());
    out += FormatC("%s,%02d:%02d:%02d\r\n", "Time", t.hour(), t.minute(), t.second());
    out += "No,タイプ,長さ,幅,高さ,周囲長,半径,面積,角度\r\n";
    // Keeps the loop inside the items array whatever count says; a negative count gives no rows.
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
    // CP932 needs at most two bytes per character and UTF-8 at least one, so this buffer holds the
    // whole result and a single iconv call is enough.
    QByteArray out(utf8.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    // A character without a CP932 form or a broken sequence fails the whole conversion; partial
    // output is dropped.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return QByteArray();
    // outLeft is the unused tail: 4 ASCII bytes get a 24-byte buffer, leave 20 and give a size of
    // 4.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

int CCsvExport::Export(const CImageMeasure& store, const QString& path, const CSystemProperty& properties)
{
    return Export(store, path, properties.ConversionFactor());
}

int CCsvExport::Export(const CImageMeasure& store, const QString& path, double factor, QString* error)
{
    const QByteArray bytes = ToCp932(Text(store, factor));
    // Text writes its heading lines even for an empty store, so empty bytes can only mean a failed
    // conversion.
    if (bytes.isEmpty()) {
        Log(LogInstance(), LOG_INFO, "CSV export: the text cannot be encoded as CP932");
        if (error)
            *error = QStringLiteral("the text cannot be encoded as Shift-JIS");
        return -1;
    }
    QString why;
    if (!SaveFileChecked(path, bytes, &why)) {
        Log(LogInstance(), LOG_INFO, "CSV export to %s failed: %s", qUtf8Printable(path), qUtf8Printable(why));
        if (error)
            *error = why;
        return -1;
    }
    return 1;
}
