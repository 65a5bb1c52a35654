/*
 * Tests how measurements and their labels are drawn, partly through MeasureDraw alone and partly
 * through a whole view. The first group passes items and a context straight in and checks label
 * text, default label positions and pen widths. The view tests put items in the document's store,
 * call Render and then probe single pixels or count a colour in a small area. Rendering also
 * writes label rectangles back into the store, so a test has to render before it reads a label's
 * size or place.
 */
#include "ToolsFixture.h"

#include "platform/CommandIds.h"
#include "measure/MeasureGeometry.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureOverlay.h"

#include <QFontMetrics>

namespace {
// The colour a selected item takes in place of its own, which is why the items here are given
// green, blue or yellow.
const QRgb kRed = qRgb(255, 0, 0);

MeasureDrawContext Context(int labelMode, double factor, int decimals, double zoom = 1.0)
{
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPixelSize(15);
    return MeasureDrawContext(zoom, labelMode, factor, decimals, font, 17);
}

// Counts exact matches only, so pixels blended with the background don't count. QRect's bottom and
// right are the last row and column inside, hence the <= in both loops. The area has to lie within
// the image.
int CountColour(const QImage& img, QRgb colour, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) == colour)
                ++n;
    return n;
}
}

TEST(MeasureLabels, ResultLinesCarryTheirPrefixesAndDecimals)
{
    CImageMeasure store;
    store.Add(ComputeLine, {0, 0}, {30, 40});
    store.Add(ComputeAngle, {10, 0}, {0, 0}, {0, 10});
    store.Add(ComputeInterval, {0, 0}, {10, 0}, {5, 7});
    store.Add(ComputeRect, {50, 40}, {10, 20});
    store.Add(ComputeCircleAroundCenter, {0, 0}, {0, 10});
    store.Add(ComputeEllipse, {0, 0}, {20, 0}, {10, 5});
    const MeasurePoint tri[] = {{0, 0}, {4, 0}, {4, 3}};
    store.Add(ComputePolygon, tri, 3);
    store.Add(ComputePerpendicular, {0, 0}, {10, 0}, {3, 8});
    // Set by hand to get a slanted ellipse: the value is in radians, and 0.5 is shown as 28.6
    // degrees.
    store.items[5].angle = 0.5;

    // The factor of 0.5 applies once to lengths and twice to areas. The line is 50 long and shows
    // 25.0; the rectangle's area of 40 * 20 = 800 shows 200.0. Its width and height keep the sign
    // of the drag from (50, 40) to (10, 20), -40 and -20 before scaling, while perimeter and area
    // are positive.
    const struct {
        int item;
        int decimals;
        std::vector<const char*> lines;
    } cases[] = {
        {0, 1, {"長さ:25.0"}},
        {1, 2, {"角度:90.00"}},  // angles ignore the scale
        {2, 0, {"距離:4"}},
        {3, 1, {"幅    :-20.0", "高さ  :-10.0", "周囲長:60.0", "面積  :200.0"}},
        {4, 3, {"周囲長:31.416", "面積  :78.540", "半径  :5.000"}},
        {5, 1, {"周囲長:24.2", "面積  :39.3", "角度  :28.6"}},
        {6, 4, {"周囲長:6.0000", "面積  :1.5000"}},
        {7, 9, {"距離:4.0000"}},   // more than four decimals is four
        {0, -3, {"長さ:25"}},      // fewer than none is none
    };
    for (const auto& c : cases) {
        const QStringList got = MeasureDraw::LabelLines(store.items[c.item], c.item + 1, Context(1, 0.5, c.decimals));
        QStringList want;
        for (const char* s : c.lines)
            want << QString::fromUtf8(s);
        EXPECT_EQ(got, want) << c.item << " decimals " << c.decimals;
    }
    // Label mode 0 shows the item number alone, whatever the type, scale or decimals.
    EXPECT_EQ(MeasureDraw::LabelLines(store.items[3], 4, Context(0, 0.5, 1)), QStringList{"4"});
}

