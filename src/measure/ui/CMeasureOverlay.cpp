/*
 * Paints a store's items through QPainter and gives the view a drawing step for it. Install
 * registers that step; Draw gathers zoom, label mode, scale, decimals and font into a
 * MeasureDrawContext and passes the store to CMeasureLayer. DrawStore is the direct way through
 * the same items, and both of its branches end in DrawItem, which follows the item's entry in the
 * type table. Drawing also changes the store: DrawLabel fills in labelRect, which is why items are
 * passed as non-const.
 */
#include "measure/ui/CMeasureOverlay.h"

#include "measure/CImageDocument.h"
#include "settings/CSystemProperty.h"
#include "image/ui/CImageView.h"
#include "measure/CImageMeasure.h"
#include "measure/EditHandles.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"
#include "measure/MeasureValues.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureLayer.h"
#include "measure/ui/CMeasureTools.h"
#include "image/ui/SafeDraw.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Picture coordinates stay in floating point until drawn: a data file can
// hold points far beyond what an int of the zoomed picture holds.
double Z(double v, double zoom) { return std::trunc(v * zoom); }
// Each coordinate is cut toward zero after the zoom: 7 at zoom 0.5 gives 3, and -7 gives -3.
// Shapes, labels and handles round the same way, so they line up at fractional zooms.
QPointF Z(MeasurePoint p, double zoom) { return QPointF(Z(p.x, zoom), Z(p.y, zoom)); }

void Segment(QPainter& p, MeasurePoint a, MeasurePoint b, double zoom) { SafeDraw::Line(p, Z(a, zoom), Z(b, zoom)); }

QString Value(const char* prefix, double v, int decimals) { return QString::fromUtf8(prefix) + FormatValue(v, decimals); }


// Labels are drawn without smoothing, as the draft-quality font of the label
// asks: the text keeps the item's exact colour.
QFont LabelFont(QFont font)
{
    // The flag is or-ed in, so the other strategy bits of the view's font survive.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
    return font;
}

// Paints an outline in screen pixels: picture coordinates times the zoom.
class CPainterOutline : public IMeasureOutline {
public:
    // Keeps references to the painter, the item and the pen, so it must not outlive them.
    // DrawShape builds it on the stack for one outline.
    CPainterOutline(QPainter& p, double zoom, const MeasureItem& item, const QPen& pen)
        : p(p), zoom(zoom), item(item), pen(pen)
    {
    }

    void Segment(MeasurePoint a, MeasurePoint b, bool base) override
    {
        // The leading :: is needed here, as inside the class the plain name finds this method and
        // not the free function.
        if (!base) {
            ::Segment(p, a, b, zoom);
            return;
        }
        // A base line keeps the item's own colour, also when selected.
        QPen dotted = MeasureDraw::ItemPen(item);
        dotted.setStyle(Qt::DotLine);
        dotted.setCapStyle(Qt::FlatCap);
        p.setPen(dotted);
        ::Segment(p, a, b, zoom);
        // Strokes that follow a base line use whatever pen the painter holds, so the outline's own
        // pen is put back.
        p.setPen(pen);
    }

    void Polyline(const MeasurePointD* points, int n) override
    {
        QPointF pts[ELLIPSE_POINTS];
        // The buffer holds ELLIPSE_POINTS points; a longer list is cut there instead of being
        // written past its end.
        n = std::min(n, ELLIPSE_POINTS);
        for (int i = 0; i < n; ++i)
            pts[i] = QPointF(Z(points[i].x, zoom), Z(points[i].y, zoom));
        SafeDraw::Polyline(p, pts, n);
    }

    void Circle(MeasurePoint center, double radius) override
    {
        SafeDraw::Circle(p, Z(center, zoom), std::trunc(radius * zoom));
    }

private:
    QPainter& p;
    double zoom;
    const MeasureItem& item;
    const QPen& pen;
};
}

