/*
 * Exercises the measuring tools of the image view: grey profile, distance, cross lines and scale
 * bar. Commands switch a tool on, simulated mouse input moves it through its states, and
 * RenderOneToOne then draws the overlays into an image whose coloured pixels are checked. Cursor,
 * density and message texts are caught by a status recorder attached to the app. Scales are read
 * from the app's systemProperty, which the tests fill directly or through the calibration dialog.
 * A pointer move comes before a first click, since it places the cursor the tool uses.
 */
#include "common/CStatusRecorder.h"
#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "image/ui/CViewTools.h"
#include "measure/ui/CScaleSetDlg.h"
#include "platform/ui/CModalRunner.h"
#include "image/ViewFixture.h"
#include "common/ViewModes.h"

#include <QLineEdit>
#include <QTest>

namespace {
// Returns the command state for checking the flags. The result of Update is not examined here.
CCmdUI Query(CImageView& v, int id)
{
    CCmdUI ui;
    ui.id = id;
    v.Update(ui);
    return ui;
}

struct ViewTools : ViewFixture {
    CStatusRecorder status;
    void SetUp() override
    {
        // The base class goes first because app is used on the next line.
        ViewFixture::SetUp();
        app->status = &status;
    }
    void TearDown() override
    {
        // Detached before the base class takes its own state down, so nothing there reports to the
        // recorder.
        app->status = nullptr;
        ViewFixture::TearDown();
    }
    // A view at zoom 1 with the picture at the client's corner, so client
    // and image coordinates are the same.
    CImageView& OneToOneView(int w, int h)
    {
        CImageView& v = MakeView(w, h);
        v.Dispatch(ID_VIEW_ZOOM_FIT);  // leaves fit mode at zoom 1
        v.Repaint();
        return v;
    }
    void Move(CImageView& v, QPoint p)
    {
        // A move to where the pointer already is sends nothing: step aside first.
        QTest::mouseMove(v.viewport(), p + QPoint(1, 1));
        QTest::mouseMove(v.viewport(), p);
    }
    void Click(CImageView& v, QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseClick(v.viewport(), b, {}, p);
    }
    // Appends a scale and makes it active: with ScaleCnt at 0 it fills slot 0, sets ScaleActive to
    // 0 and leaves ScaleCnt at 1. The factor is in units per image pixel, so ticks lie interval /
    // factor pixels apart.
    void AddScale(double factor, int interval = 10)
    {
        CSystemProperty& sp = app->systemProperty;
        sp.scales[sp.ScaleCnt] = {0, factor, QStringLiteral("x40"), interval};
        sp.ScaleActive = sp.ScaleCnt++;
    }
};

const QRgb RED = qRgb(255, 0, 0);
}

TEST_F(ViewTools, ProfileOnlyInGreyAndTurnedOffByBlackAndWhite)
{
    SetImage(cv::Mat(100, 100, CV_8UC3, cv::Scalar(1, 2, 3)));
    CImageView& v = OneToOneView(300, 200);
    // The view starts in colour mode, where the profile is not offered.
    EXPECT_FALSE(Query(v, ID_TOOL_PROFILE).enabled);
    v.Dispatch(ID_CAMERA_GRAY);
    EXPECT_TRUE(Query(v, ID_TOOL_PROFILE).enabled);
    v.Dispatch(ID_TOOL_PROFILE);
    EXPECT_EQ(Profile(v).state, 1);
    EXPECT_TRUE(Query(v, ID_TOOL_PROFILE).checked);
    v.Dispatch(ID_CAMERA_BINARY);
    // Switching to black and white also ends a running profile; the tool is not just disabled in
    // the menu.
    EXPECT_EQ(Profile(v).state, 0);
}

