#pragma once
// The committed measurements drawn once into transparent layers of the
// visible picture and put over each paint, redrawn only when what they show
// changes: the items, the zoom, the visible part (scroll), the label mode,
// font, scale or decimals, or the selection. The selected item is never in
// a layer: it is drawn on every paint, between the layer of the items
// before it and the layer of those after it, so an edit drag redraws only
// the item that moves and the stacking order stays that of the store.
#include "measure/MeasureItem.h"
#include "measure/ui/CMeasureOverlay.h"

#include <QImage>
#include <QRect>
#include <vector>

class CMeasureLayer {
public:
    // Draws store like CMeasureOverlay::DrawStore into painter, whose device
    // is the picture part `visible` (painter translated by -visible.topLeft()).
    // Falls back to drawing directly when the painter is not such.
    void Draw(QPainter& painter, const QRect& visible, const MeasureDrawContext& ctx, CImageMeasure& store,
              int selectedItem, const CMeasureOverlay::DisplaceHook& displace);
    // Drops the layers (the next Draw makes them anew).
    void Clear();
    // Times the layers were made, for tests of when they are.
    int Builds() const { return builds; }

    // Layers above this many pixels are not kept (a whole large picture
    // rendered for saving): such paints draw directly.
    static constexpr long long MAX_LAYER_PIXELS = 16LL << 20;

private:
    struct Layer {
        QImage image;      // premultiplied ARGB, transparent where nothing is drawn
        QRect used;        // the part with anything drawn, in layer coordinates
        bool opaque = true;  // every drawn pixel fully opaque (nothing is smoothed)
        struct Span {
            int y, x0, x1;  // columns [x0, x1) of row y hold drawn pixels
        };
        std::vector<Span> spans;
        void Build(const QRect& visible, const MeasureDrawContext& ctx, CImageMeasure& store, int first, int last);
        void Put(QPainter& painter, const QRect& visible) const;
    };
    struct Key {
        double zoom = 0;
        QRect visible;
        int labelMode = -1;
        double factor = 0;
        int decimals = -1;
        QFont font;
        int lineHeight = 0;
        int selected = -1;
        std::vector<MeasureItem> items;  // as they were after drawing, the selected one aside
    };
    bool Matches(const QRect& visible, const MeasureDrawContext& ctx, const CImageMeasure& store, int selected) const;

    Layer below, above;
    Key key;
    bool valid = false;
    int builds = 0;
};
