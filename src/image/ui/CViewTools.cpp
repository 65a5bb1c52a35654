/*
 * Adds the profile, distance, cross-line and scale-bar tools to an image view. InstallViewTools
 * creates the state objects and shares them between the command handlers, the overlays and, for
 * the two mouse tools, the view's mode list. A command or mouse press changes that state and,
 * where the picture changes, asks for a repaint; the overlay functions then read the state and
 * draw. Points are held in image pixels and multiplied by the zoom only when drawn. Painting also
 * has side effects: it updates the status read-outs and stores the measured distance in
 * CDistanceMode.
 */
#include "image/ui/CViewTools.h"

#include "settings/CSystemProperty.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"
#include "image/CDisplayPipeline.h"
#include "image/ui/CImageView.h"
#include "image/ui/CViewMouseMode.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureValues.h"
#include "image/ui/SafeDraw.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <vector>
#include <memory>

namespace {
// Cuts towards zero, so 319.9 gives 319. The value must fit an int, since the cast is undefined
// beyond that range; DrawScaleBar therefore keeps its far ends as doubles.
int Trunc(double v) { return static_cast<int>(v); }

// The upper limits are exclusive: in a 640 pixel wide image x = 639 passes and 640 does not.
// DrawProfile relies on this when it uses the cursor as a row and column index.
bool CursorInImage(const CImageView& view, const CViewTransform& t)
{
    const QPoint c = view.cursorPoint;
    return c.x() >= 0 && c.y() >= 0 && c.x() < t.imageWidth && c.y() < t.imageHeight;
}

// The centre cross lines and the scale bar, each on or off.
struct ViewGuides {
    bool crossLines = false;
    bool scaleBar = false;
};

// Draws two curves pinned to the top and left of the visible area by the scroll offset, so they
// stay in view while the picture scrolls. They read the picture afresh on each paint, also in the
// FROZEN state.
void DrawProfile(const CProfileMode& profile, const CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (profile.state == CProfileMode::OFF || !CursorInImage(view, t))
        return;
    const int w = t.imageWidth, h = t.imageHeight;
    const double zoom = t.zoom;
    const int vx = t.scroll.x(), vy = t.scroll.y();
    const int px = view.cursorPoint.x(), py = view.cursorPoint.y();
    QPen dotted(QColor(128, 0, 0), 1, Qt::DotLine);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(dotted);
    // The dotted lines mark grey value 0 of each curve, 128 pixels in from the edge.
    p.drawLine(0, vy + 128, Trunc(w * zoom), vy + 128);
    p.drawLine(vx + 128, 0, vx + 128, Trunc(h * zoom));
    p.setPen(QPen(QColor(255, 0, 0), 1));
    p.drawLine(Trunc(px * zoom), 0, Trunc(px * zoom), Trunc(h * zoom));
    p.drawLine(0, Trunc(py * zoom), Trunc(w * zoom), Trunc(py * zoom));
    view.ShowCursorReadouts(view.cursorPoint);
    // The values along the cursor's row and column, as the picture shows them.
    std::vector<uchar> across(static_cast<size_t>(w)), down(static_cast<size_t>(h));
    bool read = false;
    // The callback only copies pixel values into the two buffers; the drawing follows after it has
    // returned. If the callback leaves early, read stays false and no curve is drawn.
    view.WithPicture([&](const CImageMem& picture) {
        // A picture of another size has replaced the one painted: the next paint draws its profile.
        if (picture.width != w || picture.height != h || !picture.image)
            return;
        CShownPixels shown(picture, view.colorMode, view.threshold);
        // Row delivers Channels() bytes for each pixel, so the buffer is sized for that and the
        // loop below steps by it, keeping the first channel.
        std::vector<uchar> pixels(static_cast<size_t>(w) * shown.Channels());
        shown.Row(py, 0, w, pixels.data());
        for (int x = 0; x < w; ++x)
            across[static_cast<size_t>(x)] = pixels[static_cast<size_t>(x) * shown.Channels()];
        for (int y = 0; y < h; ++y)
            down[static_cast<size_t>(y)] = static_cast<uchar>(shown.Value(px, y));
        read = true;
    });
    if (!read)
        return;
    QPolygon row;
    row.reserve(w);
    // Halving fits 256 grey values into 128 pixels, with bright values at the top: 0 lands at 128,
    // 200 at (256 - 200) >> 1 = 28, and 255 at 0.
    for (int x = 0; x < w; ++x)
        row << QPoint(x == 0 ? 0 : Trunc(x * zoom), vy + ((256 - across[static_cast<size_t>(x)]) >> 1));
    p.drawPolyline(row);
    QPolygon column;
    column.reserve(h);
    // The same scale turned sideways: brighter pixels lie further left.
    for (int y = 0; y < h; ++y)
        column << QPoint(vx + ((256 - down[static_cast<size_t>(y)]) >> 1), y == 0 ? 0 : Trunc(y * zoom));
    p.drawPolyline(column);
}

// Tick length class of tick k: 9 at multiples of 10, 6 at other multiples of 5, else 3.
int TickLength(int64_t k) { return k % 10 == 0 ? 9 : k % 5 == 0 ? 6 : 3; }

// The longest tick among ticks kmin...kmax (doubles: the counts can exceed
// any integer when the step is far below a pixel).
int LongestTick(double kmin, double kmax)
{
    // A span of m consecutive whole numbers must hold a multiple of m; for a shorter one the
    // largest multiple not above kmax is compared with kmin. For 12...19 the multiple of 10 would
    // be 10, which is too low, but the span is long enough for a multiple of 5, so the result is
    // 6.
    auto hasMultiple = [&](double m) { return kmax - kmin >= m - 1 || std::floor(kmax / m) * m >= kmin; };
    return hasMultiple(10) ? 9 : hasMultiple(5) ? 6 : 3;
}

// Ticks at truncate(c +- k x step) for k = 1, 2, ...: to the low side while
// the position is above 0, to the high side while it is below end. Only the
// positions within [lo, hi] (the visible part) are visited, so neither a huge
// step nor one far below a pixel makes the loop long or overflows it; ticks
// denser than a pixel are drawn once per pixel with the longest among them.
template <typename Draw>
void Ticks(double c, double step, double end, int lo, int hi, Draw draw)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative steps.
    if (!(step > 0) || !std::isfinite(step) || lo > hi)
        return;
    for (int dir : {-1, 1}) {
        // The part of the visible range this side covers.
        const double from = dir < 0 ? std::max(lo, 1) : std::max<double>(lo, c);
        // ceil(end) - 1 is the last whole position below end: 639 for 640, and 100 for 100.5. The
        // low side stops at 1 because a tick must lie above 0.
        const double to = dir < 0 ? std::min<double>(hi, c) : std::min<double>(hi, std::ceil(end) - 1);
        if (from > to)
            continue;
        if (step < 1.0) {
            for (int x = static_cast<int>(from); x <= static_cast<int>(to); ++x) {
                if (dir < 0 ? !(x > 0) : !(x < end))
                    continue;
                // Inverts the truncation to find which k land on pixel x. With c = 100, step =
                // 0.25 and x = 102 on the high side, kmin is 8 and kmax is 11; tick 10 is among
                // them, so the pixel gets length 9.
                double kmin, kmax;
                if (dir > 0) {
                    kmin = std::ceil((x - c) / step);
                    kmax = std::ceil((x + 1 - c) / step) - 1;
                } else {
                    kmin = std::floor((c - x - 1) / step) + 1;
                    kmax = std::floor((c - x) / step);
                }
                // k = 0 is the centre itself and has no tick. On the low side the pixel at c has
                // kmax = 0, so raising kmin to 1 leaves it empty.
                kmin = std::max(kmin, 1.0);
                if (kmin <= kmax)
                    draw(x, LongestTick(kmin, kmax));
            }
            continue;
        }
        const double near = dir > 0 ? from - c : c - to;  // distance of the visible range from c
        const double far = dir > 0 ? to - c : c - from;
        // The range is widened by a tick or two to absorb rounding, and the test in the loop drops
        // the surplus. With c = 320, step = 50 and 400...500 visible, the high side tries k =
        // 1...5 and draws only 420 and 470. As step is at least 1 here, the quotients stay no
        // larger than the pixel distances.
        const int64_t kFirst = std::max<int64_t>(1, static_cast<int64_t>(near / step) - 1);
        const int64_t kLast = static_cast<int64_t>(far / step) + 2;
        for (int64_t k = kFirst; k <= kLast; ++k) {
            const double x = std::trunc(c + dir * static_cast<double>(k) * step);
            if ((dir < 0 ? !(x > 0) : !(x < end)) || x < lo || x > hi)
                continue;
            draw(static_cast<int>(x), TickLength(k));
        }
    }
}