TEST_F(ViewTools, ProfileDrawsBlackOnTheBaseLineAndWhiteAtTheTop)
{
    // The curve is drawn at y = (256 - value) >> 1: 0 gives 128, 255 gives 0 and 100 gives 78.
    struct Case { int rowValue; int expectedY; } cases[] = {{0, 128}, {255, 0}, {100, 78}};
    SetImage(cv::Mat(200, 300, CV_8UC1, cv::Scalar(100)));
    CImageView& v = OneToOneView(400, 300);
    v.Dispatch(ID_CAMERA_GRAY);
    v.Dispatch(ID_TOOL_PROFILE);
    for (const auto& c : cases) {
        cv::Mat m(200, 300, CV_8UC1, cv::Scalar(100));
        // Only the row under the cursor changes, so the horizontal curve is a straight line and
        // can be checked at two distant columns.
        m.row(50).setTo(c.rowValue);
        SetImage(m);
        Move(v, QPoint(150, 50));
        EXPECT_EQ(v.cursorPoint, QPoint(150, 50));
        const QImage pic = v.RenderOneToOne();
        EXPECT_EQ(pic.pixel(20, c.expectedY), RED) << c.rowValue;
        EXPECT_EQ(pic.pixel(260, c.expectedY), RED) << c.rowValue;
        // The column through the cursor is 100 everywhere: x = (256 - 100) >> 1.
        EXPECT_EQ(pic.pixel(78, 170), RED);
        // The read-out names the cursor point and the grey value of its row, which differs from
        // the background in the first two cases.
        EXPECT_EQ(status.cursor, QPoint(150, 50));
        EXPECT_EQ(status.density, c.rowValue);
    }
}

TEST_F(ViewTools, DeepImagesReadOutTheGreyTheyShow)
{
    // A 16-bit or floating-point grey image is shown by its upper bits; the
    // profile and the density read the same 0...255.
    const struct {
        int type;
        double rowValue, background;  // in the image's own units
        int shown;
    } cases[] = {{CV_16UC1, 100 * 256, 30 * 256, 100}, {CV_16UC1, 65535, 0, 255}, {CV_32FC1, 0.0, 0.5, 0}};
    SetImage(cv::Mat(200, 300, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(400, 300);
    v.Dispatch(ID_CAMERA_GRAY);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " value " << c.rowValue);
        cv::Mat m(200, 300, c.type, cv::Scalar(c.background));
        m.row(50).setTo(c.rowValue);
        SetImage(m);
        // Each tool is switched on and off within the case, so profile and distance are read
        // separately and the next case starts with neither.
        v.Dispatch(ID_TOOL_PROFILE);
        Move(v, QPoint(150, 50));
        const QImage pic = v.RenderOneToOne();
        const int y = (256 - c.shown) >> 1;
        EXPECT_EQ(pic.pixel(20, y), RED);
        EXPECT_EQ(pic.pixel(260, y), RED);
        EXPECT_EQ(status.density, c.shown);
        v.Dispatch(ID_TOOL_PROFILE);
        v.Dispatch(ID_TOOL_DISTANCE);
        Move(v, QPoint(150, 50));
        // The profile has already left the right density in the recorder. The impossible -1 makes
        // sure that the distance tool writes it again during this render.
        status.density = -1;
        v.RenderOneToOne();
        EXPECT_EQ(status.density, c.shown);
        v.Dispatch(ID_TOOL_DISTANCE);
    }
}