TEST(MeasureLabels, DefaultPositionsAreTheIntegerMeansOfEachType)
{
    CImageMeasure s;
    s.Add(ComputeLine, {1, 2}, {4, 7});
    s.Add(ComputeAngle, {0, 0}, {10, 0}, {11, 11});
    s.Add(ComputeRect, {10, 10}, {3, 5});
    s.Add(ComputeCircle2Pt, {0, 0}, {10, 0});
    const MeasurePoint quad[] = {{0, 0}, {10, 0}, {10, 10}, {1, 9}};
    s.Add(ComputePolygon, quad, 4);
    s.Add(ComputePerpendicular, {0, 0}, {10, 0}, {5, 9});
    // Divisions drop the fraction. The line gives (5 / 2, 9 / 2) = (2, 4), the angle averages
    // three points to (21 / 3, 11 / 3) = (7, 3), and the polygon its four vertices to (21 / 4, 19
    // / 4) = (5, 4). The perpendicular uses the middle between its third point (5, 9) and the foot
    // (5, 0), not the mean of all three points, which would give y = 3.
    const MeasurePoint want[] = {{2, 4}, {7, 3}, {6, 7}, {5, 0}, {5, 4}, {5, 4}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(MeasureDraw::DefaultLabelPosition(s.items[i]), want[i]) << i;
}

TEST_F(ToolsFixture, LabelIsPlacedOnceAndSizedFromTheFont)
{
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {20, 30}, {120, 50}), 1);
    Render();
    // A reference into the store, so the checks further down see what each later Render writes.
    const MeasureRect& r = app->document.measure.items[0].labelRect;
    const QFontMetrics fm(view->labelFont);
    // The middle of the line, (20 + 120) / 2 = 70 and (30 + 50) / 2 = 40.
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, fm.horizontalAdvance(QStringLiteral("1")));
    EXPECT_EQ(r.bottom - r.top, fm.height());

    // Moving an end point leaves the label where it is.
    app->document.measure.MoveItem(0, 2, {200, 150}, 80, 100);
    // The line's middle is now (110, 90), so a label placed anew would no longer be at (70, 40).
    Render();
    EXPECT_EQ(app->document.measure.items[0].p2, (MeasurePoint{200, 150}));
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 40);

    // Results make the label wider, so it can be picked over its whole text.
    Run(ID_MEASURE_LABEL_MODE);
    // The label's size is written while drawing, so switching the mode shows in the rectangle only
    // after this.
    Render();
    const QString text = QString::fromUtf8("長さ:") + QString::asprintf("%.1f", app->document.measure.items[0].length);
    EXPECT_EQ(r.right - r.left, fm.horizontalAdvance(text));
    EXPECT_GT(r.right - r.left, fm.horizontalAdvance(QStringLiteral("1")));
    // One pixel inside the right edge, a place the label covers only since it was widened. The
    // line is already at y = 63 below the label's left edge and falls further to the right, so the
    // hit comes from the label.
    EXPECT_EQ(app->document.measure.HitTest({r.right - 1, r.top + 1}), 0);
}

TEST_F(ToolsFixture, MultiLineLabelsKeepTheirScreenSpacingWhenZoomed)
{
    Tools(*view).labelMode = 1;
    ASSERT_EQ(app->document.measure.Add(ComputeRect, {10, 10}, {90, 70}), 1);
    const QFontMetrics fm(view->labelFont);
    // A line takes 17 screen pixels, which is 17 / zoom in the picture with the fraction dropped:
    // 17 at zoom 1, 8 at zoom 2 and 34 at zoom 0.5. Four lines therefore need 68, 32 and 136.
    const struct {
        double zoom;
        int height;  // image pixels of four lines
    } cases[] = {{1.0, 4 * 17}, {2.0, (4 * 8 * 2) / 2}, {0.5, static_cast<int>(4 * 34 * 0.5 / 0.5)}};
    for (const auto& c : cases) {
        view->zoom = c.zoom;
        MeasureRect& r = app->document.measure.items[0].labelRect;
        r.right = r.left;  // force the size to be written again
        Render();
        EXPECT_EQ(r.left, 50);
        EXPECT_EQ(r.top, 40);
        const QString area = QString::fromUtf8("面積  :4800.0");
        // The label is as wide as its area line, 80 * 60 = 4800. The text keeps its size on the
        // screen, so its width in the picture shrinks as the zoom grows.
        EXPECT_EQ(r.right - r.left, static_cast<int>(fm.horizontalAdvance(area) / c.zoom)) << c.zoom;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.zoom;
    }
}

