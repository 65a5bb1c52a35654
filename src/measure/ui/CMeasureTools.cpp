/*
 * Turns mouse clicks on the picture into measurements, and shows the unfinished one as a rubber
 * band with a live read-out. LeftDown collects points and clickCount in CMeasureToolMode,
 * LeftDoubleClick commits them to the document's store, and DrawRubberBand reads the same state on
 * every paint of its overlay. What differs between tools sits in kTools, whose rows supply the
 * commit, band and read-out functions. InstallMeasureTools must run first for a view: it creates
 * the shared mode object that the commands, the mouse handling and both overlays use.
 */
#include "measure/ui/CMeasureTools.h"

#include "measure/CImageDocument.h"
#include "settings/CSystemProperty.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "image/ui/CViewMouseMode.h"
#include "measure/CImageMeasure.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"
#include "measure/MeasureValues.h"
#include "measure/ui/CMeasureOverlay.h"
#include "image/ui/SafeDraw.h"

#include <QPainter>
#include <cmath>
#include <iterator>
#include <memory>

namespace {
using i64 = int64_t;

MeasurePoint M(QPoint p) { return {p.x(), p.y()}; }
// Cuts each coordinate toward zero after the zoom, as the overlay of committed items does, so a
// band and the item it becomes fall on the same pixels.
QPoint Z(QPoint p, double zoom) { return QPoint(TruncateToInt(p.x() * zoom), TruncateToInt(p.y() * zoom)); }
QPoint Z(MeasurePoint p, double zoom) { return QPoint(TruncateToInt(p.x * zoom), TruncateToInt(p.y * zoom)); }

// The differences are taken in 64 bits, as two int coordinates of opposite sign can be further
// apart than an int holds.
double Dist(QPoint a, QPoint b) { return std::hypot(double(i64(a.x()) - b.x()), double(i64(a.y()) - b.y())); }

QString Fixed(int decimals, double v) { return FormatValue(v, decimals); }

// --- Commits ---

void CommitLength(CMeasureToolMode& v, CImageMeasure& s)
{
    if (v.clickCount == 2)
        s.Add(ComputeLine, M(v.firstPoint), M(v.secondPoint));
}

void CommitCircleCenter(CMeasureToolMode& v, CImageMeasure& s)
{
    if (v.clickCount == 2)
        s.Add(ComputeCircleAroundCenter, M(v.firstPoint), M(v.secondPoint));
}

// The geometry function is a template argument, so each shape gets a plain function that fits the
// commit column of the table without a wrapper of its own.
template <auto Compute>
void Commit2(CMeasureToolMode& v, CImageMeasure& s)
{
    if (v.clickCount == 2)
        s.Add(Compute, M(v.clickPoints[0]), M(v.clickPoints[1]));
}

template <auto Compute>
void Commit3(CMeasureToolMode& v, CImageMeasure& s)
{
    if (v.clickCount == 3)
        s.Add(Compute, M(v.clickPoints[0]), M(v.clickPoints[1]), M(v.clickPoints[2]));
}

// Any number of points from two up is accepted, so here the double-click ends the input and not a
// fixed count. The points are dropped afterwards in either case, also when there were too few to
// add.
void CommitPolygon(CMeasureToolMode& v, CImageMeasure& s)
{
    // Set while the item is being added, so that BandPolygon draws nothing should a paint come in
    // between.
    v.polygonClosing = true;
    if (v.clickCount >= 2) {
        MeasurePoint pts[MAX_TOOL_POINTS];
        const int n = std::min(v.clickCount, MAX_TOOL_POINTS);
        for (int i = 0; i < n; ++i)
            pts[i] = M(v.clickPoints[static_cast<size_t>(i)]);
        s.Add(ComputePolygon, pts, n);
    }
    v.clickCount = 0;
    v.polygonClosing = false;
}

void CommitPerpendicular(CMeasureToolMode& v, CImageMeasure& s)
{
    if (v.clickCount == 3) {
        s.Add(ComputePerpendicular, M(v.clickPoints[0]), M(v.clickPoints[1]), M(v.clickPoints[2]));
        // The base line stays for the next measured point.
        v.clickCount = 2;
    }
}

// --- Rubber bands (picture pixels) ---

void Circle(QPainter& p, MeasurePoint center, double radius, double zoom)
{
    // Three nearly collinear points give a circle far larger than any picture.
    SafeDraw::Circle(p, QPointF(std::trunc(center.x * zoom), std::trunc(center.y * zoom)), std::trunc(radius * zoom));
}

// The arms are 5 image pixels long and grow with the zoom: at zoom 2 the cross spans 20 screen
// pixels. The offsets are added before scaling for that reason.
void Cross(QPainter& p, QPoint image, double zoom)
{
    constexpr int d = 5;
    const QPoint c(image.x(), image.y());
    p.drawLine(Z(c + QPoint(-d, -d), zoom), Z(c + QPoint(d, d), zoom));
    p.drawLine(Z(c + QPoint(-d, d), zoom), Z(c + QPoint(d, -d), zoom));
}

void BandLength(QPainter& p, const CMeasureToolMode& v, double z, QPoint m) { p.drawLine(Z(v.firstPoint, z), Z(m, z)); }

void BandCircleCenter(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    // This centre mark is sized in screen pixels, unlike Cross, and so looks the same at every
    // zoom.
    const QPoint c = Z(v.firstPoint, z);
    p.drawLine(c.x() - 3, c.y(), c.x() + 4, c.y());
    p.drawLine(c.x(), c.y() - 3, c.x(), c.y() + 4);
    Circle(p, M(v.firstPoint), Dist(v.firstPoint, m), z);
}

// Runs the same computation as the commit on a temporary item, so the band shows the circle that a
// click at m would give.
void BandCircle2Pt(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    MeasureItem it;
    ComputeCircle2Pt(it, M(v.clickPoints[0]), M(m));
    Circle(p, it.center, it.radius, z);
}

// With one point placed there is no circle yet, so a line runs to the cursor. With two, the circle
// through both and the moving point is drawn; if no circle passes through them, just the crosses
// remain.
void BandCircle3Pt(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    Cross(p, v.clickPoints[0], z);
    if (v.clickCount == 1) {
        p.drawLine(Z(v.clickPoints[0], z), Z(v.Cursor(), z));
        return;
    }
    Cross(p, v.clickPoints[1], z);
    MeasurePoint c;
    double r = 0;
    if (CircleThrough3Points(M(v.clickPoints[0]), M(v.clickPoints[1]), M(m), c, r))
        Circle(p, c, r, z);
}

void BandAngle(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    if (v.clickCount == 1) {
        p.drawLine(Z(v.clickPoints[0], z), Z(v.Cursor(), z));
        return;
    }
    const QPoint pts[3] = {Z(v.clickPoints[0], z), Z(v.clickPoints[1], z), Z(m, z)};
    p.drawPolyline(pts, 3);
}

// The first two points fix the base and the third sets the distance, so until two are placed a
// line to the cursor stands in for the result.
void BandInterval(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    if (v.clickCount == 1) {
        p.drawLine(Z(v.clickPoints[0], z), Z(v.Cursor(), z));
        return;
    }
    MeasureItem it;
    ComputeInterval(it, M(v.clickPoints[0]), M(v.clickPoints[1]), M(m));
    // The two lines join points 0 to 2 and 1 to 3 here, while BandPerpendicular joins 0 to 1 and 2
    // to 3. The order follows from what each compute function fills in.
    p.drawLine(Z(it.pts[0], z), Z(it.pts[2], z));
    p.drawLine(Z(it.pts[1], z), Z(it.pts[3], z));
}

void BandRect(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    const QPoint a = Z(v.clickPoints[0], z), b = Z(m, z);
    const QPoint outline[5] = {a, {b.x(), a.y()}, b, {a.x(), b.y()}, a};
    p.drawPolyline(outline, 5);
}

void BandEllipse(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    if (v.clickCount == 1) {
        p.drawLine(Z(v.clickPoints[0], z), Z(v.Cursor(), z));
        return;
    }
    MeasureItem it;
    // Points that give no ellipse leave the band empty for this paint.
    if (!ComputeEllipse(it, M(v.clickPoints[0]), M(v.clickPoints[1]), M(m)))
        return;
    MeasurePointD outline[ELLIPSE_POINTS];
    EllipsePolyline(it.center, it.a, it.b, it.angle, outline);
    QPoint pts[ELLIPSE_POINTS + 1];
    for (int i = 0; i < ELLIPSE_POINTS; ++i)
        pts[i] = QPoint(TruncateToInt(outline[i].x * z), TruncateToInt(outline[i].y * z));
    // The first point is repeated to close the outline, hence the extra element in the array.
    pts[ELLIPSE_POINTS] = pts[0];
    p.drawPolyline(pts, ELLIPSE_POINTS + 1);
}

void BandPolygon(QPainter& p, const CMeasureToolMode& v, double z, QPoint)
{
    if (v.polygonClosing)
        return;
    const int n = std::min(v.clickCount, MAX_TOOL_POINTS);
    // Two places more than the tool's limit: one for the cursor and one for the first point again.
    // Three placed points thus give a line through five.
    QPoint pts[MAX_TOOL_POINTS + 2];
    for (int i = 0; i < n; ++i)
        pts[i] = Z(v.clickPoints[static_cast<size_t>(i)], z);
    pts[n] = Z(v.Cursor(), z);
    pts[n + 1] = pts[0];
    p.drawPolyline(pts, n + 2);
}

void BandPerpendicular(QPainter& p, const CMeasureToolMode& v, double z, QPoint m)
{
    if (v.clickCount == 1) {
        p.drawLine(Z(v.clickPoints[0], z), Z(v.Cursor(), z));
        return;
    }
    MeasureItem it;
    ComputePerpendicular(it, M(v.clickPoints[0]), M(v.clickPoints[1]), M(m));
    p.drawLine(Z(it.pts[0], z), Z(it.pts[1], z));
    p.drawLine(Z(it.pts[2], z), Z(it.pts[3], z));
}

// --- Read-outs (image pixels, never scale units) ---

QString ReadLength(const CMeasureToolMode& v, QPoint m, int) { return OffsetReadout(M(v.firstPoint), M(m)); }

// Shared by both circle tools; the centre is shown as whole pixels and just the radius follows the
// decimals setting.
QString Centre(MeasurePoint c, double r, int decimals)
{
    return QString::fromUtf8("中心(%1, %2)  dR = %3").arg(c.x).arg(c.y).arg(Fixed(decimals, r));
}

QString ReadCircleCenter(const CMeasureToolMode& v, QPoint m, int n) { return Centre(M(v.firstPoint), Dist(v.firstPoint, m), n); }

QString ReadCircle2Pt(const CMeasureToolMode& v, QPoint m, int n)
{
    MeasureItem it;
    ComputeCircle2Pt(it, M(v.clickPoints[0]), M(m));
    return Centre(it.center, it.radius, n);
}

// The labels are named arrays because a string literal cannot be a template argument.
constexpr char kAngleLabel[] = "θ = ";
constexpr char kDistanceLabel[] = "距離 = ";

// The value of the item the moving point would complete, once two points are placed.
template <auto Compute, const char* Label>
QString ReadThirdPoint(const CMeasureToolMode& v, QPoint m, int)
{
    if (v.clickCount < 2)
        return {};
    MeasureItem it;
    Compute(it, M(v.clickPoints[0]), M(v.clickPoints[1]), M(m));
    // Uses four decimals whatever the setting, which is why the decimals parameter has no name.
    return QString::fromUtf8(Label) + Fixed(4, it.value);
}

QString ReadRect(const CMeasureToolMode& v, QPoint m, int n)
{
    // Signed: dragging up or left shows negative values.
    const double dx = double(i64(m.x()) - v.clickPoints[0].x());
    const double dy = double(i64(m.y()) - v.clickPoints[0].y());
    return QString::fromUtf8("周囲長 = %1, 面積 = %2").arg(Fixed(n, 2 * dy + 2 * dx), Fixed(n, dy * dx));
}

QString ReadEllipse(const CMeasureToolMode& v, QPoint m, int n)
{
    MeasureItem it;
    // The click count is tested first, as the second point holds nothing current until two are
    // placed.
    if (v.clickCount < 2 || !ComputeEllipse(it, M(v.clickPoints[0]), M(v.clickPoints[1]), M(m)))
        return {};
    return QString::fromUtf8("長径 = %1 短径 = %2 周囲長 = %3, 面積 = %4")
        .arg(Fixed(n, it.a), Fixed(n, it.b), Fixed(n, it.perimeter), Fixed(n, it.area));
}

// Measures the closed ring of placed points plus the cursor. With (0, 0) and (3, 0) placed and the
// cursor at (3, 4) it gives 3 + 4 + 5 = 12; with a single point placed, the one distance counts
// there and back.
QString ReadPolygon(const CMeasureToolMode& v, QPoint, int n)
{
    const int placed = std::min(v.clickCount, MAX_TOOL_POINTS);
    std::vector<QPoint> ring(v.clickPoints.begin(), v.clickPoints.begin() + placed);
    ring.push_back(v.Cursor());
    double perimeter = 0;
    for (size_t i = 0; i < ring.size(); ++i)
        perimeter += Dist(ring[i], ring[(i + 1) % ring.size()]);
    return QString::fromUtf8("周囲長:") + Fixed(n, perimeter);
}

QString ReadNothing(const CMeasureToolMode&, QPoint, int) { return {}; }

// A row with the flag set keeps its points in firstPoint and secondPoint, the others in
// clickPoints. The three functions of a row must read from the place its flag names, or they would
// show points of another tool.
constexpr MeasureToolSpec kTools[] = {
    {TOOL_LENGTH, ID_MEASURE_LENGTH, 2, 2, true, CommitLength, BandLength, ReadLength},
    {TOOL_ANGLE, ID_MEASURE_ANGLE, 3, 4, false, Commit3<ComputeAngle>, BandAngle,
     ReadThirdPoint<ComputeAngle, kAngleLabel>},
    {TOOL_INTERVAL, ID_MEASURE_INTERVAL, 3, 3, false, Commit3<ComputeInterval>, BandInterval,
     ReadThirdPoint<ComputeInterval, kDistanceLabel>},
    {TOOL_RECT, ID_MEASURE_RECT, 2, 2, false, Commit2<ComputeRect>, BandRect, ReadRect},
    {TOOL_CIRCLE_CENTER, ID_MEASURE_CIRCLE_CENTER, 2, 2, true, CommitCircleCenter, BandCircleCenter,
     ReadCircleCenter},
    {TOOL_CIRCLE_2PT, ID_MEASURE_CIRCLE_2PT, 2, 2, false, Commit2<ComputeCircle2Pt>, BandCircle2Pt,
     ReadCircle2Pt},
    {TOOL_CIRCLE_3PT, ID_MEASURE_CIRCLE_3PT, 3, 4, false, Commit3<ComputeCircle3Pt>, BandCircle3Pt,
     ReadNothing},
    {TOOL_ELLIPSE, ID_MEASURE_ELLIPSE, 3, 3, false, Commit3<ComputeEllipse>, BandEllipse, ReadEllipse},
    {TOOL_POLYGON, ID_MEASURE_POLYGON, MAX_TOOL_POINTS, MAX_TOOL_POINTS, false, CommitPolygon, BandPolygon,
     ReadPolygon},
    {TOOL_PERPENDICULAR, ID_MEASURE_PERPENDICULAR, 3, 3, false, CommitPerpendicular, BandPerpendicular,
     ReadThirdPoint<ComputePerpendicular, kDistanceLabel>},
};

// MeasureToolFor indexes the table by mode: a row per measuring mode, in the
// enum's order.
constexpr bool ToolRowsFollowTheModes()
{
    // TOOL_HIDDEN must directly follow the last measuring mode for this count to hold; a new tool
    // needs its enum value before it and its row at the same position.
    if (std::size(kTools) != TOOL_HIDDEN - TOOL_LENGTH)
        return false;
    for (size_t i = 0; i < std::size(kTools); ++i)
        if (kTools[i].mode != TOOL_LENGTH + static_cast<int>(i) || !IsMeasuringTool(kTools[i].mode))
            return false;
    return true;
}
static_assert(ToolRowsFollowTheModes(), "the tool table must hold one row per measuring mode, in order");

// Runs as an overlay step, so the status text is refreshed together with the band on each paint.
// Band and read-out get the same moving point and therefore agree.
void DrawRubberBand(QPainter& p, const CImageView& view, const CMeasureToolMode& v, const CViewTransform& t)
{
    const MeasureToolSpec* tool = MeasureToolFor(v.toolMode);
    // Nothing to show without a measuring tool, before the first click, or once the double-click
    // has turned the band into an item.
    if (!tool || v.clickCount <= 0 || v.bandCommitted)
        return;
    // Keeps the band inside the zoomed picture, as computed circles and ellipses can reach beyond
    // its edge.
    p.setClipRect(QRect(0, 0, t.pictureWidth, t.pictureHeight));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(0, 255, 255), 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    const QPoint moving = RubberBandMovingPoint(v);
    tool->rubberBand(p, v, t.zoom, moving);
    const CSystemProperty* sp = view.Settings();
    const CImageDocument* doc = view.Document();
    const int decimals = std::clamp(sp ? sp->DataAccuracy : 1, 0, 4);
    QString text = tool->readout(v, moving, decimals);
    // While the store has no counted slot left, every read-out says so.
    if (!text.isEmpty() && doc && doc->measure.count >= MAX_MEASURE_ITEMS - 1)
        text += QStringLiteral("  ") + StoreFullMessage();
    if (!text.isEmpty()) {
        if (CStatusServices* status = view.Status())
            status->SetMessageText(text);
    }
}

// Measuring commands are greyed while the measurements are hidden, since a new item could not be
// seen.
void UpdateToolCommand(const CMeasureToolMode& v, int mode, CCmdUI& ui)
{
    ui.Enable(!v.MeasurementsHidden());
    ui.SetCheck(v.toolMode == mode);
}
}