// Entries are keyed by text alone, so a change of font empties the cache, as does reaching
// MAX_ENTRIES. The returned reference points into the hash: use it before the next call, which may
// clear or rehash it.
const CMeasureTextCache::Entry& CMeasureTextCache::Get(const QString& text, const QFont& f, const QFontMetrics& metrics)
{
    if (f != font || entries.size() >= MAX_ENTRIES) {
        entries.clear();
        font = f;
    }
    auto it = entries.find(text);
    if (it == entries.end()) {
        Entry e;
        e.text = QStaticText(text);
        // Without this Qt would guess the format, and a text that looks like markup would be laid
        // out as rich text.
        e.text.setTextFormat(Qt::PlainText);
        e.text.setPerformanceHint(QStaticText::AggressiveCaching);
        e.text.prepare(QTransform(), f);
        e.advance = metrics.horizontalAdvance(text);
        it = entries.insert(text, e);
    }
    return *it;
}

// The metrics are built from this->font, the member already switched to unsmoothed text, which
// works because font is declared before metrics. A zoom of zero or less becomes 1, so the
// divisions by zoom further down stay defined.
MeasureDrawContext::MeasureDrawContext(double zoom, int labelMode, double factor, int decimals, const QFont& font,
                                       int lineHeight)
    : zoom(zoom > 0 ? zoom : 1.0),
      labelMode(labelMode),
      factor(factor),
      decimals(ClampDecimals(decimals)),
      font(LabelFont(font)),
      metrics(this->font),
      lineHeight(lineHeight)
{
}

MeasureDrawContext MeasureDrawContext::ForView(const CImageView& view, double zoom)
{
    // A view without settings is drawn in plain pixels with one decimal.
    double factor = 1.0;
    int decimals = 1;
    if (const CSystemProperty* sp = view.Settings()) {
        factor = sp->ConversionFactor();
        decimals = sp->DataAccuracy;
    }
    const CMeasureToolMode* tools = CMeasureToolMode::Of(view);
    return MeasureDrawContext(zoom, tools ? tools->labelMode : LABEL_NUMBERS, factor, decimals, view.labelFont,
                              view.lineHeight);
}

// Dividing by the zoom keeps the spacing about constant on screen: a line height of 17 gives 8
// image pixels at zoom 2 and 34 at zoom 0.5.
int MeasureDrawContext::LineSpacing() const { return TruncateToInt(lineHeight / zoom); }