// The ticks are spaced by ScaleStep, so they follow the active scale, while the lines themselves
// depend only on image size and zoom. They are therefore drawn before the step is checked.
void DrawCrossLines(const ViewGuides& guides, const CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (!guides.crossLines || t.imageWidth <= 0 || t.imageHeight <= 0)
        return;
    const CSystemProperty* sp = view.Settings();
    const double zoom = t.zoom;
    const int w = t.imageWidth, h = t.imageHeight;
    // The halving is done in whole image pixels before zooming: a width of 641 at zoom 2 puts the
    // line at 640, not 641.
    const int cx = Trunc((w / 2) * zoom), cy = Trunc((h / 2) * zoom);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.drawLine(cx, 0, cx, Trunc(h * zoom));
    p.drawLine(0, cy, Trunc(w * zoom), cy);
    const double d = sp ? ScaleStep(*sp) : 10.0;
    if (!(d > 0) || !std::isfinite(d))
        return;  // a zero factor gives no usable step
    // Without a valid visible rectangle the whole picture counts as visible, so that Ticks still
    // has a range to walk.
    const QRect vis = t.visible.isValid() ? t.visible : QRect(0, 0, t.pictureWidth, t.pictureHeight);
    auto half = [&](int len) { return Trunc(len * zoom); };
    Ticks(cx, d * zoom, w * zoom, vis.left(), vis.right(),
          [&](int x, int len) { p.drawLine(x, cy - half(len), x, cy + half(len)); });
    Ticks(cy, d * zoom, h * zoom, vis.top(), vis.bottom(),
          [&](int y, int len) { p.drawLine(cx - half(len), y, cx + half(len), y); });
}