TEST_F(ToolsFixture, ItemsAreDrawnInTheirColourAndTheSelectedOneInRed)
{
    app->document.measure.defaultColor = MakeRgb(0, 255, 0);
    app->document.measure.defaultLineWidth = 1;
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {10, 150}, {200, 150}), 1);
    ASSERT_EQ(app->document.measure.Add(ComputeRect, {20, 20}, {120, 100}), 1);
    ASSERT_EQ(app->document.measure.Add(ComputeCircleAroundCenter, {220, 60}, {250, 60}), 1);
    QImage img = Render();
    const QRgb green = qRgb(0, 255, 0);
    EXPECT_EQ(img.pixel(150, 150), green);
    EXPECT_EQ(img.pixel(60, 20), green);   // rectangle top edge
    EXPECT_EQ(img.pixel(120, 50), green);  // right edge
    // The radius is 250 - 220 = 30, which puts the rim at x = 250 and x = 190 on row 60.
    EXPECT_EQ(img.pixel(250, 60), green);  // circle rim
    EXPECT_EQ(img.pixel(190, 60), green);
    EXPECT_NE(img.pixel(220, 40), green);  // inside the circle

    // Item 1 is the rectangle; the line is looked at again below to show that other items keep
    // their colour.
    Edit(*view).selectedItem = 1;
    img = Render();
    EXPECT_EQ(img.pixel(60, 20), kRed);
    EXPECT_EQ(img.pixel(150, 150), green);
    // Width 2 and handle squares of +-10 image pixels around the corners.
    EXPECT_GE(CountColour(img, kRed, QRect(60, 18, 1, 5)), 2);
    // On the left side of the square around corner (20, 20), at 20 - 10. The next probe is on the
    // right side of the one around (120, 100), at 120 + 10.
    EXPECT_EQ(img.pixel(10, 15), kRed);
    EXPECT_EQ(img.pixel(130, 95), kRed);
}

TEST(MeasureDrawing, PensAreAsWideAsTheDisplaySettingsOfferAndNoWider)
{
    // Width -> pixels across the line; a width only a data file can hold
    // draws as the widest the dialog offers.
    const struct {
        int width;
        int across;
    } cases[] = {{1, 1}, {100, 100}, {150, 150}, {255, 255}, {999, 255}, {0, 1}};
    // Counts one column across a horizontal line, so the number of green pixels is the pen's
    // width. With the line at y = 300 in 600 rows, even 255 pixels fit without being cut off.
    for (const auto& c : cases) {
        MeasureItem it;
        ComputeLine(it, {20, 300}, {580, 300});
        it.color = MakeRgb(0, 255, 0);
        it.lineWidth = c.width;
        QImage img(600, 600, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        MeasureDraw::DrawItem(p, Context(0, 1.0, 1), it, 1, false);
        // Painting has to end before the image is read.
        p.end();
        EXPECT_EQ(CountColour(img, qRgb(0, 255, 0), QRect(100, 0, 1, 600)), c.across) << c.width;
    }
}

TEST_F(ToolsFixture, ItemsFarBeyondThePictureDrawTheirVisiblePart)
{
    // Items a data file can hold: coordinates and radii near the int32
    // limits. What crosses the picture is drawn where it crosses it.
    app->document.measure.defaultColor = MakeRgb(0, 255, 0);
    const QRgb green = qRgb(0, 255, 0);
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {INT32_MIN, 20}, {INT32_MAX, 20}), 1);
    ASSERT_EQ(app->document.measure.Add(ComputeRect, {INT32_MIN, 60}, {INT32_MAX, INT32_MAX}), 1);
    // Radius one thousand million: the top of the rim passes through row 100.
    ASSERT_EQ(app->document.measure.Add(ComputeCircleAroundCenter, {150, 1000000100}, {150, 100}), 1);
    // Its first edge runs along row 150 from one int32 limit to the other, a length that doesn't
    // fit in an int32.
    const MeasurePoint far[3] = {{INT32_MIN, 150}, {INT32_MAX, 150}, {0, INT32_MAX}};
    ASSERT_EQ(app->document.measure.Add(ComputePolygon, far, 3), 1);
    // Keeps the label text away from the probed pixels and puts the rectangles right at the limit
    // for the check at the end.
    for (int i = 0; i < app->document.measure.count; ++i)
        app->document.measure.items[i].labelRect = {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX};
    // Run without and with the rectangle selected, since a selected item is drawn differently and
    // has to cope with such coordinates too.
    for (int selected : {-1, 1}) {
        Edit(*view).selectedItem = selected;
        const QImage img = Render();
        const QRgb rectColour = selected == 1 ? kRed : green;
        for (int x : {5, 150, 295}) {
            EXPECT_EQ(img.pixel(x, 20), green) << x;
            EXPECT_EQ(img.pixel(x, 60), rectColour) << x;
            EXPECT_EQ(img.pixel(x, 150), green) << x;
        }
        EXPECT_EQ(img.pixel(150, 100), green);
        // At 50 pixels from the top, a rim of radius 1000000000 has dropped by 50 * 50 /
        // 2000000000, far less than one pixel.
        EXPECT_EQ(img.pixel(100, 100), green);  // 50 pixels aside the rim is still on row 100
        EXPECT_NE(img.pixel(150, 120), green);
    }
    // Adding the text's width to a left edge this close to the limit must not wrap the right edge
    // round to a negative number.
    for (int i = 0; i < app->document.measure.count; ++i)
        EXPECT_EQ(app->document.measure.items[i].labelRect.right, INT32_MAX) << i;
}

