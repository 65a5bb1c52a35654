#pragma once
// One measured object: its type, picking bounds, label place, style, and the
// points and values (pixels, square pixels, degrees or radians) of its type.
#include <cstdint>

using MEASURE_COLOR = uint32_t;  // 0x00BBGGRR

constexpr int MAX_MEASURE_ITEMS = 100;
constexpr int MAX_POLYGON_VERTICES = 30;
// Pen widths the display settings offer; wider ones (from a data file) draw as the widest.
constexpr int MIN_LINE_WIDTH = 1;
constexpr int MAX_LINE_WIDTH = 255;

// Type codes; the numbers are those of the measurement data file.
enum MeasureType : int32_t {
    MT_LINE = 1,
    MT_ANGLE = 2,
    MT_INTERVAL = 3,
    MT_RECT = 4,
    MT_CIRCLE = 5,
    MT_CIRCLE_ALT = 6,  // made by no tool; read from files, handled as a circle
    MT_ELLIPSE = 8,
    MT_POLYGON = 9,
    MT_PERPENDICULAR = 10,
};

struct MeasurePoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const MeasurePoint&, const MeasurePoint&) = default;
};

struct MeasureRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    friend bool operator==(const MeasureRect&, const MeasureRect&) = default;

    bool IsNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Right and bottom edges are outside, as for every rectangle of the program.
    bool Contains(MeasurePoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void Offset(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
};

// The data of every type sit side by side rather than overlapping, so a file
// that changes an item's type between lines can never make one type's
// integers be read as another type's floating-point values.
struct MeasureItem {
    int32_t type = 0;
    MeasureRect bounds;
    MeasureRect labelRect;  // all zero: not placed yet
    MEASURE_COLOR color = 0;
    int32_t lineWidth = 1;

    // MT_LINE
    MeasurePoint p1;
    MeasurePoint p2;
    double length = 0.0;

    // MT_ANGLE: first arm end, vertex, vertex, second arm end.
    // MT_INTERVAL: first line start, second line start, first line end, second line end.
    // MT_PERPENDICULAR: base A, base B, measured point C, foot F.
    MeasurePoint pts[4];
    double value = 0.0;

    // MT_RECT (as clicked, not normalised)
    MeasurePoint corner1;
    MeasurePoint corner2;

    // MT_CIRCLE, MT_CIRCLE_ALT, MT_ELLIPSE
    MeasurePoint center;
    double radius = 0.0;
    double circumference = 0.0;

    // MT_ELLIPSE: semi-axis a along angle (radians), b across it.
    double a = 0.0;
    double b = 0.0;
    double angle = 0.0;

    // MT_POLYGON
    int32_t vertexCount = 0;
    MeasurePoint vertices[MAX_POLYGON_VERTICES];

    // MT_RECT, MT_ELLIPSE, MT_POLYGON (perimeter); those and circles (area).
    double perimeter = 0.0;
    double area = 0.0;

    friend bool operator==(const MeasureItem&, const MeasureItem&) = default;
};

// The name shown in the results pane and the exports; empty for codes no
// tool makes.
const char* MeasureTypeName(int type);