// The mouse side of the tools.

CMeasureToolMode* CMeasureToolMode::Of(const CImageView& view) { return view.FindMode<CMeasureToolMode>(); }

QPoint CMeasureToolMode::Cursor() const { return view.cursorPoint; }

// Adds the cursor position as the next point. Once the tool has all its points, a further click
// starts a new measurement with that position as its first point and repaints to remove the old
// band. clickCount thus stays between 0 and the tool's number of points.
void CMeasureToolMode::LeftDown(CImageView& v, QMouseEvent&)
{
    const MeasureToolSpec* tool = MeasureToolFor(toolMode);
    if (!tool)
        return;
    const QPoint cursor = v.cursorPoint;
    // A new click brings the band back after a commit had switched it off.
    bandCommitted = false;
    if (tool->twoFieldPoints) {
        if (clickCount == 0) {
            firstPoint = cursor;
            clickCount = 1;
        } else if (clickCount == 1) {
            secondPoint = cursor;
            clickCount = 2;
        } else if (secondPoint != firstPoint) {
            // Two equal points do not restart: a double-click then commits a zero length.
            firstPoint = cursor;
            clickCount = 1;
            v.Repaint();
        }
        return;
    }
    if (clickCount >= 0 && clickCount < tool->points) {
        clickPoints[static_cast<size_t>(clickCount)] = cursor;
        ++clickCount;
    } else if (clickCount == tool->points) {
        clickPoints[0] = cursor;
        clickCount = 1;
        v.Repaint();
    }
}

