#include "measure/ui/CMeasureLayer.h"

#include "measure/CImageMeasure.h"

#include <QPainter>
#include <algorithm>

void CMeasureLayer::Clear()
{
    valid = false;
    below = Layer{};
    above = Layer{};
    key = Key{};
}

bool CMeasureLayer::Matches(const QRect& visible, const MeasureDrawContext& ctx, const CImageMeasure& store,
                            int selected) const
{
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    if (!valid || key.zoom != ctx.zoom || key.visible != visible || key.labelMode != ctx.labelMode ||
        key.factor != ctx.factor || key.decimals != ctx.decimals || key.lineHeight != ctx.lineHeight ||
        key.selected != selected || static_cast<int>(key.items.size()) != count || key.font != ctx.font)
        return false;
    for (int i = 0; i < count; ++i)
        if (i != selected && !(key.items[static_cast<size_t>(i)] == store.items[i]))
            return false;
    return true;
}

void CMeasureLayer::Layer::Build(const QRect& visible, const MeasureDrawContext& ctx, CImageMeasure& store, int first,
                                 int last)
{
    used = QRect();
    if (first >= last) {
        image = QImage();
        return;
    }
    if (image.size() != visible.size() || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(visible.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.translate(-visible.topLeft());
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int i = first; i < last; ++i)
            MeasureDraw::DrawItem(p, ctx, store.items[i], i + 1, false);
    }
    // Only the rows and columns with something drawn are put on each paint.
    int top = -1, bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        int x0 = 0;
        while (x0 < image.width() && row[x0] == 0)
            ++x0;
        if (x0 == image.width())
            continue;
        int x1 = image.width() - 1;
        while (row[x1] == 0)
            --x1;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (top >= 0)
        used = QRect(QPoint(left, top), QPoint(right, bottom));
}

void CMeasureLayer::Layer::Put(QPainter& painter, const QRect& visible) const
{
    if (used.isEmpty())
        return;
    painter.drawImage(used.topLeft() + visible.topLeft(), image, used);
}

void CMeasureLayer::Draw(QPainter& painter, const QRect& visible, const MeasureDrawContext& ctx, CImageMeasure& store,
                         int selectedItem, const CMeasureOverlay::DisplaceHook& displace)
{
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    const QTransform& world = painter.worldTransform();
    const bool layered = world.type() <= QTransform::TxTranslate &&
                         world.dx() == -visible.left() && world.dy() == -visible.top() && !visible.isEmpty() &&
                         static_cast<long long>(visible.width()) * visible.height() <= MAX_LAYER_PIXELS &&
                         painter.compositionMode() == QPainter::CompositionMode_SourceOver && !painter.hasClipping();
    if (!layered) {
        Clear();
        CMeasureOverlay::DrawStore(painter, ctx, store, selectedItem, displace);
        return;
    }
    const int selected = selectedItem >= 0 && selectedItem < count ? selectedItem : -1;
    if (!Matches(visible, ctx, store, selected)) {
        below.Build(visible, ctx, store, 0, selected >= 0 ? selected : count);
        above.Build(visible, ctx, store, selected >= 0 ? selected + 1 : count, count);
        // Drawing has placed the labels: the items are kept as they are now.
        key.zoom = ctx.zoom;
        key.visible = visible;
        key.labelMode = ctx.labelMode;
        key.factor = ctx.factor;
        key.decimals = ctx.decimals;
        key.font = ctx.font;
        key.lineHeight = ctx.lineHeight;
        key.selected = selected;
        key.items.assign(store.items, store.items + count);
        valid = true;
        ++builds;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    below.Put(painter, visible);
    if (selected >= 0) {
        MeasureItem& stored = store.items[selected];
        MeasureItem shown;
        MeasureItem* drawn = &stored;
        if (displace) {
            shown = stored;
            if (displace(stored, selected, shown))
                drawn = &shown;
        }
        MeasureDraw::DrawItem(painter, ctx, *drawn, selected + 1, true);
        MeasureDraw::DrawHandles(painter, ctx.zoom, MeasureDraw::HandlePoints(*drawn));
    }
    above.Put(painter, visible);
}
