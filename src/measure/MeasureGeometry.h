#pragma once
// Turns the points a tool collected into an item's stored points, values (in
// pixels) and bounds. Used when committing, after every edit drag and for the
// live read-outs of the tools.
#include "measure/MeasureItem.h"

#include <cstdint>

// The program's own approximation of pi; its values must reproduce those
// saved by earlier versions to the last digit.
constexpr double PI_APPROX = 3.1415926;
constexpr double RAD_TO_DEG = 57.295780490442965;    // 180 / PI_APPROX
constexpr double DEG_TO_RAD = 0.017453292222222222;  // PI_APPROX / 180

// Starting values of the clamped extents (angle, interval, ellipse, polygon).
constexpr int32_t EXTENT_MIN_START = 1000000;
constexpr int32_t EXTENT_MAX_START = 0;

// Truncation towards zero, saturated into the int32 range (NaN gives 0).
int32_t TruncateToInt(double v);
// (a + b) / 2 with the fraction dropped towards zero, without overflow.
int32_t HalfSum(int32_t a, int32_t b);

// Foot of the perpendicular from p onto the infinite line l1-l2 and the
// distance to that line. False (outputs untouched) when l1 == l2.
bool ProjectPointOnLine(MeasurePoint l1, MeasurePoint l2, MeasurePoint p, MeasurePoint& foot, double& distance);

// Circle through three points; false when they lie on one line or two coincide.
bool CircleThrough3Points(MeasurePoint p1, MeasurePoint p2, MeasurePoint p3, MeasurePoint& center, double& radius);

// Each routine sets the item's type, its geometry, values and bounds, and
// nothing else (colour, width and label stay). Routines that can fail return
// false and leave the item untouched.
void ComputeLine(MeasureItem& item, MeasurePoint p1, MeasurePoint p2);
void ComputeAngle(MeasureItem& item, MeasurePoint end1, MeasurePoint vertex, MeasurePoint end2);
void ComputeInterval(MeasureItem& item, MeasurePoint p0, MeasurePoint p1, MeasurePoint p2);
void ComputeRect(MeasureItem& item, MeasurePoint c1, MeasurePoint c2);
// A rim equal to the centre keeps the radius already in the item: edits that
// move the centre or the label pass the centre as rim.
void ComputeCircleCenter(MeasureItem& item, MeasurePoint center, MeasurePoint rim);
// A new circle about a centre: fails when the rim is on the centre, where the
// radius would be whatever the item held before.
bool ComputeCircleAroundCenter(MeasureItem& item, MeasurePoint center, MeasurePoint rim);
void ComputeCircle2Pt(MeasureItem& item, MeasurePoint p, MeasurePoint q);
bool ComputeCircle3Pt(MeasureItem& item, MeasurePoint p1, MeasurePoint p2, MeasurePoint p3);
// Fails when the first axis has no length (p0 == p1).
bool ComputeEllipse(MeasureItem& item, MeasurePoint p0, MeasurePoint p1, MeasurePoint p2);
// Fails below 3 vertices; at most MAX_POLYGON_VERTICES are used.
bool ComputePolygon(MeasureItem& item, const MeasurePoint* points, int n);
void ComputePerpendicular(MeasureItem& item, MeasurePoint a, MeasurePoint b, MeasurePoint c);

// Circle values from a centre and radius (circumference, area, bounds).
void SetCircleValues(MeasureItem& item, MeasurePoint center, double radius);
// An ellipse from its centre, semi-axes and direction of a (radians): the
// type, the values and the bounds.
void SetEllipseValues(MeasureItem& item, MeasurePoint center, double a, double b, double angle);