// Commits the points that the earlier clicks collected and adds none itself. The store's two
// counters are compared before and after: a higher count means an item was added, a changed
// droppedCommits that one was refused, and neither changes when there were too few points.
void CMeasureToolMode::LeftDoubleClick(CImageView& view, QMouseEvent&)
{
    CImageDocument* doc = view.Document();
    const CSystemProperty* sp = view.Settings();
    if (toolMode <= 0 || !doc || !sp)
        return;
    CImageMeasure& store = doc->measure;
    // The defaults are refreshed from the settings before each commit, so a changed colour or
    // width applies from the next item on.
    store.defaultColor = sp->MeasureColor;
    store.defaultLineWidth = sp->MeasureLinewidth;
    const int dropped = store.droppedCommits;
    const int before = store.count;
    if (const MeasureToolSpec* tool = MeasureToolFor(toolMode)) {
        tool->commit(*this, store);
        // The committed item is drawn by itself now; a rubber band left over it reads as a second
        // measurement. The perpendicular keeps its base line on purpose.
        if (store.count != before && tool->mode != TOOL_PERPENDICULAR)
            bandCommitted = true;
    }
    if (store.droppedCommits != dropped) {
        if (CStatusServices* status = view.Status())
            status->SetMessageText(StoreFullMessage());
    }
}