// Draws an L-shaped ruler of ten divisions along each arm. Its margins and ticks grow with the
// zoom, so it keeps its size relative to the picture.
void DrawScaleBar(const ViewGuides& guides, const CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (!guides.scaleBar)
        return;
    const CSystemProperty* sp = view.Settings();
    const double zoom = t.zoom;
    const int interval = sp ? ScaleInterval(*sp) : 10;
    const double s = sp ? ScaleStep(*sp) : 10.0;
    if (!std::isfinite(s))
        return;
    const int sx = t.scroll.x();
    // Anchored to the bottom-left of the visible part of the picture. An
    // extreme factor makes the bar reach far beyond any picture: its ends
    // stay in floating point and are clipped when drawn.
    const double y0 = (t.visible.bottom() + 1) - Trunc(50 * zoom);
    const double x0 = sx + Trunc(30 * zoom);
    // Only eleven ticks exist, so the two ends get the long mark and the middle the medium one;
    // the lengths are doubled when drawn.
    auto len = [](int k) { return k == 0 || k == 10 ? 9 : k == 5 ? 6 : 3; };
    p.setPen(QPen(QColor(255, 0, 255), 2));
    for (int k = 0; k <= 10; ++k) {
        const double x = std::trunc((k * s + 30) * zoom + sx);
        SafeDraw::Line(p, {x, y0 - Trunc(2 * len(k) * zoom)}, {x, y0});
        const double y = std::trunc(y0 - k * s * zoom);
        SafeDraw::Line(p, {x0, y}, {x0 + Trunc(2 * len(k) * zoom), y});
    }
    const double span = std::trunc(10 * s * zoom);
    SafeDraw::Line(p, {x0, y0}, {std::trunc((10 * s + 30) * zoom) + sx, y0});
    SafeDraw::Line(p, {x0, y0}, {x0, y0 - span});
    const QString unit = sp ? sp->ScaleUnitName() : QStringLiteral("pix");
    p.setFont(view.labelFont);
    p.setBackgroundMode(Qt::TransparentMode);
    // The label gives the length of the whole bar, ten intervals: an interval of 10 without
    // settings reads "100 pix". The product is formed in 64 bits so that a large interval cannot
    // overflow.
    const QString text = QString::number(int64_t(interval) * 10) + QLatin1Char(' ') + unit;
    const QFontMetrics fm(view.labelFont);
    const double tx = x0 + std::trunc(span / 4);
    if (SafeDraw::Within(tx))
        p.drawText(QPoint(SafeDraw::ToInt(tx), SafeDraw::ToInt(y0) + 5 + fm.ascent()), text);
}

