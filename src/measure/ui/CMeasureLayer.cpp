/*
 * Keeps the drawn measurements as pictures, so that a repaint need not draw every item again.
 * Draw() compares the present state with the key of the last build; on a difference it renders the
 * items before the selected one into one layer and those after it into another. The selected item
 * is drawn afresh between the two, which keeps the drawing order while a drag changes only the
 * middle. Where the painter or the size does not suit, the layers are dropped and the store is
 * drawn directly.
 */
#include "measure/ui/CMeasureLayer.h"

#include "measure/CImageMeasure.h"

#include <QPainter>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr int SPAN_CHUNK = 8;  // columns tested together when finding drawn runs
}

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
    // The selected item is left out because neither layer holds it, so changing it costs no
    // rebuild. Picking another item does, through key.selected.
    for (int i = 0; i < count; ++i)
        if (i != selected && !(key.items[static_cast<size_t>(i)] == store.items[i]))
            return false;
    return true;
}

void CMeasureLayer::Layer::Build(const QRect& visible, const MeasureDrawContext& ctx, CImageMeasure& store, int first,
                                 int last)
{
    used = QRect();
    // An empty range releases the picture and leaves used empty, on which Put() returns at once.
    if (first >= last) {
        image = QImage();
        return;
    }
    // A picture of the right size is reused, so the fill below has to wipe the previous drawing.
    if (image.size() != visible.size() || image.format() != QImage::Format_ARGB32_Premultiplied)
        image = QImage(visible.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in a block of its own, so that it has finished before the pixels are
        // scanned.
        QPainter p(&image);
        p.translate(-visible.topLeft());
        p.setRenderHint(QPainter::Antialiasing, false);
        for (int i = first; i < last; ++i)
            MeasureDraw::DrawItem(p, ctx, store.items[i], i + 1, false);
    }
    // Only the runs of columns with something drawn are put on each paint:
    // outlines and label texts cover little of the picture.
    int top = -1, bottom = -1, left = image.width(), right = -1;
    opaque = true;
    spans.clear();
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int c = 0; c < w; c += SPAN_CHUNK) {
            // The last chunk is cut at the edge: a width of 20 gives columns 0 to 7, 8 to 15 and
            // 16 to 19.
            const int end = std::min(w, c + SPAN_CHUNK);
            bool any = false;
            for (int x = c; x < end; ++x) {
                if (row[x]) {
                    any = true;
                    // One partly transparent pixel clears the flag for the whole layer, and Put()
                    // then blends instead of copying.
                    opaque = opaque && qAlpha(row[x]) == 255;
                }
            }
            if (!any)
                continue;
            // A chunk starting where the row's last span ends extends it: 8 to 16 and 16 to 24
            // become one span from 8 to 24. x1 is the first column after the span.
            if (!spans.empty() && spans.back().y == y && spans.back().x1 == c)
                spans.back().x1 = end;
            else
                spans.push_back(Span{y, c, end});
            if (top < 0)
                top = y;
            bottom = y;
            left = std::min(left, c);
            // The corner points of a QRect are inclusive, hence end - 1.
            right = std::max(right, end - 1);
        }
    }
    if (top >= 0)
        used = QRect(QPoint(left, top), QPoint(right, bottom));
}

void CMeasureLayer::Layer::Put(QPainter& painter, const QRect& visible) const
{
    if (used.isEmpty())
        return;
    // Opaque pixels over a 32-bit picture: copied where drawn, skipped where
    // not, which is what blending them gives, without the blending.
    auto* target = dynamic_cast<QImage*>(painter.device());
    // Written in place, which only a picture shared with nothing may be (the
    // painter draws into these very pixels).
    if (opaque && target && target->isDetached() && target->size() == image.size() &&
        (target->format() == QImage::Format_RGB32 || target->format() == QImage::Format_ARGB32_Premultiplied ||
         target->format() == QImage::Format_ARGB32)) {
        // At alpha 255 premultiplied and plain colours are the same 32 bits, so one copy serves
        // all three formats.
        for (const Span& span : spans) {
            const auto* s = reinterpret_cast<const quint32*>(image.constScanLine(span.y));
            auto* d = reinterpret_cast<quint32*>(const_cast<uchar*>(target->constScanLine(span.y)));
            int x = span.x0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            for (; x + 4 <= span.x1; x += 4) {
                const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
                const __m128i empty = _mm_cmpeq_epi32(src, zero);
                const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
                // Where the source pixel is 0 the mask keeps the target, elsewhere it clears it:
                // A, 0, 0, B over p, q, r, s gives A, q, r, B.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(src, _mm_and_si128(dst, empty)));
            }
#endif
            for (; x < span.x1; ++x)
                d[x] = s[x] ? s[x] : d[x];
        }
        return;
    }
    painter.drawImage(used.topLeft() + visible.topLeft(), image, used);
}

void CMeasureLayer::Draw(QPainter& painter, const QRect& visible, const MeasureDrawContext& ctx, CImageMeasure& store,
                         int selectedItem, const CMeasureOverlay::DisplaceHook& displace)
{
    const int count = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    const QTransform& world = painter.worldTransform();
    // Put() writes layer rows straight to device rows, so the visible area's corner must fall on
    // device pixel (0, 0): an area starting at (100, 40) needs a translation of exactly (-100,
    // -40). Clipping and other composition modes are excluded because a direct copy would ignore
    // them.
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
        // With 5 items and index 2 selected, below takes 0 and 1 and above takes 3 and 4. Without
        // a selection below takes them all and above is empty.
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
        // Copied before the build, an item whose label was placed by it would differ at the next
        // paint and force another build.
        key.items.assign(store.items, store.items + count);
        valid = true;
        ++builds;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    below.Put(painter, visible);
    if (selected >= 0)
        CMeasureOverlay::DrawSelected(painter, ctx, store.items[selected], selected, displace);
    above.Put(painter, visible);
}
