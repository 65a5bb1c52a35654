/*
 * Turns one ImageJRoi into the bytes of a .roi file and back. Encode works out the bounds and
 * whether whole coordinates are enough, derives from that where each part begins, and then fills a
 * zeroed buffer at fixed offsets. Decode reads the same offsets, taking newer fields only from
 * files of a high enough version. The small writer and reader keep the byte order, high byte
 * first; their field methods check no bounds, so the buffer must be sized, or Has asked,
 * beforehand.
 */
#include "export/CImageJRoi.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Offsets in the first header.
constexpr int VERSION_AT = 4, TYPE_AT = 6, TOP_AT = 8, LEFT_AT = 10, BOTTOM_AT = 12, RIGHT_AT = 14;
// X1_AT and SIZE_AT are the same bytes: the type decides whether they hold a float or a 32-bit
// point count.
constexpr int N_COORDINATES_AT = 16, X1_AT = 18, Y1_AT = 22, X2_AT = 26, Y2_AT = 30, SIZE_AT = 18;
constexpr int STROKE_WIDTH_AT = 34, SHAPE_ROI_SIZE_AT = 36, STROKE_COLOR_AT = 40, SUBTYPE_AT = 48;
// These fields overlap: the float at 52 covers bytes 52 to 55, and so also the marker type at 52
// and the arc size at 54. The type and subtype decide which one is meant.
constexpr int OPTIONS_AT = 50, FLOAT_PARAM_AT = 52, POINT_TYPE_AT = 52, ROUNDED_RECT_ARC_SIZE_AT = 54;
constexpr int HEADER2_OFFSET_AT = 60, COORDINATES_AT = 64;
constexpr int HEADER_SIZE = 64, HEADER2_SIZE = 64;
// Offsets in the second header.
constexpr int NAME_OFFSET_AT = 16, NAME_LENGTH_AT = 20, FLOAT_STROKE_WIDTH_AT = 36;
constexpr int PROPS_OFFSET_AT = 40, PROPS_LENGTH_AT = 44;
// Options.
constexpr int SUB_PIXEL_RESOLUTION = 128, SHOW_LABELS = 1024;
// A point selection's marker: ImageJ's hybrid marker, medium size.
constexpr int POINT_HYBRID = 0, POINT_SIZE_MEDIUM = 2;
// Whole coordinates the 16-bit fields hold: the decoder reads values below
// -5000 as unsigned, so the range stops short of that.
constexpr int SHORT_MIN = -5000, SHORT_MAX = 32767;

// The types whose coordinates follow the first header. An ellipse belongs here too, as a FREEHAND
// with a subtype.
bool IsPolygonType(int type)
{
    switch (type) {
    case ImageJRoi::POLYGON:
    case ImageJRoi::FREEHAND:
    case ImageJRoi::TRACED:
    case ImageJRoi::POLYLINE:
    case ImageJRoi::FREELINE:
    case ImageJRoi::ANGLE:
    case ImageJRoi::POINT:
        return true;
    default:
        return false;
    }
}

bool Whole(double v) { return std::isfinite(v) && v == std::floor(v); }
bool FitsShort(double v) { return v >= SHORT_MIN && v <= SHORT_MAX; }
// Converting a NaN or an out-of-range double to int is undefined, so both cases are dealt with
// before the cast.
int ClampShort(double v)
{
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp(v, double(SHORT_MIN), double(SHORT_MAX)));
}

class CWriter {
public:
    // The zero fill matters: a field that is not written reads back as 0, which Decode takes as
    // "absent" for the name and the properties.
    explicit CWriter(qsizetype size) : data(size, '\0') {}
    void Byte(int at, int v) { data[at] = char(v & 0xff); }
    // Keeps the low 16 bits, so a count of 65535 goes out as FF FF and must be read back with
    // UnsignedShort.
    void Short(int at, int v)
    {
        data[at] = char((v >> 8) & 0xff);
        data[at + 1] = char(v & 0xff);
    }
    void Int(int at, uint32_t v)
    {
        Short(at, int(v >> 16));
        Short(at + 2, int(v & 0xffff));
    }
    void Float(int at, double v)
    {
        const float f = float(v);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Int(at, bits);
    }
    // Writes UTF-16 units of two bytes each; the lengths in the second header count units, not
    // bytes.
    void Text(int at, const QString& s)
    {
        for (qsizetype i = 0; i < s.size(); ++i)
            Short(at + int(i) * 2, s[i].unicode());
    }
    QByteArray data;
};

