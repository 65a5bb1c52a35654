#include "settings/CSystemProperty.h"

#include "platform/FormatC.h"

#include <algorithm>
#include <cmath>

CSystemProperty::CSystemProperty()
{
    UnitName[0] = QString::fromUtf8("\xCE\xBCm");  // Greek small mu, m
    UnitName[1] = QStringLiteral("mm");
    UnitName[2] = QStringLiteral("cm");
}

void CSystemProperty::SetPathFor(const QString& fileName)
{
    // The folder already ends with its separator, as on the original platform
    // where "%s\%s" then doubled it harmlessly.
    path = folder + fileName;
}

static QString Key(const char* base, int n) { return QString::asprintf("%s%d", base, n); }

void CSystemProperty::Save(const QString& fileName)
{
    SetPathFor(fileName);
    BeginBatch();
    WriteULong(QStringLiteral("MeasureColor"), MeasureColor);
    for (int n = 0; n < CUSTOM_COLORS; ++n)
        WriteULong(Key("CustomizeColor", n), CustomizeColor[n]);
    WriteULong(QStringLiteral("ScaleCnt"), static_cast<uint32_t>(ScaleCnt));
    WriteInt(QStringLiteral("MeasureLinewidth"), MeasureLinewidth);
    for (int n = 0; n < ScaleCnt && n < MAX_SCALES; ++n) {
        WriteInt(Key("ScaleUnit", n), scales[n].unit);
        WriteDouble(Key("ScaleMag", n), scales[n].factor);
        WriteString(Key("ScaleName", n), scales[n].name);
        WriteInt(Key("ScaleInterval", n), scales[n].interval);
    }
    WriteInt(QStringLiteral("ScaleActive"), ScaleActive);
    WriteInt(QStringLiteral("DataAccuracy"), DataAccuracy);
    WriteULong(QStringLiteral("CounterColor"), CounterColor);
    WriteInt(QStringLiteral("ResultSummary"), ResultSummary);
    EndBatch();  // a read-only folder or a full disk is ignored, as the profile calls did
}

void CSystemProperty::Load(const QString& fileName)
{
    SetPathFor(fileName);
    // Read the file once; every key below is looked up in memory.
    BeginBatch();
    GrabMode = ReadInt(QStringLiteral("GrabMode"), GrabMode);
    MeasureColor = static_cast<COLORREF_T>(ReadULong(QStringLiteral("MeasureColor"), MakeRgb(0, 255, 255)));
    for (int n = 0; n < CUSTOM_COLORS; ++n)
        CustomizeColor[n] = static_cast<COLORREF_T>(ReadULong(Key("CustomizeColor", n), 0));
    ScaleCnt = ReadInt(QStringLiteral("ScaleCnt"), ScaleCnt);
    // A count outside 0..30 from a hand-edited file is clamped so that no code
    // reads past the table.
    ScaleCnt = std::clamp(ScaleCnt, 0, static_cast<int32_t>(MAX_SCALES));
    MeasureLinewidth = ReadInt(QStringLiteral("MeasureLinewidth"), MeasureLinewidth);
    for (int n = 0; n < ScaleCnt && n < MAX_SCALES; ++n) {
        ScaleRecord& s = scales[n];
        s.unit = ReadInt(Key("ScaleUnit", n), s.unit);
        s.factor = ReadDouble(Key("ScaleMag", n), s.factor);
        s.name = ReadString(Key("ScaleName", n), s.name);
        s.interval = ReadInt(Key("ScaleInterval", n), s.interval);
    }
    ScaleActive = ReadInt(QStringLiteral("ScaleActive"), ScaleActive);
    if (ScaleActive < 0 || ScaleActive >= MAX_SCALES || scales[ScaleActive].name.isEmpty())
        ScaleActive = 0;
    DataAccuracy = ReadInt(QStringLiteral("DataAccuracy"), DataAccuracy);
    if (DataAccuracy < 0 || DataAccuracy > 4)
        DataAccuracy = 1;
    ResultSummary = ReadInt(QStringLiteral("ResultSummary"), ResultSummary) != 0 ? 1 : 0;
    CounterColor = static_cast<COLORREF_T>(ReadULong(QStringLiteral("CounterColor"), MakeRgb(255, 0, 0)));
    // Nothing was written; drop the in-memory copy without touching the file.
    DiscardBatch();
}