TEST_F(ToolsFixture, TheSelectedPerpendicularKeepsItsDottedBaseInItsOwnColour)
{
    app->document.measure.defaultColor = MakeRgb(0, 0, 255);
    ASSERT_EQ(app->document.measure.Add(ComputePerpendicular, {10, 100}, {290, 100}, {150, 20}), 1);
    Edit(*view).selectedItem = 0;
    const QImage img = Render();
    const QRgb blue = qRgb(0, 0, 255);
    // Looks at 100 pixels of the base line's row, left of the measured segment at x = 150. A solid
    // line would fill all of them and a missing one none.
    const int onBase = CountColour(img, blue, QRect(20, 100, 100, 1));
    EXPECT_GT(onBase, 10);
    EXPECT_LT(onBase, 90);  // dotted: gaps between the dots
    EXPECT_EQ(CountColour(img, kRed, QRect(20, 100, 100, 1)), 0);
    EXPECT_EQ(img.pixel(150, 60), kRed);  // the measured segment
}

TEST_F(ToolsFixture, HiddenMeasurementsDrawNothingButStayInTheStore)
{
    app->document.measure.defaultColor = MakeRgb(0, 255, 0);
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {10, 150}, {200, 150}), 1);
    Run(ID_MEASURE_SHOW);
    const QImage img = Render();
    // Covers shapes and label alike, as both would be drawn in the item's green.
    EXPECT_EQ(CountColour(img, qRgb(0, 255, 0), QRect(0, 0, 300, 200)), 0);
    EXPECT_EQ(app->document.measure.count, 1);
}

TEST_F(ToolsFixture, LabelsAreDrawnAtTheirPlaceAndScaleItsPositionOnly)
{
    app->document.measure.defaultColor = MakeRgb(255, 255, 0);
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {40, 40}, {60, 40}), 1);  // label at (50, 40)
    const QFontMetrics fm(view->labelFont);
    const QRgb yellow = qRgb(255, 255, 0);
    for (double zoom : {1.0, 2.0}) {
        view->zoom = zoom;
        const QImage img = Render();
        // The label's corner scales with the zoom, (50, 40) to (100, 80), but the glyph box below
        // uses the same font size for both zooms.
        const int x = static_cast<int>(50 * zoom), y = static_cast<int>(40 * zoom);
        // Glyph pixels of "1" inside the text box below the label's corner, none left of it.
        const QRect box(x, y + 1, fm.horizontalAdvance("1"), fm.height() - 1);
        EXPECT_GT(CountColour(img, yellow, box), 3) << zoom;
        EXPECT_EQ(CountColour(img, yellow, QRect(x - 12, y + 1, 10, fm.height() - 1)), 0) << zoom;
    }
}

TEST_F(ToolsFixture, NumbersFollowTheSlotsAfterADeletion)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(app->document.measure.Add(ComputeLine, {10, 10 + i * 30}, {100, 10 + i * 30}), 1);
    // Removes the first of three lines; the one that was second moves into slot 0 and takes the
    // number 1.
    app->document.measure.DeleteItems(0, {});
    const auto ctx = MeasureDrawContext::ForView(*view, 1.0);
    EXPECT_EQ(MeasureDraw::LabelLines(app->document.measure.items[0], 1, ctx), QStringList{"1"});
    Render();
    EXPECT_EQ(app->document.measure.count, 2);
}

TEST_F(ToolsFixture, EditModeCanDrawTheSelectedItemDisplaced)
{
    app->document.measure.defaultColor = MakeRgb(0, 255, 0);
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {10, 50}, {100, 50}), 1);
    // Places the label first, so that the rectangle remembered next is a real one to compare with
    // after the displaced drawing.
    Render();
    const MeasureRect placed = app->document.measure.items[0].labelRect;
    Edit(*view).selectedItem = 0;
    CMeasureOverlay* overlay = CMeasureOverlay::Of(*view);
    ASSERT_NE(overlay, nullptr);
    // Shows the item 80 lower by computing it from the stored points into the separate item to be
    // drawn, so row 50 becomes row 130. Returning true has that displaced item drawn.
    overlay->displaceSelected = [](const MeasureItem& stored, int index, MeasureItem& shown) {
        EXPECT_EQ(index, 0);
        ComputeLine(shown, {stored.p1.x, stored.p1.y + 80}, {stored.p2.x, stored.p2.y + 80});
        return true;
    };
    const QImage img = Render();
    EXPECT_EQ(img.pixel(50, 130), kRed);
    EXPECT_NE(img.pixel(50, 50), kRed);
    EXPECT_EQ(app->document.measure.items[0].p1, (MeasurePoint{10, 50}));  // the store is untouched
    // The label's rectangle must not follow the displaced drawing either, although drawing
    // normally writes to it.
    EXPECT_EQ(app->document.measure.items[0].labelRect, placed);
}