TEST_F(ViewTools, ProfileFreezesOnAClickAndNothingIsDrawnOutsideTheImage)
{
    SetImage(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(300, 200);
    v.Dispatch(ID_CAMERA_GRAY);
    v.Dispatch(ID_TOOL_PROFILE);
    Move(v, QPoint(40, 40));
    Click(v, QPoint(40, 40));
    // A left click freezes the profile, state 1 to 2; the right click below releases it again.
    EXPECT_EQ(Profile(v).state, 2);
    Move(v, QPoint(60, 60));
    EXPECT_EQ(v.cursorPoint, QPoint(40, 40));  // frozen
    Click(v, QPoint(60, 60), Qt::RightButton);
    EXPECT_EQ(Profile(v).state, 1);
    Move(v, QPoint(250, 150));  // outside the 100 x 100 image
    // Values that no read-out would give. They must survive the render, which shows that a cursor
    // outside the image reports nothing.
    status.cursor = {-7, -7};
    const QImage pic = v.RenderOneToOne();
    EXPECT_EQ(pic.pixel(20, 128 < pic.height() ? 50 : 0), qRgb(0, 0, 0));
    EXPECT_EQ(status.cursor, QPoint(-7, -7));
}

TEST_F(ViewTools, DistanceReadOutBetweenTwoPoints)
{
    SetImage(cv::Mat(100, 100, CV_8UC1, cv::Scalar(33)));
    CImageView& v = OneToOneView(300, 200);
    v.Dispatch(ID_TOOL_DISTANCE);
    EXPECT_TRUE(Query(v, ID_TOOL_DISTANCE).checked);
    Move(v, QPoint(10, 20));
    Click(v, QPoint(10, 20));
    // The first click fixes the base point. In state 2 the second point still follows the mouse,
    // until another click moves on to state 3.
    EXPECT_EQ(Distance(v).state, 2);
    Move(v, QPoint(13, 16));
    Click(v, QPoint(13, 16));
    EXPECT_EQ(Distance(v).state, 3);
    EXPECT_EQ(Distance(v).secondPoint, QPoint(13, 16));
    v.RenderOneToOne();
    // A 3-4-5 triangle: the points differ by 3 columns and 4 rows, so the distance is 5 and the
    // angle atan(4 / 3) = 53.1301 degrees.
    EXPECT_DOUBLE_EQ(Distance(v).distancePixels, 5.0);
    EXPECT_EQ(status.message, QString::fromUtf8("基準(10, 20)  dX = 3  dY = 4  θ = 53.1301"));
    EXPECT_EQ(status.cursor, QPoint(13, 16));
    EXPECT_EQ(status.density, 33);
    // The second point stays fixed while the mouse moves on.
    Move(v, QPoint(50, 50));
    EXPECT_EQ(Distance(v).secondPoint, QPoint(13, 16));
    // Right clicks go back one state at a time, 3 to 2 and then 2 to 1.
    Click(v, QPoint(50, 50), Qt::RightButton);
    EXPECT_EQ(Distance(v).state, 2);
    Click(v, QPoint(50, 50), Qt::RightButton);
    EXPECT_EQ(Distance(v).state, 1);
    // Equal points: distance 0 and angle 0.
    Move(v, QPoint(30, 30));
    // Both clicks land on one point with no move between them. With both differences 0 the angle
    // has no direction and is expected as 0.
    Click(v, QPoint(30, 30));
    Click(v, QPoint(30, 30));
    v.RenderOneToOne();
    EXPECT_EQ(Distance(v).distancePixels, 0.0);
    EXPECT_TRUE(status.message.endsWith(QString::fromUtf8("θ = 0.0000")));
}

TEST_F(ViewTools, DistanceTextsShowTheUnitOnTheImage)
{
    SetImage(cv::Mat(100, 160, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(300, 200);
    v.Dispatch(ID_TOOL_DISTANCE);
    Move(v, QPoint(10, 20));
    Click(v, QPoint(10, 20));
    Move(v, QPoint(13, 16));
    Click(v, QPoint(13, 16));
    const QImage pic = v.RenderOneToOne();
    // Green text starts at the base point.
    bool green = false;
    for (int y = 20; y < 50 && !green; ++y)
        for (int x = 10; x < 90 && !green; ++x)
            green = pic.pixel(x, y) == qRgb(0, 255, 0);
    EXPECT_TRUE(green);
}

TEST_F(ViewTools, DoubleClickInTheFixedStateCalibratesAScale)
{
    SetImage(cv::Mat(300, 300, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(400, 400);
    int rebuilt = 0;
    QObject::connect(&v, &CImageView::resultsChanged, [&] { ++rebuilt; });
    v.Dispatch(ID_TOOL_DISTANCE);
    Move(v, QPoint(20, 100));
    Click(v, QPoint(20, 100));
    Move(v, QPoint(220, 100));
    Click(v, QPoint(220, 100));
    double offered = -1;
    // Answers the modal dialog from code, so the test does not wait for a user. It has to be in
    // place before the double click that opens the dialog. The cast to a reference throws if
    // another dialog appears.
    CScopedModalHook hook([&](QDialog& d) {
        auto& dlg = dynamic_cast<CScaleSetDlg&>(d);
        offered = dlg.Distance();
        dlg.lengthEdit->setText("100");
        dlg.nameEdit->setText(QString::fromUtf8("対物10倍"));
        dlg.accept();
        return dlg.result();
    });
    QTest::mouseDClick(v.viewport(), Qt::LeftButton, {}, QPoint(220, 100));
    // The dialog is offered the measured length, 220 - 20 = 200 pixels. The entered length of 100
    // then makes the factor 100 / 200 = 0.5 units per pixel.
    EXPECT_DOUBLE_EQ(offered, 200.0);
    const CSystemProperty& sp = app->systemProperty;
    ASSERT_EQ(sp.ScaleCnt, 1);
    EXPECT_DOUBLE_EQ(sp.scales[0].factor, 0.5);
    EXPECT_EQ(sp.ScaleActive, 0);
    EXPECT_EQ(sp.ScaleUnitName(), QString::fromUtf8("μm"));
    EXPECT_GE(rebuilt, 1);
    // The double click calibrates without disturbing the measurement, which stays fixed.
    EXPECT_EQ(Distance(v).state, 3);
}

TEST_F(ViewTools, CrossLineTicksAtTheScaleStep)
{
    SetImage(cv::Mat(201, 301, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(400, 300);
    v.Dispatch(ID_TOOL_CROSSLINE);
    EXPECT_TRUE(Query(v, ID_TOOL_CROSSLINE).checked);
    const QRgb YELLOW = qRgb(255, 255, 0);
    QImage pic = v.RenderOneToOne();
    // Centre (150, 100); ticks every 10 pixels, half-lengths 3, 6 at 50, 9 at 100.
    EXPECT_EQ(pic.pixel(150, 5), YELLOW);
    EXPECT_EQ(pic.pixel(5, 100), YELLOW);
    // Offsets from the centre column 150: 10 is a short tick, 50 a middle one, 100 a long one, on
    // either side. The pixel just past the half-length must be free, so the length is checked
    // exactly.
    struct Tick { int x; int half; } ticks[] = {{160, 3}, {140, 3}, {200, 6}, {250, 9}, {50, 9}};
    for (const auto& t : ticks) {
        EXPECT_EQ(pic.pixel(t.x, 100 - t.half), YELLOW) << t.x;
        EXPECT_NE(pic.pixel(t.x, 100 - t.half - 1), YELLOW) << t.x;
    }
    // Halfway between two ticks, at the height a short tick would reach.
    EXPECT_NE(pic.pixel(155, 97), YELLOW);
    // A scale of 0.5 units per pixel with interval 10: ticks 20 pixels apart.
    AddScale(0.5);
    pic = v.RenderOneToOne();
    EXPECT_EQ(pic.pixel(170, 97), YELLOW);
    // Column 160 carried a tick before the scale was added, so this shows that the old spacing is
    // gone.
    EXPECT_NE(pic.pixel(160, 97), YELLOW);
}

TEST_F(ViewTools, ScaleBarSpansTenDivisions)
{
    SetImage(cv::Mat(300, 400, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(500, 400);
    v.Dispatch(ID_TOOL_SCALEBAR);
    EXPECT_TRUE(Query(v, ID_TOOL_SCALEBAR).checked);
    const QRgb MAGENTA = qRgb(255, 0, 255);
    // Gives the first and last magenta column of a row, or -1 for both when the row has none.
    auto rowSpan = [&](const QImage& pic, int y) {
        int first = -1, last = -1;
        for (int x = 0; x < pic.width(); ++x)
            if (pic.pixel(x, y) == MAGENTA) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return std::make_pair(first, last);
    };
    QImage pic = v.RenderOneToOne();
    const int y0 = 300 - 50;
    auto [a, b] = rowSpan(pic, y0);
    EXPECT_NEAR(a, 30, 1);
    EXPECT_NEAR(b, 130, 1);  // 10 divisions of 10 image pixels
    // With no scale defined the interval is 10 and the unit is the pixel, so ten divisions read
    // 100.
    EXPECT_EQ(QString::asprintf("%d ", ScaleInterval(app->systemProperty) * 10) + app->systemProperty.ScaleUnitName(),
              QStringLiteral("100 pix"));
    AddScale(0.5);
    pic = v.RenderOneToOne();
    std::tie(a, b) = rowSpan(pic, y0);
    // The length is compared instead of the ends. Each end may be one pixel off, hence the
    // tolerance of 2.
    EXPECT_NEAR(b - a, 200, 2);  // 10 divisions of 20 image pixels
}

TEST_F(ViewTools, CrossLinesAndScaleBarStayBoundedWithExtremeFactors)
{
    // Factor -> tick step 10 / factor image pixels: from far beyond the
    // picture to far below a pixel. Each paint must end, draw both lines and
    // the bar's horizontal axis over the visible part.
    SetImage(cv::Mat(201, 301, CV_8UC1, cv::Scalar(0)));
    CImageView& v = OneToOneView(400, 300);
    v.Dispatch(ID_TOOL_CROSSLINE);
    v.Dispatch(ID_TOOL_SCALEBAR);
    const QRgb YELLOW = qRgb(255, 255, 0), MAGENTA = qRgb(255, 0, 255);
    // The steps run from 1e301 pixels for factor 1e-300, far too large for an integer coordinate,
    // down to 1e-299 for 1e300, where stepping tick by tick would practically never reach the
    // edge.
    const struct {
        double factor;
        bool denseTicks;  // ticks closer than a pixel: every pixel of the line carries one
        bool barBeyondPicture;
    } cases[] = {{1e-10, false, true}, {1e-300, false, true}, {1e6, true, false},
                 {1e12, true, false},  {1e300, true, false}};
    for (const auto& c : cases) {
        // Starts the list again so that AddScale uses slot 0 for each factor.
        app->systemProperty.ScaleCnt = 0;
        AddScale(c.factor);
        const QImage pic = v.RenderOneToOne();
        EXPECT_EQ(pic.pixel(150, 5), YELLOW) << c.factor;
        EXPECT_EQ(pic.pixel(290, 100), YELLOW) << c.factor;
        // Dense ticks merge into a band of the longest tick (9 pixels).
        EXPECT_EQ(pic.pixel(120, 100 - 9) == YELLOW, c.denseTicks) << c.factor;
        // The same check on the vertical line, whose ticks extend sideways: column 159 is 9 pixels
        // from the centre.
        EXPECT_EQ(pic.pixel(150 + 9, 170) == YELLOW, c.denseTicks) << c.factor;
        EXPECT_NE(pic.pixel(120, 100 - 10), YELLOW) << c.factor;
        // The bar starts 30 pixels in; ten divisions of a huge step reach past the picture.
        const int y0 = 201 - 50;
        EXPECT_EQ(pic.pixel(30, y0), MAGENTA) << c.factor;
        // With a tiny step ten divisions are shorter than a pixel, so the bar ends near column 30
        // and column 250 stays black.
        EXPECT_EQ(pic.pixel(250, y0) == MAGENTA, c.barBeyondPicture) << c.factor;
    }
}
