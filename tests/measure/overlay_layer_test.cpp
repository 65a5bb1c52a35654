// The kept layers of the measurement overlay: what they put on the picture
// is what drawing every item gives, and they are made anew exactly when what
// they show changes.
#include "ToolsFixture.h"

#include "measure/CImageMeasure.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureLayer.h"
#include "measure/ui/CMeasureOverlay.h"

#include <opencv2/core.hpp>

namespace {
// Items of every type, overlapping their neighbours, in several colours.
void Fill(CImageMeasure& s, int count)
{
    s.Clear();
    // Counts stored items and not attempts: if Add refuses a set of points, the loop goes on with
    // the next i.
    for (int i = 0; s.count < count; ++i) {
        // Cells are 70 by 60 apart while an item's points spread over 90 by 80, which makes
        // neighbours overlap and the drawing order visible. With i = 29 the origin is (370, 260),
        // and its points still lie inside a picture of 480 by 360.
        const int x = 20 + (i % 6) * 70, y = 20 + (i / 6) * 60;
        const MeasurePoint a{x, y}, b{x + 90, y + 25}, c{x + 30, y + 80};
        switch (i % 9) {
        case 0: s.Add(ComputeLine, a, b); break;
        case 1: s.Add(ComputeAngle, a, b, c); break;
        case 2: s.Add(ComputeInterval, a, b, c); break;
        case 3: s.Add(ComputeRect, a, c); break;
        case 4: s.Add(ComputeCircleAroundCenter, c, b); break;
        case 5: s.Add(ComputeCircle3Pt, a, b, c); break;
        case 6: s.Add(ComputeEllipse, a, b, c); break;
        case 7: {
            const MeasurePoint ring[] = {a, b, c, {x + 10, y + 70}};
            s.Add(ComputePolygon, ring, 4);
            break;
        }
        default: s.Add(ComputePerpendicular, a, b, c); break;
        }
        // The shift is 0, 4 or 8 bits, which gives 0x00FF8040, 0x000FF840 and 0x0000FFC0 in turn;
        // the top byte stays zero.
        s.items[s.count - 1].color = 0x00FF8000u >> (i % 3 * 4) | 0x40u;
        s.items[s.count - 1].lineWidth = 1 + i % 3;
    }
}

// Noise instead of a plain colour makes a pixel that is blended or covered wrongly stand out. The
// generator starts from the same seed on each call, so two pictures of one size begin identical
// and can be compared whole.
QImage Background(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    // A header over the image's own memory, not a copy. The line length comes from the image,
    // since its rows may be padded.
    cv::Mat m(size.height(), size.width(), CV_8UC4, img.bits(), static_cast<size_t>(img.bytesPerLine()));
    cv::RNG(3).fill(m, cv::RNG::UNIFORM, 0, 256);
    // The noise filled the fourth byte too, but Format_RGB32 expects 0xFF there.
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            row[x] |= 0xFF000000u;
    }
    return img;
}

MeasureDrawContext Context(double zoom, int labelMode, int decimals = 1, double factor = 0.5)
{
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    // A size in pixels keeps the text independent of the screen's resolution.
    font.setPixelSize(15);
    // The constructor takes factor before decimals, the reverse of this function's parameters.
    return MeasureDrawContext(zoom, labelMode, factor, decimals, font, 17);
}

// The picture part `visible` with the store drawn over it, as the view's
// paint draws it (painter translated to picture coordinates).
QImage Paint(const QRect& visible, const std::function<void(QPainter&)>& draw)
{
    QImage img = Background(visible.size());
    QPainter p(&img);
    // Puts the top left of the visible part on pixel (0, 0): with a part starting at (200, 150),
    // picture point (200, 150) is the first pixel.
    p.translate(-visible.topLeft());
    draw(p);
    return img;
}