// State 1 draws only the cross at the cursor; states 2 and 3 add the base point, the connecting
// line and the texts. The distance parameter is not const because the result is stored in
// distancePixels.
void DrawDistance(CDistanceMode& distance, const CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (distance.state == 0 || !CursorInImage(view, t))
        return;
    const double zoom = t.zoom;
    const int w = t.imageWidth, h = t.imageHeight;
    const int pw = Trunc(zoom * w), ph = Trunc(zoom * h);
    p.setClipRect(0, 0, pw, ph);
    const QColor lightCyan(128, 255, 255);
    p.setPen(QPen(distance.state == 3 ? lightCyan : QColor(0, 255, 255), 1));
    // Once both points are fixed the cross stays on the second point; before that the cursor
    // stands in for it.
    const QPoint c = distance.state == 3 ? distance.secondPoint : view.cursorPoint;
    const QPoint cp(Trunc(c.x() * zoom), Trunc(c.y() * zoom));
    p.drawLine(cp.x(), 0, cp.x(), ph);
    p.drawLine(0, cp.y(), pw, cp.y());
    view.ShowCursorReadouts(c);
    if (distance.state < 2)
        return;
    const QPoint b = distance.firstPoint;
    const QPoint bp(Trunc(b.x() * zoom), Trunc(b.y() * zoom));
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QPen(lightCyan, 1, Qt::DotLine));
    p.drawLine(bp.x(), 0, bp.x(), ph);
    p.drawLine(0, bp.y(), pw, bp.y());
    const int dx = c.x() - b.x();
    const int dy = b.y() - c.y();  // y counted upwards
    // Widening to double before multiplying keeps the squares from overflowing an int. From (100,
    // 200) to (130, 160) dx is 30 and dy is 40, giving 50 pixels.
    distance.distancePixels = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    p.setPen(QPen(lightCyan, 1));
    p.drawLine(bp, cp);
    if (CStatusServices* s = view.Status())
        s->SetMessageText(OffsetReadout({b.x(), b.y()}, {c.x(), c.y()}));
    const CSystemProperty* sp = view.Settings();
    // The factor is scale units per pixel, the inverse of its use in ScaleStep: 30 pixels at a
    // factor of 0.5 are shown as 15.
    const double f = sp ? sp->ConversionFactor() : 1.0;
    const QString unit = sp ? sp->ScaleUnitName() : QStringLiteral("pix");
    p.setPen(QColor(0, 255, 0));
    const QFontMetrics fm(p.font());
    auto text = [&](const char* axis, int d) {
        return QString::fromUtf8(axis) + FormatValue(std::abs(d) * f, 1) + QLatin1Char(' ') + unit;
    };
    // drawText takes the baseline, so the ascent is added to put the top of the text at the base
    // point.
    p.drawText(QPoint(bp.x(), bp.y() + fm.ascent()), text("dX : ", dx));
    p.drawText(QPoint(bp.x(), bp.y() + 15 + fm.ascent()), text("dY : ", dy));
}

}

