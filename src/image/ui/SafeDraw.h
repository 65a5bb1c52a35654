#pragma once
// Drawing of picture coordinates that may lie arbitrarily far outside the
// picture (items from a data file, scale steps of extreme factors). Anything
// within SAFE_COORD of the origin is drawn exactly as given; beyond it the
// shapes are clipped in floating point first, so no integer overflows and
// the painter never sees a coordinate it cannot hold.
#include <QPainter>
#include <QPointF>

namespace SafeDraw {
constexpr double SAFE_COORD = 4194304.0;  // 2^22 picture pixels

bool Within(double v);
// Saturating conversion for coordinates already known to be safe.
int ToInt(double v);
// Clips the segment to the safe square; false when nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1);
void Line(QPainter& p, QPointF a, QPointF b);
// Open polyline (closed when its last point equals its first).
void Polyline(QPainter& p, const QPointF* points, int n);
// Circle of radius r (both already truncated to whole picture pixels).
void Circle(QPainter& p, QPointF centre, double r);
}