// A displacement as an edit drag gives it.
bool MoveBy30(const MeasureItem&, int, MeasureItem& shown)
{
    // Shifts the point fields of all item types without looking at the type, so it serves
    // whichever item is selected. Only the copy to be shown is changed.
    shown.p1.x += 30;
    shown.p2.x += 30;
    shown.center.x += 30;
    shown.corner1.x += 30;
    shown.corner2.x += 30;
    for (MeasurePoint& p : shown.pts)
        p.x += 30;
    for (MeasurePoint& p : shown.vertices)
        p.x += 30;
    shown.labelRect.Offset(30, 0);
    return true;
}
}

// Draws the same thirty items once directly and twice through a layer, and asks for equal pixels.
// The selected index varies because the selected item has to keep its place in the drawing order,
// with nothing below it, nothing above it, or items on both sides.
TEST(MeasureLayer, PutsWhatDrawingEveryItemGives)
{
    struct Case {
        const char* name;
        double zoom;
        QRect visible;
        int labelMode, selected;
        bool displaced;
    } cases[] = {
        {"numbers at zoom 1", 1.0, {0, 0, 480, 360}, LABEL_NUMBERS, -1, false},
        {"results, fitted", 0.625, {0, 0, 300, 225}, LABEL_RESULTS, -1, false},
        {"zoomed and scrolled", 3.0, {200, 150, 400, 300}, LABEL_RESULTS, -1, false},
        {"a selected item between others", 1.0, {0, 0, 480, 360}, LABEL_RESULTS, 7, false},
        {"the first selected", 1.5, {30, 20, 500, 400}, LABEL_NUMBERS, 0, false},
        {"the last selected", 1.0, {0, 0, 480, 360}, LABEL_RESULTS, 29, false},
        {"the selected one dragged", 1.0, {0, 0, 480, 360}, LABEL_RESULTS, 8, true},
        {"selection beyond the items", 1.0, {0, 0, 480, 360}, LABEL_RESULTS, 77, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeasureDrawContext ctx = Context(c.zoom, c.labelMode);
        const CMeasureOverlay::DisplaceHook hook = c.displaced ? CMeasureOverlay::DisplaceHook(MoveBy30) : nullptr;
        // Two stores, because drawing writes label rectangles into the store. With a shared one,
        // the second drawing would find labels already placed by the first.
        CImageMeasure direct, layered;
        Fill(direct, 30);
        Fill(layered, 30);
        const QImage want = Paint(c.visible, [&](QPainter& p) {
            CMeasureOverlay::DrawStore(p, ctx, direct, c.selected, hook);
        });
        CMeasureLayer layer;
        for (int round = 0; round < 2; ++round) {  // made, then kept
            const QImage got = Paint(c.visible, [&](QPainter& p) {
                layer.Draw(p, c.visible, ctx, layered, c.selected, hook);
            });
            EXPECT_TRUE(got == want) << "round " << round;
        }
        // Two paints and one build: the second round came from what the first had kept.
        EXPECT_EQ(layer.Builds(), 1);
        // The labels were placed in the store as drawing places them.
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(layered.items[i].labelRect, direct.items[i].labelRect) << i;
    }
}

// Runs one layer through a chain of changes and counts its builds at each. The selected item is
// drawn afresh on every paint, so dragging or recolouring it costs no build, whereas choosing or
// dropping a selection changes which items the layer holds.
TEST(MeasureLayer, MadeAnewExactlyWhenWhatItShowsChanges)
{
    CImageMeasure store;
    Fill(store, 20);
    CMeasureLayer layer;
    QRect visible(0, 0, 480, 360);
    MeasureDrawContext ctx = Context(1.0, LABEL_RESULTS);
    int selected = -1;
    CMeasureOverlay::DisplaceHook hook;
    auto paint = [&] {
        return Paint(visible, [&](QPainter& p) { layer.Draw(p, visible, ctx, store, selected, hook); });
    };
    auto direct = [&] {
        // Drawing places labels in the store it is given; the copy keeps this control picture from
        // changing what the layer is compared against.
        CImageMeasure copy = store;
        return Paint(visible, [&](QPainter& p) { CMeasureOverlay::DrawStore(p, ctx, copy, selected, hook); });
    };
    // The steps build on one another and their order counts: item 5 can be dragged only after the
    // selection step, and the zoom of 2 has to be repeated in each later context.
    const struct Step {
        const char* name;
        std::function<void()> change;
        bool anew;
    } steps[] = {
        {"nothing", [] {}, false},
        {"an item's colour", [&] { store.items[3].color = 0x0000FF00u; }, true},
        {"an item moved", [&] { store.items[4].p1.x += 5; }, true},
        {"an item added", [&] { store.Add(ComputeLine, {5, 300}, {200, 330}); }, true},
        {"an item deleted", [&] { store.DeleteItems(0, {}); }, true},
        {"the zoom", [&] { ctx = Context(2.0, LABEL_RESULTS); }, true},
        {"the scroll", [&] { visible.translate(40, 10); }, true},
        {"the label mode", [&] { ctx = Context(2.0, LABEL_NUMBERS); }, true},
        {"the decimals", [&] { ctx = Context(2.0, LABEL_RESULTS, 3); }, true},
        {"the scale", [&] { ctx = Context(2.0, LABEL_RESULTS, 3, 0.25); }, true},
        {"the selection", [&] { selected = 5; }, true},
        {"a drag of the selected item", [&] { hook = MoveBy30; }, false},
        {"the selected item itself", [&] { store.items[5].color = 0x000000FFu; }, false},
        {"the selection gone", [&] { selected = -1; hook = nullptr; }, true},
    };
    int builds = 0;
    // Makes the layer first, so that the step that changes nothing has something to reuse.
    paint();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        builds = layer.Builds();
        s.change();
        const QImage got = paint();
        EXPECT_EQ(layer.Builds() - builds, s.anew ? 1 : 0);
        EXPECT_TRUE(got == direct());
    }
}