namespace MeasureDraw {

QColor ToQColor(uint32_t c) { return QColor(RgbRed(c), RgbGreen(c), RgbBlue(c)); }

// Widths are screen pixels whatever the zoom, like the pens of the original
// screen drawing; cosmetic pens of width 1 also take the fast line path.
QPen ScreenPen(const QColor& colour, int width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setCosmetic(true);
    return pen;
}

// The width comes from the item, so it is clamped here before it reaches the pen.
QPen ItemPen(const MeasureItem& item) { return ScreenPen(ToQColor(item.color), std::clamp(item.lineWidth, MIN_LINE_WIDTH, MAX_LINE_WIDTH)); }

QPen SelectedPen() { return ScreenPen(QColor(255, 0, 0), 2); }

MeasurePoint DefaultLabelPosition(const MeasureItem& it)
{
    const MeasureTypeInfo* t = MeasureTypeOf(it.type);
    return t ? t->labelPosition(it) : MeasurePoint{};
}

// In any mode but LABEL_RESULTS the label is the bare number. Otherwise the type's table gives for
// each line a prefix and the column of the value to show; an unknown type gives no lines, and
// DrawLabel then leaves the item untouched.
QStringList LabelLines(const MeasureItem& it, int number, const MeasureDrawContext& ctx)
{
    if (ctx.labelMode != LABEL_RESULTS)
        return {QString::number(number)};
    const MeasureValues v = ItemValues(it, ctx.factor);
    const MeasureTypeInfo* t = MeasureTypeOf(it.type);
    if (!t)
        return {};
    QStringList lines;
    for (int k = 0; k < t->labelLineCount; ++k) {
        const MeasureLabelLine& l = t->labelLines[k];
        lines.append(Value(l.prefix, v.value[l.column], ctx.decimals));
    }
    return lines;
}

void DrawShape(QPainter& p, const MeasureDrawContext& ctx, const MeasureItem& it, const QPen& pen)
{
    p.setPen(pen);
    if (const MeasureTypeInfo* t = MeasureTypeOf(it.type)) {
        CPainterOutline outline(p, ctx.zoom, it, pen);
        t->outline(it, outline);
    }
}

// Works in two units: labelRect is in image pixels, while text is placed and measured in screen
// pixels. Each line's position is therefore multiplied by the zoom, and the measured size is
// divided by it before being stored.
void DrawLabel(QPainter& p, const MeasureDrawContext& ctx, MeasureItem& it, int number, const QColor& text)
{
    const QStringList lines = LabelLines(it, number, ctx);
    if (lines.isEmpty())
        return;
    // Placed once: later edits of the item leave the label where it is.
    if (it.labelRect.left == 0 && it.labelRect.top == 0) {
        // A corner of (0, 0) stands for a label that has no place yet.
        const MeasurePoint at = DefaultLabelPosition(it);
        it.labelRect.left = at.x;
        it.labelRect.top = at.y;
    }

    // Which line gives the width, and how many lines the height counts.
    int widthLine = 0;
    int heightLines = 0;  // 0: the text's own height
    const MeasureTypeInfo* type = MeasureTypeOf(it.type);
    if (ctx.labelMode == LABEL_RESULTS && type) {
        widthLine = type->labelWidthLine;
        heightLines = type->labelHeightLines;
    }
    // The type's width line may lie beyond the lines that exist. Clamped to the last one, some
    // line in the loop below is sure to set widthPx.
    widthLine = std::min<int>(widthLine, lines.size() - 1);

    const double z = ctx.zoom;
    const int g = ctx.LineSpacing();
    p.setFont(ctx.font);
    p.setPen(text);
    p.setBackgroundMode(Qt::TransparentMode);
    const int ascent = ctx.metrics.ascent();
    int widthPx = 0;
    for (int k = 0; k < lines.size(); ++k) {
        // Summed in 64 bits, since a stored top near the int limit plus the line offset would
        // overflow.
        const int64_t y = static_cast<int64_t>(it.labelRect.top) + static_cast<int64_t>(k) * g;
        const double xd = Z(it.labelRect.left, z), topd = Z(static_cast<double>(y), z);
        // A label that far out is off every picture: measured, not drawn.
        const bool shown = SafeDraw::Within(xd) && SafeDraw::Within(topd);
        const int x = SafeDraw::ToInt(xd), top = SafeDraw::ToInt(topd);
        if (ctx.textCache) {
            const CMeasureTextCache::Entry& e = ctx.textCache->Get(lines[k], ctx.font, ctx.metrics);
            if (shown)
                p.drawStaticText(QPoint(x, top), e.text);
            if (k == widthLine)
                widthPx = e.advance;
        } else {
            // drawText takes the baseline and drawStaticText above takes the top edge, hence the
            // ascent here and none there.
            if (shown)
                p.drawText(QPoint(x, top + ascent), lines[k]);
            if (k == widthLine)
                widthPx = ctx.metrics.horizontalAdvance(lines[k]);
        }
    }

    // With three height lines at zoom 2 and a spacing of 8 this is 3 * 8 * 2 = 48 screen pixels,
    // stored below as 24 image pixels.
    const int heightPx = heightLines ? TruncateToInt(heightLines * g * z) : ctx.metrics.height();
    const int w = TruncateToInt(widthPx / z);
    const int h = TruncateToInt(heightPx / z);
    // Adds in 64 bits and clamps, so a label near the edge of the int range gets a cut-off
    // rectangle instead of one that wraps around.
    auto plus = [](int32_t a, int b) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
    };
    if (int64_t(it.labelRect.right) - it.labelRect.left != w) {
        it.labelRect.right = plus(it.labelRect.left, w);
        it.labelRect.bottom = plus(it.labelRect.top, h);
    }
}

// The type is checked before anything is drawn, because in number mode LabelLines would still
// return a number for an unknown type and leave a label without a shape.
void DrawItem(QPainter& p, const MeasureDrawContext& ctx, MeasureItem& it, int number, bool selected)
{
    if (!MeasureTypeOf(it.type))
        return;
    DrawShape(p, ctx, it, selected ? SelectedPen() : ItemPen(it));
    DrawLabel(p, ctx, it, number, selected ? QColor(255, 0, 0) : ToQColor(it.color));
}

std::vector<MeasurePoint> HandlePoints(const MeasureItem& it) { return EditHandlePoints(it); }

