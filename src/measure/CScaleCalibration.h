#pragma once
// The active scale as other microscopy programs read it from a TIFF file: X/Y
// resolution in pixels per unit and ImageJ's description block with the unit
// ("micron", "mm", "cm"), which ImageJ and Fiji take as the image's scale.
#include "image/CImageCodec.h"

#include <QString>

class CSystemProperty;

struct CTiffCalibration {
    bool present = false;       // the file carries ImageJ's unit and a resolution
    double unitsPerPixel = 0;   // 1 / resolution
    QString unitText;           // as written in the file ("micron", "nm", ...)
    int unit = -1;              // 0 μm, 1 mm, 2 cm; -1 for a unit no scale has
};

// Tags for a TIFF saved while prop's active scale holds; nothing without a
// scale (or with a factor that is no positive number).
CTiffTags TiffTagsForScale(const CSystemProperty& prop);
// The calibration a TIFF file carries; not present for other files, for
// TIFFs without ImageJ's description and for unreadable ones.
CTiffCalibration ReadTiffCalibration(const QString& path);
// The stored scale of the same unit and factor (to the six decimals the
// settings keep), or -1.
int FindScale(const CSystemProperty& prop, const CTiffCalibration& calibration);
// What the status bar says after opening a file with this calibration: empty
// when it has none or the active scale is the same; the active scale never
// changes.
QString CalibrationNotice(const CSystemProperty& prop, const CTiffCalibration& calibration);