class CReader {
public:
    // Only a reference is kept, so the byte array must outlive the reader.
    explicit CReader(const QByteArray& b) : data(b) {}
    // The sum is made in 64 bits, so a large offset and length from the file cannot wrap round and
    // pass.
    bool Has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at + n <= data.size(); }
    int Byte(int at) const { return static_cast<unsigned char>(data[at]); }
    int UnsignedShort(int at) const { return Byte(at) << 8 | Byte(at + 1); }
    // ImageJ's reading: signed, except that values below -5000 are taken as
    // unsigned ones above 32767.
    int Short(int at) const
    {
        // Bytes EC 78 give -5000 as they stand; EC 77 would be -5001, so they are read as 60535.
        const int n = int16_t(UnsignedShort(at));
        return n < SHORT_MIN ? UnsignedShort(at) : n;
    }
    uint32_t Int(int at) const { return uint32_t(UnsignedShort(at)) << 16 | uint32_t(UnsignedShort(at + 2)); }
    double Float(int at) const
    {
        const uint32_t bits = Int(at);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    QString Text(int at, int length) const
    {
        QString s(length, QChar());
        for (int i = 0; i < length; ++i)
            s[i] = QChar(char16_t(UnsignedShort(at + i * 2)));
        return s;
    }
    const QByteArray& data;
};

bool Fail(QString* error, const char* why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return false;
}

// A text of the second header, when its offset and length lie in the file.
QString Header2Text(const CReader& r, uint32_t hdr2, int offsetAt, int lengthAt)
{
    // lengthAt lies behind offsetAt in both uses, so this one range check covers the two fields.
    if (hdr2 == 0 || !r.Has(qint64(hdr2) + lengthAt, 4))
        return {};
    const uint32_t offset = r.Int(int(hdr2) + offsetAt);
    const uint32_t length = r.Int(int(hdr2) + lengthAt);
    // The length is widened before doubling: 0x80000000 * 2 would wrap to 0 in 32 bits and pass
    // the check.
    if (offset == 0 || length == 0 || !r.Has(offset, qint64(length) * 2))
        return {};
    return r.Text(int(offset), int(length));
}
} // namespace

bool CImageJRoi::LooksLikeRoi(const QByteArray& bytes) { return bytes.startsWith("Iout"); }