// With the painter scaled by 2 the layer has to give the direct picture and keep nothing, hence no
// build at all.
TEST(MeasureLayer, PaintersItCannotServeDrawDirectly)
{
    CImageMeasure direct, layered;
    Fill(direct, 10);
    Fill(layered, 10);
    const QRect visible(0, 0, 480, 360);
    const MeasureDrawContext ctx = Context(1.0, LABEL_RESULTS);
    CMeasureLayer layer;
    // Scaled: a layer of the visible part would not line up.
    auto scaled = [&](QPainter& p) { p.scale(2, 2); };
    const QImage want = Paint(visible, [&](QPainter& p) {
        scaled(p);
        CMeasureOverlay::DrawStore(p, ctx, direct, -1);
    });
    const QImage got = Paint(visible, [&](QPainter& p) {
        scaled(p);
        layer.Draw(p, visible, ctx, layered, -1, {});
    });
    EXPECT_TRUE(got == want);
    EXPECT_EQ(layer.Builds(), 0);
}

TEST_F(ToolsFixture, TheViewRepaintsFromItsLayersUntilTheStoreChanges)
{
    Fill(app->document.measure, 12);
    Tools(*view).labelMode = LABEL_RESULTS;
    const CMeasureOverlay* overlay = CMeasureOverlay::Of(*view);
    ASSERT_NE(overlay, nullptr);
    const QImage first = Render();
    // Taken as the base after the first picture, since only the difference matters and not how
    // often the view has painted so far.
    const int builds = overlay->Layers().Builds();
    EXPECT_TRUE(Render() == first);
    view->Repaint();
    EXPECT_EQ(overlay->Layers().Builds(), builds);
    // Written straight into the store with no notice to the view; the next paint has to find the
    // change by itself.
    app->document.measure.items[2].color = 0x000000FFu;
    const QImage changed = Render();
    EXPECT_EQ(overlay->Layers().Builds(), builds + 1);
    // Proves that the new colour reached the picture and that the extra build wasn't for nothing.
    EXPECT_FALSE(changed == first);
}