// Takes back the last point. After a committed rectangle clickCount goes from 2 to 1, and with
// bandCommitted cleared the band again runs from the first corner to the cursor.
void CMeasureToolMode::RightDown(CImageView& v, QMouseEvent&)
{
    const MeasureToolSpec* tool = MeasureToolFor(toolMode);
    if (!tool)
        return;
    bandCommitted = false;
    if (clickCount >= 1 && clickCount <= tool->stepBackMax)
        --clickCount;
    v.Repaint();
}

void CMeasureToolMode::ToolStarting(CImageView&, int tool)
{
    // Another tool takes the mouse; a hidden store is shown again.
    if (tool != VIEW_TOOL_MEASURE)
        toolMode = TOOL_NONE;
}

void CMeasureToolMode::NewPicture(CImageView&)
{
    // Points placed on the old picture mean nothing on the new one.
    clickCount = 0;
    polygonClosing = false;
}

QString StoreFullMessage()
{
    return QString::fromUtf8("測定アイテムがいっぱいです。これ以上の測定は追加されません。");
}

// The subtraction is a valid index because the assertion above ties the row order to the enum.
// Modes that do not measure, such as TOOL_HIDDEN, give null, which callers must test for.
const MeasureToolSpec* MeasureToolFor(int mode)
{
    return IsMeasuringTool(mode) ? &kTools[mode - TOOL_LENGTH] : nullptr;
}

