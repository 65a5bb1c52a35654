#pragma once
// One ImageJ selection (a ".roi" file) in the binary form of ImageJ's
// RoiEncoder and RoiDecoder: the 64-byte header, the coordinates, and the
// second header with the name, the stroke width and the properties.
// Coordinates are ImageJ's: x to the right, y down, in pixels.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

struct RoiPoint {
    double x = 0.0;
    double y = 0.0;
};

struct ImageJRoi {
    // ImageJ's type and subtype codes as they stand in the file.
    enum Type : int {
        POLYGON = 0,
        RECT = 1,
        OVAL = 2,
        LINE = 3,
        FREELINE = 4,
        POLYLINE = 5,
        NO_ROI = 6,
        FREEHAND = 7,
        TRACED = 8,
        ANGLE = 9,
        POINT = 10,
    };
    enum Subtype : int { NO_SUBTYPE = 0, TEXT = 1, ARROW = 2, ELLIPSE = 3, IMAGE = 4, ROTATED_RECT = 5 };

    int type = RECT;
    int subtype = NO_SUBTYPE;
    // A shape (composite) selection: its outline is not read.
    bool composite = false;
    // Rectangle and oval: the box.
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    int cornerDiameter = 0;  // a rounded rectangle
    // Straight line: its ends. Ellipse: the ends of its major axis, and
    // param the ratio of minor to major axis.
    RoiPoint p1, p2;
    double param = 0.0;
    // Polygons, polylines, angles, freehand and traced outlines, points.
    std::vector<RoiPoint> points;
    double strokeWidth = 0.0;    // 0: ImageJ's default
    uint32_t strokeColor = 0;    // 0xAARRGGBB; 0: ImageJ's default
    bool showLabels = false;     // points are numbered
    QString name;
    // "key: value" lines, as Roi.setProperty keeps them.
    QString properties;
};

class CImageJRoi {
public:
    // The version written: ImageJ 1.52t's, with stroke widths that do not
    // scale with the zoom.
    static constexpr int VERSION = 228;

    // Integer coordinates where they are whole and fit the header's 16-bit
    // fields, sub-pixel ones (ImageJ 1.52 and later) otherwise.
    static QByteArray Encode(const ImageJRoi& roi);
    // False with why (English) when the bytes are no ImageJ ROI or are cut
    // short. fileName (the zip entry or file name) is the name of a ROI
    // whose file carries none.
    static bool Decode(const QByteArray& bytes, const QString& fileName, ImageJRoi& roi, QString* error);
    static bool LooksLikeRoi(const QByteArray& bytes);

    // One property of a "key: value" text, or empty.
    static QString Property(const QString& properties, const QString& key);
};