CProfileMode* CProfileMode::Of(const CImageView& view) { return view.FindMode<CProfileMode>(); }

// Freezing stores no point: DrawProfile always reads the view's cursorPoint, and in FROZEN this
// mode neither asks for tracking nor repaints.
void CProfileMode::MouseMove(CImageView& v, QMouseEvent&)
{
    if (state == FOLLOWING)
        v.Repaint();
}

// Needs no repaint, because DrawProfile tells only OFF from the other states and the curves look
// the same before and after the switch.
void CProfileMode::LeftDown(CImageView&, QMouseEvent&)
{
    if (state == FOLLOWING)
        state = FROZEN;
    else if (state == FROZEN)
        state = FOLLOWING;
}

void CProfileMode::RightDown(CImageView&, QMouseEvent&)
{
    if (state == FROZEN)
        state = FOLLOWING;
}

// Starting edit mode leaves the profile on. Nothing is repainted here; the distance command, for
// one, repaints after StartTool.
void CProfileMode::ToolStarting(CImageView&, int tool)
{
    if (tool == VIEW_TOOL_DISTANCE || tool == VIEW_TOOL_MEASURE || tool == VIEW_TOOL_COUNT)
        state = OFF;
}

CDistanceMode* CDistanceMode::Of(const CImageView& view) { return view.FindMode<CDistanceMode>(); }

void CDistanceMode::MouseMove(CImageView& v, QMouseEvent&)
{
    if (state == 1 || state == 2)
        v.Repaint();
}

// Advances 1 to 2 to 3 and ignores presses in state 3. A double-click in state 2 therefore fixes
// the second point with its first press, and LeftDoubleClick then finds state 3 and can define the
// scale at once.
void CDistanceMode::LeftDown(CImageView& v, QMouseEvent&)
{
    if (state == 1) {
        state = 2;
        firstPoint = v.cursorPoint;
    } else if (state == 2) {
        state = 3;
        secondPoint = v.cursorPoint;
    } else {
        return;
    }
    v.Repaint();
}

// Undoes one step at a time, and in state 1 does nothing: the tool is ended by its command or by
// another tool. Back in state 2 the cursor again takes the place of the second point.
void CDistanceMode::RightDown(CImageView& v, QMouseEvent&)
{
    if (state == 3)
        state = 2;
    else if (state == 2)
        state = 1;
    else
        return;
    v.Repaint();
}

void CDistanceMode::LeftDoubleClick(CImageView& v, QMouseEvent&)
{
    CSystemProperty* settings = v.Settings();
    if (state != 3 || !settings || !defineScale)
        return;
    // The distance of the fixed points, exact, not as last painted.
    const double dx = secondPoint.x() - firstPoint.x();
    const double dy = firstPoint.y() - secondPoint.y();
    distancePixels = std::sqrt(dx * dx + dy * dy);
    // When the operator declines, the results pane and the picture are left alone. Otherwise both
    // are refreshed, since their values and scale marks depend on the active scale.
    if (!defineScale(&v, distancePixels, *settings))
        return;
    v.RebuildResults();
    v.Repaint();
}

void CDistanceMode::ToolStarting(CImageView&, int tool)
{
    if (tool == VIEW_TOOL_PROFILE || tool == VIEW_TOOL_MEASURE || tool == VIEW_TOOL_COUNT)
        state = 0;
}

// The range check keeps an index such as -1 from reaching the scales array; such a setting falls
// back to 10.
int ScaleInterval(const CSystemProperty& sp)
{
    return sp.ScaleActive >= 0 && sp.ScaleActive < CSystemProperty::MAX_SCALES ? sp.scales[sp.ScaleActive].interval
                                                                                 : 10;
}