CSystemProperty& CSystemProperty::CopyFrom(const CSystemProperty& other)
{
    GrabMode = other.GrabMode;
    MeasureColor = other.MeasureColor;
    std::copy(std::begin(other.CustomizeColor), std::end(other.CustomizeColor), std::begin(CustomizeColor));
    std::copy(std::begin(other.scales), std::end(other.scales), std::begin(scales));
    ScaleCnt = other.ScaleCnt;
    ScaleActive = other.ScaleActive;
    MeasureLinewidth = other.MeasureLinewidth;
    DataAccuracy = other.DataAccuracy;
    ResultSummary = other.ResultSummary;
    CounterColor = other.CounterColor;
    return *this;
}

double CSystemProperty::ConversionFactor() const
{
    if (ScaleCnt >= 1 && ScaleActive >= 0 && ScaleActive < MAX_SCALES)
        return scales[ScaleActive].factor;
    return 1.0;
}

QString CSystemProperty::UnitText(int unit)
{
    switch (unit) {
    case 0: return QString::fromUtf8("\xCE\xBCm");
    case 1: return QStringLiteral("mm");
    default: return QStringLiteral("cm");
    }
}

QString CSystemProperty::ScaleUnitName() const
{
    if (ScaleCnt < 1)
        return QStringLiteral("pix");
    if (ScaleActive < 0 || ScaleActive >= MAX_SCALES)
        return UnitName[0];
    const int unit = scales[ScaleActive].unit;
    // A unit outside the three names (hand-edited settings) reads as cm, as in the list.
    return UnitName[unit >= 0 && unit <= 2 ? unit : 2];
}

int CSystemProperty::AddScale(double measuredPixels, double length, int unit, const QString& name)
{
    // Comparisons written so that NaN adds nothing; an infinite length would
    // turn every value into infinity.
    if (!(measuredPixels > 0) || !(length > 0) || !std::isfinite(length) || !std::isfinite(measuredPixels))
        return 0;
    if (ScaleCnt >= MAX_SCALES - 1 && name.isEmpty())
        return 0;
    // A full table has no room; nothing is written past its 30 records.
    if (ScaleCnt < 0 || ScaleCnt >= MAX_SCALES)
        return 0;
    double factor = length / measuredPixels;
    if (factor == 0.0)
        factor = 1.0;
    ScaleRecord& s = scales[ScaleCnt];
    s.unit = unit;
    s.factor = factor;
    s.name = name;
    s.interval = 10;
    ScaleActive = ScaleCnt;
    ++ScaleCnt;
    return 1;
}

bool CSystemProperty::RemoveScale(int index)
{
    if (index < 0 || index >= ScaleCnt || index >= MAX_SCALES)
        return false;
    std::copy(scales + index + 1, scales + std::min<int>(ScaleCnt, MAX_SCALES), scales + index);
    --ScaleCnt;
    // Otherwise the index stays as a number: removing a scale before the
    // active one makes the next one active.
    if (ScaleActive >= ScaleCnt)
        ScaleActive = 0;
    return true;
}

bool CSystemProperty::SetActiveScale(int index)
{
    if (index < 0 || index >= ScaleCnt || index >= MAX_SCALES)
        return false;
    ScaleActive = index;
    return true;
}

bool CSystemProperty::UpdateScale(int index, const QString& name, const QString& factorText, int unit, int interval)
{
    if (index < 0 || index >= ScaleCnt || index >= MAX_SCALES)
        return false;
    const QByteArray text = factorText.toUtf8();
    double factor = ParseDoubleC(text.constData());
    // "inf" and "nan" are numbers to strtod but would spoil every value.
    if (!std::isfinite(factor))
        factor = 0.0;
    ScaleRecord& s = scales[index];
    s.name = name;
    s.factor = factor;
    s.unit = unit;
    s.interval = interval == 0 ? 1 : interval;
    return true;
}