// While points are missing, the band follows the cursor. When all are placed it holds still at the
// last one: clickPoints[1] for a rectangle, clickPoints[2] for an angle, secondPoint for a length.
// A polygon has no fixed count and keeps following.
QPoint RubberBandMovingPoint(const CMeasureToolMode& v)
{
    const MeasureToolSpec* tool = MeasureToolFor(v.toolMode);
    if (!tool || tool->mode == TOOL_POLYGON || v.clickCount < tool->points)
        return v.Cursor();
    return tool->twoFieldPoints ? v.secondPoint : v.clickPoints[static_cast<size_t>(tool->points - 1)];
}

// Choosing the active tool again switches it off. Choosing another forgets the points placed so
// far, because the same clickPoints would otherwise be read as input to the new tool.
void SelectMeasureTool(CImageView& view, int mode)
{
    CMeasureToolMode* tools = CMeasureToolMode::Of(view);
    if (!tools)
        return;
    // The read-outs of the mode that ends would stay behind as if still current.
    view.ClearReadouts();
    if (tools->toolMode == mode) {
        tools->toolMode = TOOL_NONE;
    } else {
        // The mode must be complete before StartTool is called with it, as the start may already
        // look at its state.
        tools->toolMode = mode;
        tools->clickCount = 0;
        tools->bandCommitted = false;
        view.StartTool(VIEW_TOOL_MEASURE, tools);
    }
    view.Repaint(true);
}

