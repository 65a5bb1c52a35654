#include "measure/CScaleCalibration.h"

#include "image/CTiffCodec.h"
#include "settings/CSystemProperty.h"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <memory>
#include <tiffio.h>

namespace {
// ImageJ's unit names in the description; μm is written "micron" (ASCII).
const char* const IMAGEJ_UNITS[3] = {"micron", "mm", "cm"};

int ActiveUnit(const CSystemProperty& prop)
{
    if (prop.ScaleActive < 0 || prop.ScaleActive >= CSystemProperty::MAX_SCALES)
        return 0;
    const int unit = prop.scales[prop.ScaleActive].unit;
    return unit >= 0 && unit <= 2 ? unit : 2;  // as the unit name reads it
}

int UnitFromImageJ(const QString& text)
{
    // ImageJ's own spellings, the micro sign (U+00B5) and the Greek mu
    // (U+03BC), and the micro sign as the escape some writers keep in ASCII.
    static const char* const micron[] = {"micron", "microns", "um", "\xC2\xB5m", "\xCE\xBCm", "\\u00B5m",
                                         "\\u00b5m", "\\u03BCm", "\\u03bcm"};
    for (const char* m : micron)
        if (text == QString::fromUtf8(m))
            return 0;
    if (text == QLatin1String("mm"))
        return 1;
    if (text == QLatin1String("cm"))
        return 2;
    return -1;
}

int IgnoreTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }
}

CTiffTags TiffTagsForScale(const CSystemProperty& prop)
{
    CTiffTags tags;
    if (prop.ScaleCnt < 1)
        return tags;
    const double f = prop.ConversionFactor();
    if (!(f > 0) || !std::isfinite(f) || !std::isfinite(1.0 / f))
        return tags;
    const int unit = ActiveUnit(prop);
    tags.hasResolution = true;
    tags.xResolution = tags.yResolution = 1.0 / f;
    // Centimetre where TIFF has that unit, else none: ImageJ takes the unit
    // from its description then.
    tags.resolutionUnit = unit == 2 ? RESUNIT_CENTIMETER : RESUNIT_NONE;
    tags.description = std::string("ImageJ=1.11a\nunit=") + IMAGEJ_UNITS[unit] + "\n";
    return tags;
}

CTiffCalibration ReadTiffCalibration(const QString& path)
{
    CTiffCalibration out;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options)
        return out;
    // Damaged files are the image reader's to report; here they carry nothing.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreTiffMessage, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTiffMessage, nullptr);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpenExt(QFile::encodeName(path).constData(), "r", options.get()),
                                               TIFFClose);
    if (!tif)
        return out;
    char* description = nullptr;
    float xres = 0;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, &description) != 1 || !description ||
        TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) != 1 || !(xres > 0))
        return out;
    // The fraction as stored, not libtiff's float of it: 20/13 pixels a unit
    // is 0.65 units a pixel exactly.
    uint32_t num = 0, den = 0;
    const double unitsPerPixel = CTiffCodec::FirstRational(path, TIFFTAG_XRESOLUTION, num, den) && num > 0 && den > 0
                                     ? static_cast<double>(den) / num
                                     : 1.0 / static_cast<double>(xres);
    const QString text = QString::fromUtf8(description);
    if (!text.startsWith(QLatin1String("ImageJ=")))
        return out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("unit="))) {
            out.unitText = line.mid(5).trimmed();
            break;
        }
    }
    if (out.unitText.isEmpty())
        return out;
    out.present = true;
    out.unitsPerPixel = unitsPerPixel;
    out.unit = UnitFromImageJ(out.unitText);
    return out;
}

int FindScale(const CSystemProperty& prop, const CTiffCalibration& c)
{
    if (!c.present || c.unit < 0)
        return -1;
    for (int i = 0; i < prop.ScaleCnt && i < CSystemProperty::MAX_SCALES; ++i) {
        const ScaleRecord& s = prop.scales[i];
        const int unit = s.unit >= 0 && s.unit <= 2 ? s.unit : 2;
        // Other writers store the resolution to about seven digits, the
        // settings keep six decimals.
        const double tolerance = 1e-6 * std::max(std::fabs(s.factor), c.unitsPerPixel) + 5e-7;
        if (unit == c.unit && std::fabs(s.factor - c.unitsPerPixel) <= tolerance)
            return i;
    }
    return -1;
}

QString CalibrationNotice(const CSystemProperty& prop, const CTiffCalibration& c)
{
    if (!c.present)
        return QString();
    const int index = FindScale(prop, c);
    if (index >= 0 && prop.ScaleCnt >= 1 && index == prop.ScaleActive)
        return QString();
    const QString unit = c.unit >= 0 ? prop.UnitName[c.unit] : c.unitText;
    const QString value = QLocale::c().toString(c.unitsPerPixel, 'g', 7);
    if (index >= 0)
        return QString::fromUtf8("この画像の校正 (%1 %2/画素) はスケール「%3」と同じです。有効なスケールは変わりません。")
            .arg(value, unit, prop.scales[index].name);
    return QString::fromUtf8("この画像の校正 (%1 %2/画素) に一致するスケールがありません。有効なスケールは変わりません。")
        .arg(value, unit);
}
