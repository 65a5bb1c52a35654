#pragma once
// The persistent settings record, kept in "QLXMeasure.ini" beside the program.
#include "settings/CIniFileCtrl.h"

#include <QString>
#include <cstdint>

// Colours are 0x00BBGGRR (red in bits 0 to 7).
using COLORREF_T = uint32_t;
constexpr COLORREF_T MakeRgb(int r, int g, int b)
{
    return static_cast<COLORREF_T>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RgbRed(COLORREF_T c) { return static_cast<int>(c & 0xFF); }
constexpr int RgbGreen(COLORREF_T c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int RgbBlue(COLORREF_T c) { return static_cast<int>((c >> 16) & 0xFF); }

struct ScaleRecord {
    int32_t unit = 0;        // 0 μm, 1 mm, 2 cm
    double factor = 1.0;     // units per image pixel
    QString name;
    int32_t interval = 10;   // one scale-bar division, in units
};

class CSystemProperty : public CIniFileCtrl {
public:
    static constexpr int MAX_SCALES = 30;
    static constexpr int CUSTOM_COLORS = 16;

    CSystemProperty();
    CSystemProperty(const CSystemProperty&) = default;
    CSystemProperty& operator=(const CSystemProperty&) = default;

    virtual void Save(const QString& fileName);
    virtual void Load(const QString& fileName);
    virtual CSystemProperty& CopyFrom(const CSystemProperty& other);

    // Units per pixel of the active scale; 1 without scales or with an active
    // index of 30 or more. Lengths are multiplied by it, areas by it twice.
    double ConversionFactor() const;
    // "pix" without scales, else the active scale's unit ("μm" for an
    // active index of 30 or more).
    QString ScaleUnitName() const;
    // The unit as the scale list shows it: "μm", "mm", and "cm" for any other value.
    static QString UnitText(int unit);

    // A scale from a measured distance (pixels) and its true length. Returns
    // 1 when it was added and made active, 0 when nothing changed.
    int AddScale(double measuredPixels, double length, int unit, const QString& name);
    // Removes a scale in use; the following ones move up.
    bool RemoveScale(int index);
    bool SetActiveScale(int index);
    // Takes over edited values; the factor text is read like strtod (no number
    // gives 0) and an interval of 0 becomes 1.
    bool UpdateScale(int index, const QString& name, const QString& factorText, int unit, int interval);

    int32_t GrabMode = 1;
    QString UnitName[3];
    COLORREF_T MeasureColor = MakeRgb(0, 255, 255);
    COLORREF_T CustomizeColor[CUSTOM_COLORS] = {};
    ScaleRecord scales[MAX_SCALES];
    int32_t ScaleActive = 0;
    int32_t ScaleCnt = 0;
    int32_t MeasureLinewidth = 1;
    int32_t DataAccuracy = 1;
    // The summary lines below the results: 1 shown, 0 not.
    int32_t ResultSummary = 1;
    COLORREF_T CounterColor = MakeRgb(255, 0, 0);

private:
    void SetPathFor(const QString& fileName);
};