// An interval of 10 units at 0.5 units per pixel gives 20 image pixels. A zero factor yields no
// finite number, which is why both drawing functions test isfinite.
double ScaleStep(const CSystemProperty& sp) { return ScaleInterval(sp) / sp.ConversionFactor(); }

// The handlers hold the view as a plain pointer and must not outlive it. The modes and guides are
// shared, so they live as long as any handler, overlay or mode list refers to them.
void InstallViewTools(CImageView& view, ScaleFromDistance defineScale)
{
    CImageView* v = &view;
    auto profile = std::make_shared<CProfileMode>();
    auto distance = std::make_shared<CDistanceMode>(defineScale);
    auto guides = std::make_shared<ViewGuides>();
    // The commands and drawings share the modes with the view.
    const std::shared_ptr<CProfileMode>& pm = profile;
    // Although these names are references, capturing them by value copies the shared_ptr itself,
    // so the lambdas own a share and do not dangle when this function returns.
    const std::shared_ptr<CDistanceMode>& dm = distance;
    view.OnCommandId(ID_TOOL_PROFILE, [v, pm] {
        v->ClearReadouts();
        if (pm->state != CProfileMode::OFF) {
            pm->state = CProfileMode::OFF;
        } else {
            // The state is set before the other modes are told. ToolStarting does not react to the
            // mode's own tool, so the new state survives the notification.
            pm->state = CProfileMode::FOLLOWING;
            v->StartTool(VIEW_TOOL_PROFILE, pm.get());
        }
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_PROFILE, [v, pm](CCmdUI& ui) {
        ui.Enable(v->colorMode == COLOR_MODE_GRAY);
        ui.SetCheck(pm->state != CProfileMode::OFF);
    });
    // The guides take no mouse input, so they skip StartTool and can be shown together with any
    // tool.
    view.OnCommandId(ID_TOOL_CROSSLINE, [v, guides] {
        guides->crossLines = !guides->crossLines;
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_CROSSLINE, [guides](CCmdUI& ui) { ui.SetCheck(guides->crossLines); });
    view.OnCommandId(ID_TOOL_DISTANCE, [v, dm] {
        v->ClearReadouts();
        if (dm->state != 0) {
            dm->state = 0;
        } else {
            // Points left from an earlier measurement need no reset: firstPoint is read only from
            // state 2 on and secondPoint only in state 3, and each is set on entering that state.
            dm->state = 1;
            v->StartTool(VIEW_TOOL_DISTANCE, dm.get());
        }
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_DISTANCE, [dm](CCmdUI& ui) { ui.SetCheck(dm->state != 0); });
    view.OnCommandId(ID_TOOL_SCALEBAR, [v, guides] {
        guides->scaleBar = !guides->scaleBar;
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_SCALEBAR, [guides](CCmdUI& ui) { ui.SetCheck(guides->scaleBar); });

    // The overlays stay registered while their tools are off; each drawing function checks its own
    // state and returns early.
    view.AddOverlay(OVERLAY_PROFILE, QStringLiteral("profile"),
                    [v, pm](QPainter& p, const CViewTransform& t) { DrawProfile(*pm, *v, p, t); });
    view.AddOverlay(OVERLAY_CROSS_LINES, QStringLiteral("cross lines"),
                    [v, guides](QPainter& p, const CViewTransform& t) { DrawCrossLines(*guides, *v, p, t); });
    view.AddOverlay(OVERLAY_SCALE_BAR, QStringLiteral("scale bar"),
                    [v, guides](QPainter& p, const CViewTransform& t) { DrawScaleBar(*guides, *v, p, t); });
    view.AddOverlay(OVERLAY_DISTANCE, QStringLiteral("distance"),
                    [v, dm](QPainter& p, const CViewTransform& t) { DrawDistance(*dm, *v, p, t); });
    view.AddMouseMode(MOUSE_ORDER_PROFILE, profile);
    view.AddMouseMode(MOUSE_ORDER_DISTANCE, distance);
}