// Hidden is itself a value of toolMode, so measuring and hiding exclude each other and no second
// flag has to be kept in step.
void ToggleMeasurementsShown(CImageView& view)
{
    CMeasureToolMode* tools = CMeasureToolMode::Of(view);
    if (!tools)
        return;
    view.ClearReadouts();
    // Hiding drops the active tool; showing again leaves none active.
    tools->toolMode = tools->MeasurementsHidden() ? TOOL_NONE : TOOL_HIDDEN;
    view.Repaint(true);
}

bool MeasurementsShown(const CImageView& view)
{
    const CMeasureToolMode* tools = CMeasureToolMode::Of(view);
    // A view without measuring tools has nothing that could hide the measurements, so it counts as
    // showing them.
    return !tools || !tools->MeasurementsHidden();
}

// Meant to be called once per view. The mode object is held jointly by the update handlers, the
// mouse modes and the overlays, so it lives as long as the last of them; the view itself is
// captured as a plain pointer and must outlive the handlers.
void InstallMeasureTools(CImageView& view)
{
    CImageView* v = &view;
    auto tools = std::make_shared<CMeasureToolMode>(view);
    for (const MeasureToolSpec& tool : kTools) {
        // The mode is copied out so that each handler keeps its own value once the loop has moved
        // on.
        const int mode = tool.mode;
        view.OnCommandId(tool.command, [v, mode] { SelectMeasureTool(*v, mode); });
        view.OnUpdateId(tool.command, [tools, mode](CCmdUI& ui) { UpdateToolCommand(*tools, mode, ui); });
    }
    view.OnCommandId(ID_MEASURE_SHOW, [v] { ToggleMeasurementsShown(*v); });
    view.OnUpdateId(ID_MEASURE_SHOW, [tools](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(!tools->MeasurementsHidden());
    });
    view.OnCommandId(ID_MEASURE_LABEL_MODE, [v, tools] {
        // Flips between 0 and 1, so the two label modes must keep these values.
        tools->labelMode = 1 - tools->labelMode;
        v->Repaint(true);
    });
    view.OnUpdateId(ID_MEASURE_LABEL_MODE, [tools](CCmdUI& ui) {
        ui.Enable(!tools->MeasurementsHidden());
        ui.SetCheck(tools->labelMode == LABEL_RESULTS);
    });
    view.AddMouseMode(MOUSE_ORDER_TOOL, tools);
    view.AddOverlay(OVERLAY_RUBBER_BAND, QStringLiteral("rubber band"),
                    [v, tools](QPainter& p, const CViewTransform& t) { DrawRubberBand(p, *v, *tools, t); });
    // The overlay gets the same mode object, and so sees a change of label mode or hiding at the
    // next paint.
    CMeasureOverlay::Install(view, tools);
}
