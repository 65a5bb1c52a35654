#pragma once
// Draws the committed measurement items over the picture: each shape in its
// own colour and width (the selected one in red), and its label with the item
// number or its results. Label placement and size are written back into the
// item, because picking and label drags use them.
#include "measure/MeasureItem.h"

#include <QFont>
#include <QFontMetrics>
#include <QObject>
#include <QPen>
#include <QHash>
#include <QStaticText>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class CImageMeasure;
class CMeasureLayer;
class CMeasureToolMode;
class CImageView;
class QPainter;
struct CViewTransform;

// Laid-out label texts and their widths, kept from paint to paint: the same
// few hundred strings are drawn on every repaint.
class CMeasureTextCache {
public:
    struct Entry {
        QStaticText text;
        int advance = 0;
    };
    const Entry& Get(const QString& text, const QFont& font, const QFontMetrics& metrics);

private:
    static constexpr int MAX_ENTRIES = 4096;
    QFont font;
    QHash<QString, Entry> entries;
};

// Everything an item's drawing depends on besides the item.
struct MeasureDrawContext {
    double zoom = 1.0;
    int labelMode = 0;
    double factor = 1.0;   // units per pixel of the active scale
    int decimals = 1;      // always within 0...4
    QFont font;
    QFontMetrics metrics{QFont()};
    int lineHeight = 17;
    CMeasureTextCache* textCache = nullptr;  // optional

    MeasureDrawContext() = default;
    MeasureDrawContext(double zoom, int labelMode, double factor, int decimals, const QFont& font, int lineHeight);
    // The view's label font, the tools' label mode, the view's settings' scale and decimals.
    static MeasureDrawContext ForView(const CImageView& view, double zoom);
    // Spacing of the lines of a label, in image pixels.
    int LineSpacing() const;
};

namespace MeasureDraw {
// Colours are 0x00BBGGRR.
QColor ToQColor(uint32_t color);
QPen ItemPen(const MeasureItem& item);
QPen SelectedPen();

// Shape, then label; number counts from 1. Writes the label's default place
// and its size into item.labelRect. Items of an unknown type draw nothing.
void DrawItem(QPainter& painter, const MeasureDrawContext& ctx, MeasureItem& item, int number, bool selected);
void DrawShape(QPainter& painter, const MeasureDrawContext& ctx, const MeasureItem& item, const QPen& pen);
void DrawLabel(QPainter& painter, const MeasureDrawContext& ctx, MeasureItem& item, int number, const QColor& text);

// The label's place when none is stored yet, in image pixels.
MeasurePoint DefaultLabelPosition(const MeasureItem& item);
// The label's text lines: the number, or one line per result.
QStringList LabelLines(const MeasureItem& item, int number, const MeasureDrawContext& ctx);
// The points that carry a handle square when the item is selected.
std::vector<MeasurePoint> HandlePoints(const MeasureItem& item);
// Squares of +-HANDLE_HALF image pixels around the points, in the red pen.
void DrawHandles(QPainter& painter, double zoom, const std::vector<MeasurePoint>& points);
}

// The overlay of one view, at its last stage, shown unless the tools hide the
// measurements. Edit mode owns the selection: selectedItem tells which item
// is drawn selected, and displaceSelected gets the stored selected item and a
// copy to change, returning true when the copy is to be drawn instead.
class CMeasureOverlay : public QObject {
    Q_OBJECT
public:
    using DisplaceHook = std::function<bool(const MeasureItem& stored, int index, MeasureItem& shown)>;

    CMeasureOverlay(CImageView& view, std::shared_ptr<const CMeasureToolMode> tools);
    ~CMeasureOverlay() override;
    // Creates the overlay of a view and adds its drawing step.
    static CMeasureOverlay* Install(CImageView& view, std::shared_ptr<const CMeasureToolMode> tools);
    static CMeasureOverlay* Of(const CImageView& view);

    // Draws the store as the view's state asks (nothing while hidden).
    void Draw(QPainter& painter, const CViewTransform& transform);
    static void DrawStore(QPainter& painter, const MeasureDrawContext& ctx, CImageMeasure& store, int selectedItem,
                          const DisplaceHook& displace = {});
    // The selected item in red with its handles, where a drag in progress
    // (displace) would leave it; the one drawing of it, layered or not.
    static void DrawSelected(QPainter& painter, const MeasureDrawContext& ctx, MeasureItem& stored, int index,
                             const DisplaceHook& displace);

    std::function<int()> selectedItem;  // -1 or none: no item is selected
    DisplaceHook displaceSelected;

    // The kept layers of the items that do not move.
    const CMeasureLayer& Layers() const;

private:
    CMeasureTextCache textCache;
    std::unique_ptr<CMeasureLayer> layers;
    CImageView& view;
    std::shared_ptr<const CMeasureToolMode> tools;
};