QByteArray CImageJRoi::Encode(const ImageJRoi& roi)
{
    const bool polygonType = IsPolygonType(roi.type);
    // The count field has 16 bits, so at most 65535 points are written. Types without a coordinate
    // list get 0.
    const qsizetype n = polygonType ? std::min<qsizetype>(qsizetype(roi.points.size()), 65535) : 0;

    // The bounds, and whether whole 16-bit coordinates say it all.
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool whole = true;
    if (polygonType && n > 0) {
        minX = maxX = roi.points[0].x;
        minY = maxY = roi.points[0].y;
        for (qsizetype i = 0; i < n; ++i) {
            const RoiPoint& p = roi.points[size_t(i)];
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            whole = whole && Whole(p.x) && Whole(p.y);
        }
        // Points are stored as offsets from the left and top bounds, so the span has to fit as
        // well as the ends. With x from -5000 to 30000 both ends fit, but the span of 35000 does
        // not, and the sub-pixel form is chosen.
        whole = whole && FitsShort(minX) && FitsShort(minY) && maxX - std::floor(minX) <= SHORT_MAX &&
                maxY - std::floor(minY) <= SHORT_MAX && FitsShort(maxX) && FitsShort(maxY);
    } else if (roi.type == ImageJRoi::LINE) {
        minX = std::min(roi.p1.x, roi.p2.x);
        maxX = std::max(roi.p1.x, roi.p2.x);
        minY = std::min(roi.p1.y, roi.p2.y);
        maxY = std::max(roi.p1.y, roi.p2.y);
    } else {
        minX = roi.x;
        minY = roi.y;
        maxX = roi.x + roi.width;
        maxY = roi.y + roi.height;
        whole = Whole(roi.x) && Whole(roi.y) && Whole(roi.width) && Whole(roi.height) && FitsShort(minX) &&
                FitsShort(minY) && FitsShort(maxX) && FitsShort(maxY);
    }
    // Rounding down keeps the offsets of the points from being negative: a smallest x of 10.6
    // gives left 10.
    const int left = ClampShort(std::floor(minX));
    const int top = ClampShort(std::floor(minY));
    // A line needs no sub-pixel flag, since its ends are written as floats in any case.
    const bool subPixel = !whole && roi.type != ImageJRoi::LINE;
    // A point takes two shorts, and two floats more when sub-pixel. Three sub-pixel points take 36
    // bytes, so the second header starts at 100, the name at 164, and with a name of 5 characters
    // the properties at 174.
    const int coordinateBytes = int(n) * (subPixel ? 12 : 4);
    const int hdr2 = HEADER_SIZE + coordinateBytes;
    const int nameAt = hdr2 + HEADER2_SIZE;
    const int propsAt = nameAt + int(roi.name.size()) * 2;
    CWriter w(propsAt + roi.properties.size() * 2);

    w.data.replace(0, 4, "Iout");
    w.Short(VERSION_AT, VERSION);
    w.Byte(TYPE_AT, roi.type);
    w.Short(TOP_AT, top);
    w.Short(LEFT_AT, left);
    // The far edges are rounded up so that the box encloses the shape: 20.3 becomes 21.
    w.Short(BOTTOM_AT, ClampShort(std::ceil(maxY)));
    w.Short(RIGHT_AT, ClampShort(std::ceil(maxX)));
    w.Short(N_COORDINATES_AT, int(n));
    w.Short(SUBTYPE_AT, roi.subtype);
    int options = subPixel ? SUB_PIXEL_RESOLUTION : 0;

    if (roi.type == ImageJRoi::LINE || roi.subtype == ImageJRoi::ELLIPSE || roi.subtype == ImageJRoi::ROTATED_RECT) {
        w.Float(X1_AT, roi.p1.x);
        w.Float(Y1_AT, roi.p1.y);
        w.Float(X2_AT, roi.p2.x);
        w.Float(Y2_AT, roi.p2.y);
        if (roi.type != ImageJRoi::LINE)
            w.Float(FLOAT_PARAM_AT, roi.param);
    } else if (subPixel && (roi.type == ImageJRoi::RECT || roi.type == ImageJRoi::OVAL)) {
        // For a box the second pair of fields holds width and height, not the opposite corner.
        w.Float(X1_AT, roi.x);
        w.Float(Y1_AT, roi.y);
        w.Float(X2_AT, roi.width);
        w.Float(Y2_AT, roi.height);
    }
    if (roi.type == ImageJRoi::RECT && roi.cornerDiameter > 0)
        w.Short(ROUNDED_RECT_ARC_SIZE_AT, roi.cornerDiameter);
    // For points the stroke width field carries the marker size, which is why Decode reads no
    // stroke width from them.
    if (roi.type == ImageJRoi::POINT) {
        w.Byte(POINT_TYPE_AT, POINT_HYBRID);
        w.Short(STROKE_WIDTH_AT, POINT_SIZE_MEDIUM);
        if (roi.showLabels)
            options |= SHOW_LABELS;
    } else if (roi.strokeWidth > 0) {
        // The fraction is lost here (2.5 becomes 2); the second header takes the exact width as a
        // float.
        w.Short(STROKE_WIDTH_AT, int(std::min(roi.strokeWidth, 32767.0)));
    }
    w.Int(STROKE_COLOR_AT, roi.strokeColor);
    w.Short(OPTIONS_AT, options);
    w.Int(HEADER2_OFFSET_AT, uint32_t(hdr2));

    for (qsizetype i = 0; i < n; ++i) {
        const RoiPoint& p = roi.points[size_t(i)];
        const int at = COORDINATES_AT + int(i) * 2;
        // The arrays follow one another: x shorts, y shorts, x floats, y floats. For three
        // sub-pixel points they start at 64, 70, 76 and 88. The shorts are relative to left and
        // top, the floats absolute.
        w.Short(at, std::clamp(int(std::floor(p.x)) - left, 0, SHORT_MAX));
        w.Short(at + int(n) * 2, std::clamp(int(std::floor(p.y)) - top, 0, SHORT_MAX));
        if (subPixel) {
            w.Float(COORDINATES_AT + int(n) * 4 + int(i) * 4, p.x);
            w.Float(COORDINATES_AT + int(n) * 8 + int(i) * 4, p.y);
        }
    }

    if (!roi.name.isEmpty()) {
        w.Int(hdr2 + NAME_OFFSET_AT, uint32_t(nameAt));
        w.Int(hdr2 + NAME_LENGTH_AT, uint32_t(roi.name.size()));
        w.Text(nameAt, roi.name);
    }
    if (roi.type != ImageJRoi::POINT)
        w.Float(hdr2 + FLOAT_STROKE_WIDTH_AT, roi.strokeWidth);
    if (!roi.properties.isEmpty()) {
        w.Int(hdr2 + PROPS_OFFSET_AT, uint32_t(propsAt));
        w.Int(hdr2 + PROPS_LENGTH_AT, uint32_t(roi.properties.size()));
        w.Text(propsAt, roi.properties);
    }
    return w.data;
}

