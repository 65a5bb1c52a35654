#include "settings/CSystemProperty.h"

#include <algorithm>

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
    CounterColor = other.CounterColor;
    return *this;
}