// The half size is in image pixels, so the squares grow with the zoom. The corners are computed in
// 64 bits, as a point at the int limit plus HANDLE_HALF would overflow, and the first corner is
// repeated to close the square.
void DrawHandles(QPainter& p, double zoom, const std::vector<MeasurePoint>& points)
{
    p.setPen(SelectedPen());
    for (const MeasurePoint& c : points) {
        const int64_t l = int64_t(c.x) - HANDLE_HALF, r = int64_t(c.x) + HANDLE_HALF;
        const int64_t t = int64_t(c.y) - HANDLE_HALF, b = int64_t(c.y) + HANDLE_HALF;
        auto s = [zoom](int64_t v) { return std::trunc(static_cast<double>(v) * zoom); };
        const QPointF outline[5] = {{s(l), s(t)}, {s(r), s(t)}, {s(r), s(b)}, {s(l), s(b)}, {s(l), s(t)}};
        SafeDraw::Polyline(p, outline, 5);
    }
}
}

CMeasureOverlay::CMeasureOverlay(CImageView& view, std::shared_ptr<const CMeasureToolMode> tools)
    : QObject(&view), layers(std::make_unique<CMeasureLayer>()), view(view), tools(std::move(tools))
{
}

// Defined here, where CMeasureLayer is a complete type; the header only declares that class, and
// unique_ptr needs the full type to delete it.
CMeasureOverlay::~CMeasureOverlay() = default;

const CMeasureLayer& CMeasureOverlay::Layers() const { return *layers; }

// The view is the QObject parent and deletes the overlay, so callers must not. The drawing step
// holds the plain pointer and relies on that lifetime.
CMeasureOverlay* CMeasureOverlay::Install(CImageView& view, std::shared_ptr<const CMeasureToolMode> tools)
{
    auto* overlay = new CMeasureOverlay(view, std::move(tools));
    view.AddOverlay(OVERLAY_MEASUREMENTS, QStringLiteral("measurements"),
                    [overlay](QPainter& p, const CViewTransform& t) { overlay->Draw(p, t); });
    return overlay;
}

// Finds the overlay as a direct child of the view; the result is null when Install has not been
// called for it.
CMeasureOverlay* CMeasureOverlay::Of(const CImageView& view)
{
    return view.findChild<CMeasureOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

// Leaves early without a document, while the tools hide the measurements, or for an empty store.
// The text cache belongs to the overlay, so laid-out labels outlast the context, which is made
// anew for each call.
void CMeasureOverlay::Draw(QPainter& painter, const CViewTransform& t)
{
    CImageDocument* doc = view.Document();
    if (!doc || (tools && tools->MeasurementsHidden()) || doc->measure.count <= 0)
        return;
    MeasureDrawContext ctx = MeasureDrawContext::ForView(view, t.zoom);
    ctx.textCache = &textCache;
    layers->Draw(painter, t.visible, ctx, doc->measure, selectedItem ? selectedItem() : -1, displaceSelected);
}

void CMeasureOverlay::DrawStore(QPainter& painter, const MeasureDrawContext& ctx, CImageMeasure& store,
                                int selectedItem, const DisplaceHook& displace)
{
    // The stored count is clamped to the array's size before it is used as a loop bound.
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < count; ++i) {
        MeasureItem& stored = store.items[i];
        if (i == selectedItem)
            DrawSelected(painter, ctx, stored, i, displace);
        else
            MeasureDraw::DrawItem(painter, ctx, stored, i + 1, false);
    }
}

void CMeasureOverlay::DrawSelected(QPainter& painter, const MeasureDrawContext& ctx, MeasureItem& stored, int index,
                                   const DisplaceHook& displace)
{
    // While a drag displaces the item, a copy is drawn and DrawLabel writes its labelRect into
    // that copy, so the stored item keeps its values until the edit is committed. When the hook is
    // absent or returns false, the stored item itself is drawn and updated.
    MeasureItem shown;
    MeasureItem* drawn = &stored;
    if (displace) {
        shown = stored;
        if (displace(stored, index, shown))
            drawn = &shown;
    }
    MeasureDraw::DrawItem(painter, ctx, *drawn, index + 1, true);
    MeasureDraw::DrawHandles(painter, ctx.zoom, MeasureDraw::HandlePoints(*drawn));
}