bool CImageJRoi::Decode(const QByteArray& bytes, const QString& fileName, ImageJRoi& roi, QString* error)
{
    // The result is reset first, so nothing of an earlier ROI stays; after a failure it may be
    // partly filled.
    roi = ImageJRoi{};
    const CReader r(bytes);
    if (!LooksLikeRoi(bytes))
        return Fail(error, "not an ImageJ ROI");
    // Once the 64 bytes are there, the fields of the first header can be read without further
    // checks.
    if (!r.Has(0, HEADER_SIZE))
        return Fail(error, "the ROI is cut short (its header is incomplete)");
    const int version = r.Short(VERSION_AT);
    roi.type = r.Byte(TYPE_AT);
    roi.subtype = version >= 218 ? r.Short(SUBTYPE_AT) : 0;
    const int top = r.Short(TOP_AT);
    const int left = r.Short(LEFT_AT);
    const int bottom = r.Short(BOTTOM_AT);
    const int right = r.Short(RIGHT_AT);
    const int options = r.Short(OPTIONS_AT);
    const uint32_t hdr2 = r.Int(HEADER2_OFFSET_AT);
    const bool subPixel = (options & SUB_PIXEL_RESOLUTION) != 0 && version >= 222;

    // The file name is the fallback; a name in the second header replaces it. Only a lower-case
    // ".roi" is cut off.
    roi.name = fileName;
    if (roi.name.endsWith(QLatin1String(".roi")))
        roi.name.chop(4);
    const QString named = Header2Text(r, hdr2, NAME_OFFSET_AT, NAME_LENGTH_AT);
    if (!named.isEmpty())
        roi.name = named;
    if (version >= 224)
        roi.properties = Header2Text(r, hdr2, PROPS_OFFSET_AT, PROPS_LENGTH_AT);
    roi.strokeColor = r.Int(STROKE_COLOR_AT);
    if (version >= 218 && roi.type != ImageJRoi::POINT) {
        roi.strokeWidth = r.Short(STROKE_WIDTH_AT);
        // The float width wins over the whole one when it is present, finite and above 0.
        if (hdr2 > 0 && r.Has(qint64(hdr2) + FLOAT_STROKE_WIDTH_AT, 4)) {
            const double w = r.Float(int(hdr2) + FLOAT_STROKE_WIDTH_AT);
            if (std::isfinite(w) && w > 0)
                roi.strokeWidth = w;
        }
    }
    roi.showLabels = (options & SHOW_LABELS) != 0;

    // Success, although no coordinates are read: the caller sees composite and decides what to do
    // with it.
    if (r.Int(SHAPE_ROI_SIZE_AT) > 0) {
        roi.composite = true;
        return true;
    }
    const bool box = roi.type == ImageJRoi::RECT || roi.type == ImageJRoi::OVAL;
    if (box) {
        roi.x = left;
        roi.y = top;
        roi.width = right - left;
        roi.height = bottom - top;
    }
    if (box && subPixel && version >= 223) {
        roi.x = r.Float(X1_AT);
        roi.y = r.Float(Y1_AT);
        roi.width = r.Float(X2_AT);
        roi.height = r.Float(Y2_AT);
    }
    if (roi.type == ImageJRoi::RECT)
        roi.cornerDiameter = r.Short(ROUNDED_RECT_ARC_SIZE_AT);
    if (roi.type == ImageJRoi::LINE || roi.subtype == ImageJRoi::ELLIPSE || roi.subtype == ImageJRoi::ROTATED_RECT) {
        roi.p1 = {r.Float(X1_AT), r.Float(Y1_AT)};
        roi.p2 = {r.Float(X2_AT), r.Float(Y2_AT)};
        roi.param = r.Float(FLOAT_PARAM_AT);
    }
    if (IsPolygonType(roi.type)) {
        // A point selection with a count of 0 here may carry its count in the 32-bit field; a
        // negative one is taken as none.
        qint64 n = r.UnsignedShort(N_COORDINATES_AT);
        if (n == 0 && roi.type == ImageJRoi::POINT)
            n = int32_t(r.Int(SIZE_AT));
        if (n < 0)
            n = 0;
        // This must come before the resize, so that a false count is refused instead of allocating
        // memory for it.
        if (!r.Has(COORDINATES_AT, n * (subPixel ? 12 : 4)))
            return Fail(error, "the ROI is cut short (its coordinates are incomplete)");
        roi.points.resize(size_t(n));
        for (int i = 0; i < int(n); ++i) {
            RoiPoint& p = roi.points[size_t(i)];
            if (subPixel) {
                p.x = r.Float(COORDINATES_AT + int(n) * 4 + i * 4);
                p.y = r.Float(COORDINATES_AT + int(n) * 8 + i * 4);
            } else {
                // With left 100 and a stored offset of 25, x is 125; a negative offset counts as
                // 0.
                p.x = left + std::max(0, r.Short(COORDINATES_AT + i * 2));
                p.y = top + std::max(0, r.Short(COORDINATES_AT + int(n) * 2 + i * 2));
            }
        }
    }
    // The floats come from the file as raw bits and may be NaN or infinite; the stroke width was
    // tested above.
    const auto finite = [](double v) { return std::isfinite(v); };
    bool ok = finite(roi.x) && finite(roi.y) && finite(roi.width) && finite(roi.height) && finite(roi.p1.x) &&
              finite(roi.p1.y) && finite(roi.p2.x) && finite(roi.p2.y) && finite(roi.param);
    for (const RoiPoint& p : roi.points)
        ok = ok && finite(p.x) && finite(p.y);
    if (!ok)
        return Fail(error, "the ROI holds coordinates that are no numbers");
    return true;
}

// The first line with the key wins. A missing key and an empty value both give an empty text, and
// escapes are not decoded.
QString CImageJRoi::Property(const QString& properties, const QString& key)
{
    for (const QString& raw : properties.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('!')))
            continue;
        // The key ends at the first colon, equals sign or space. For "qlx_type: 3" the rest is ":
        // 3", and dropping one separator leaves "3".
        qsizetype sep = 0;
        while (sep < line.size() && line[sep] != QLatin1Char(':') && line[sep] != QLatin1Char('=') &&
               !line[sep].isSpace())
            ++sep;
        if (line.left(sep) != key)
            continue;
        QString value = line.mid(sep).trimmed();
        if (value.startsWith(QLatin1Char(':')) || value.startsWith(QLatin1Char('=')))
            value = value.mid(1).trimmed();
        return value;
    }
    return {};
}
