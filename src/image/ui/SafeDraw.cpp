/*
 * Draws lines, polylines and circles whose double coordinates may lie far outside what an int can
 * hold. Shapes wholly within SAFE_COORD go straight to the painter as whole pixels. Otherwise
 * lines are clipped, polylines fall back to single clipped lines, and circles are cut into arcs
 * that pass through Polyline. Shapes with a NaN or infinite coordinate are not drawn, apart from
 * the sound segments of a polyline.
 */
#include "image/ui/SafeDraw.h"

#include <QPoint>
#include <algorithm>
#include <cmath>
#include <vector>

namespace SafeDraw {

bool Within(double v) { return std::isfinite(v) && std::abs(v) <= SAFE_COORD; }

int ToInt(double v)
{
    // Needed before the clamp, which would pass NaN on to the cast.
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(v, -SAFE_COORD, SAFE_COORD));
}

// Cuts the segment to the square in place; on false the ends are left unchanged.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return false;
    // Liang-Barsky against the square [-S, S] x [-S, S].
    const double dx = x1 - x0, dy = y1 - y0;
    // The part of the segment still inside, as fractions of its length.
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + SAFE_COORD, SAFE_COORD - x0, y0 + SAFE_COORD, SAFE_COORD - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: wholly outside if q is negative, else unrestricted by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // Negative p enters across the edge, positive p leaves. From (-2S, 0) to (2S, 0) the left
        // edge gives t0 = 0.25 and the right edge t1 = 0.75, so -S to S remains.
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    const double bx = x0 + t1 * dx, by = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    x1 = bx;
    y1 = by;
    return true;
}

void Line(QPainter& p, QPointF a, QPointF b)
{
    double x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
    if (Within(x0) && Within(y0) && Within(x1) && Within(y1)) {
        p.drawLine(QPoint(ToInt(x0), ToInt(y0)), QPoint(ToInt(x1), ToInt(y1)));
        return;
    }
    if (ClipSegment(x0, y0, x1, y1))
        p.drawLine(QPoint(ToInt(x0), ToInt(y0)), QPoint(ToInt(x1), ToInt(y1)));
}

void Polyline(QPainter& p, const QPointF* points, int n)
{
    if (n < 2)
        return;
    const bool safe = std::all_of(points, points + n, [](QPointF q) { return Within(q.x()) && Within(q.y()); });
    if (safe) {
        std::vector<QPoint> pts(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            pts[static_cast<size_t>(i)] = QPoint(ToInt(points[i].x()), ToInt(points[i].y()));
        p.drawPolyline(pts.data(), n);
        return;
    }
    for (int i = 0; i + 1 < n; ++i)
        Line(p, points[i], points[i + 1]);
}

namespace {
// Angles (radians) where the circle crosses the lines x = +-S and y = +-S.
void Crossings(double c, double r, bool alongX, std::vector<double>& out)
{
    for (double edge : {-SAFE_COORD, SAFE_COORD}) {
        const double d = (edge - c) / r;
        // The circle does not reach this edge, and acos and asin have no result here.
        if (d < -1.0 || d > 1.0)
            continue;
        const double a = alongX ? std::acos(d) : std::asin(d);
        if (alongX) {
            out.push_back(a);
            out.push_back(-a);
        } else {
            out.push_back(a);
            // Sine has the same value at a and pi - a, as cosine has at a and -a.
            out.push_back(M_PI - a);
        }
    }
}
}

void Circle(QPainter& p, QPointF centre, double r)
{
    const double cx = centre.x(), cy = centre.y();
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r) || r < 0)
        return;
    if (Within(cx - r) && Within(cx + r) && Within(cy - r) && Within(cy + r)) {
        const int ri = ToInt(r);
        p.drawEllipse(QPoint(ToInt(cx), ToInt(cy)), ri, ri);
        return;
    }
    // Only the arcs inside the safe square are drawn, as polylines fine
    // enough to stay within a quarter pixel of the true circle.
    std::vector<double> cuts;
    Crossings(cx, r, true, cuts);
    Crossings(cy, r, false, cuts);
    for (double& a : cuts)
        a = std::remainder(a, 2 * M_PI) + M_PI;  // 0...2pi
    // Both ends are added so that the arcs cover the full turn, even without a crossing.
    cuts.push_back(0.0);
    cuts.push_back(2 * M_PI);
    std::sort(cuts.begin(), cuts.end());
    // A chord over angle s strays r * s * s / 8 from its arc, which is 0.25 for s = 2 * sqrt(0.5 /
    // r). The cap of one degree keeps smaller circles round.
    const double step = std::min(2 * std::sqrt(0.5 / std::max(r, 1.0)), M_PI / 180);
    auto at = [&](double a) { return QPointF(cx + r * std::cos(a - M_PI), cy + r * std::sin(a - M_PI)); };
    std::vector<QPointF> arc;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a0 = cuts[i], a1 = cuts[i + 1];
        if (a1 - a0 <= 0)
            continue;
        // No edge is crossed between neighbouring cuts, so the midpoint decides for the whole arc.
        const QPointF mid = at((a0 + a1) / 2);
        if (!Within(mid.x()) || !Within(mid.y()))
            continue;
        const int n = static_cast<int>(std::ceil((a1 - a0) / step));
        arc.clear();
        for (int k = 0; k <= n; ++k)
            arc.push_back(at(a0 + (a1 - a0) * k / n));
        Polyline(p, arc.data(), static_cast<int>(arc.size()));
    }
}
}
