/*
 * Drives a CImageView built on a fixture's app object and checks its state, its coordinate mapping
 * and the pixels it puts on screen. Most tests load an image first, build a view of a given client
 * size, then change it through commands, scroll bars, mouse events or direct writes to fields such
 * as colorMode. Results are read back from the viewport grab, from ShownImage or from
 * RenderOneToOne. Zoom commands count only outside fit mode, so tests that need an exact factor
 * dispatch ID_VIEW_ZOOM_FIT once to reach zoom 1 and then step up. Two parameterised suites cover
 * the colour modes and the shrinking of a scrolled picture.
 */
#include "ViewFixture.h"

#include "platform/CommandIds.h"
#include "image/ui/CViewMouseMode.h"
#include "common/ViewModes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>

namespace {
// Asks the view for the menu state of one command. Update must return true, so an id the view does
// not handle fails the calling test, though the test carries on with the returned flags.
CCmdUI Query(CImageView& v, int id)
{
    CCmdUI ui;
    ui.id = id;
    EXPECT_TRUE(v.Update(ui));
    return ui;
}

QRgb Gray(int v) { return qRgb(v, v, v); }
}

using ImageView = ViewFixture;

TEST_F(ImageView, ZoomStepsAndMenuStates)
{
    SetImage(Gradient(64, 48, 3));
    CImageView& v = MakeView(300, 200);
    // A new view starts in fit mode, where the factor follows the window and both zoom steps are
    // therefore disabled.
    ASSERT_TRUE(v.fitMode);
    EXPECT_FALSE(Query(v, ID_VIEW_ZOOM_IN).enabled);
    EXPECT_FALSE(Query(v, ID_VIEW_ZOOM_OUT).enabled);
    CCmdUI fit = Query(v, ID_VIEW_ZOOM_FIT);
    EXPECT_TRUE(fit.enabled);
    EXPECT_TRUE(fit.checkSet && fit.checked);

    // Leaving fit mode resets the zoom to 1.
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    EXPECT_FALSE(v.fitMode);
    EXPECT_EQ(v.zoom, 1.0);
    EXPECT_FALSE(Query(v, ID_VIEW_ZOOM_FIT).checked);
    // Zoom 1 is the lower end of the range, so zooming out is refused here even though fit mode is
    // off.
    EXPECT_FALSE(Query(v, ID_VIEW_ZOOM_OUT).enabled);

    // Each step doubles the factor: 1, 2, 4, 8. Powers of two are exact in a double, which is why
    // plain equality is enough here and in the way back down.
    for (double expected : {2.0, 4.0, 8.0}) {
        ASSERT_TRUE(Query(v, ID_VIEW_ZOOM_IN).enabled);
        v.Dispatch(ID_VIEW_ZOOM_IN);
        EXPECT_EQ(v.zoom, expected);
    }
    // 8 is the upper end of the range.
    EXPECT_FALSE(Query(v, ID_VIEW_ZOOM_IN).enabled);
    for (double expected : {4.0, 2.0, 1.0}) {
        ASSERT_TRUE(Query(v, ID_VIEW_ZOOM_OUT).enabled);
        v.Dispatch(ID_VIEW_ZOOM_OUT);
        EXPECT_EQ(v.zoom, expected);
    }
    EXPECT_FALSE(Query(v, ID_VIEW_ZOOM_OUT).enabled);
    EXPECT_TRUE(Query(v, ID_VIEW_ZOOM_IN).enabled);

    // Back to fit: the paint computes the fit factor again.
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    EXPECT_TRUE(v.fitMode);
    // The smaller of the two ratios wins so that the whole picture fits: 300 / 64 = 4.69 across,
    // 200 / 48 = 4.17 down.
    EXPECT_DOUBLE_EQ(v.zoom, 200.0 / 48.0);
}

TEST_F(ImageView, FitModeScalesAndCentresThePicture)
{
    SetImage(Gradient(640, 480, 1));
    CImageView& v = MakeView(1000, 600);
    ASSERT_EQ(v.ClientSize(), QSize(1000, 600));
    v.Repaint();
    // 1000 / 640 = 1.5625 and 600 / 480 = 1.25, so the height limits the zoom. The picture becomes
    // 800 x 600 and the 200 spare columns are split evenly, which gives the offset of 100.
    EXPECT_DOUBLE_EQ(v.zoom, 1.25);
    EXPECT_EQ(v.Transform().pictureWidth, 800);
    EXPECT_EQ(v.Transform().pictureHeight, 600);
    EXPECT_EQ(v.imageOffset, QPoint(100, 0));

    // On screen: background left and right of the picture, image pixels inside.
    const QImage shot = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(1000, 600));
    // The picture covers client columns 100 to 899, so 50 and 950 lie in the two margins.
    EXPECT_EQ(shot.pixel(50, 300), qRgb(50, 50, 50));
    EXPECT_EQ(shot.pixel(950, 300), qRgb(50, 50, 50));
    const cv::Mat& img = *app->document.currentImage.image;
    // Client x 107 is picture x 7, image x truncate(7 / 1.25) = 5.
    EXPECT_EQ(shot.pixel(107, 5), Gray(img.at<uchar>(4, 5)));
    // The last picture pixel: (899 - 100) / 1.25 = 639.2 and 599 / 1.25 = 479.2 truncate to the
    // last column and row of the image.
    EXPECT_EQ(shot.pixel(899, 599), Gray(img.at<uchar>(479, 639)));
    // The client point maps back to the image pixel.
    EXPECT_EQ(v.ImageFromClient(QPoint(107, 5)), QPoint(5, 4));
}

TEST_F(ImageView, ClientToImageAtZoomTwo)
{
    SetImage(Gradient(100, 100, 3));
    CImageView& v = MakeView(400, 400);
    v.Dispatch(ID_VIEW_ZOOM_FIT);  // zoom 1, no offset
    v.Dispatch(ID_VIEW_ZOOM_IN);
    ASSERT_EQ(v.zoom, 2.0);
    EXPECT_EQ(v.imageOffset, QPoint(0, 0));
    // Truncating division: 5 / 2 gives 2 and 7 / 2 gives 3.
    EXPECT_EQ(v.ImageFromClient(QPoint(5, 7)), QPoint(2, 3));
    // The way back yields the top left corner of the 2 x 2 block an image pixel covers, so a round
    // trip turns (5, 7) into (4, 6).
    EXPECT_EQ(v.PictureFromImage(QPoint(2, 3)), QPoint(4, 6));
}

TEST_F(ImageView, ScrollingShowsTheOtherPartOfTheZoomedPicture)
{
    SetImage(Gradient(200, 100, 1));
    CImageView& v = MakeView(120, 120);
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    v.Dispatch(ID_VIEW_ZOOM_IN);  // picture 400 x 200
    v.Dispatch(ID_VIEW_ZOOM_IN);  // picture 800 x 400
    ASSERT_EQ(v.zoom, 4.0);
    // The scroll values below would be clamped to 0 if the picture had no range to scroll in.
    ASSERT_GT(v.horizontalScrollBar()->maximum(), 0);
    v.horizontalScrollBar()->setValue(100);
    v.verticalScrollBar()->setValue(40);
    // Lets events queued by the scroll bars run before the paint whose transform is checked.
    QApplication::processEvents();
    v.Repaint();
    // Client (3, 2) + scroll (100, 40) is picture (103, 42), image (25, 10).
    EXPECT_EQ(v.ImageFromClient(QPoint(3, 2)), QPoint(25, 10));
    const QImage shot = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(3, 2), Gray(app->document.currentImage.image->at<uchar>(10, 25)));
}

// One row of the colour mode table. The value goes into each channel alike, so turning a colour
// image to grey leaves it unchanged and the expected result does not depend on the channel
// weights.
struct ModeCase {
    const char* name;
    int colorMode;
    int channels;
    int value;       // every pixel of the image (or its grey value)
    int expected;    // grey value shown
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the raw bytes of the struct. It has to stay in the namespace of ModeCase.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ColourModes : public ViewFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ColourModes, RenderedPixels)
{
    const ModeCase c = GetParam();
    cv::Mat m(4, 6, CV_8UC(c.channels), cv::Scalar::all(c.value));
    SetImage(m);
    CImageView& v = MakeView(60, 40);
    // The mode is written straight into the view and not set by a command, so the test paints
    // before it asks for the shown image.
    v.colorMode = c.colorMode;
    v.Repaint();
    CImageMem shown;
    ASSERT_TRUE(v.ShownImage(shown));
    // The mode decides the channel count, not the source: a grey image is widened to 3 channels in
    // colour mode, and a colour image shrinks to 1 in grey or binary.
    EXPECT_EQ(shown.channels, c.colorMode == COLOR_MODE_COLOR ? 3 : 1);
    const QImage pic = v.RenderOneToOne();
    // The Mat has 4 rows and 6 columns. The one-to-one picture takes that size and ignores the 60
    // x 40 client area.
    ASSERT_EQ(pic.size(), QSize(6, 4));
    EXPECT_EQ(pic.pixel(3, 2), Gray(c.expected));
}

// The binary rows rely on the threshold a new view starts with. 128 turns black and 129 white,
// which places the cut at 128 with a strict "greater than". The colour rows show that the same cut
// applies after the conversion to grey.
INSTANTIATE_TEST_SUITE_P(
    View, ColourModes,
    ::testing::Values(ModeCase{"GreyImageInColour", COLOR_MODE_COLOR, 1, 77, 77},
                      ModeCase{"ColourImageInGrey", COLOR_MODE_GRAY, 3, 90, 90},
                      ModeCase{"BinaryAtThreshold", COLOR_MODE_BINARY, 1, 128, 0},
                      ModeCase{"BinaryAboveThreshold", COLOR_MODE_BINARY, 1, 129, 255},
                      ModeCase{"BinaryOfColourAboveThreshold", COLOR_MODE_BINARY, 3, 200, 255},
                      ModeCase{"BinaryOfColourAtThreshold", COLOR_MODE_BINARY, 3, 128, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageView, ColourImageInGreyUsesTheLuminanceWeights)
{
    // OpenCV keeps blue in the first channel. A single strong channel makes the weights visible,
    // which the equal channels of ColourModes cannot do.
    cv::Mat m(2, 2, CV_8UC3, cv::Scalar(255, 0, 0));  // pure blue
    SetImage(m);
    CImageView& v = MakeView(40, 40);
    v.colorMode = COLOR_MODE_GRAY;
    const QImage pic = v.RenderOneToOne();
    EXPECT_EQ(pic.pixel(0, 0), Gray(29));  // 0.114 x 255
    v.colorMode = COLOR_MODE_COLOR;
    // Also checks the channel order: blue, first in the Mat, must arrive as the last argument of
    // qRgb. No Repaint comes between, so RenderOneToOne has to pick up the changed mode by itself.
    EXPECT_EQ(v.RenderOneToOne().pixel(1, 1), qRgb(0, 0, 255));
}

TEST_F(ImageView, ThresholdMessageSetsThresholdAndRepaints)
{
    cv::Mat m(2, 2, CV_8UC1, cv::Scalar(100));
    SetImage(m);
    CImageView& v = MakeView(40, 40);
    v.colorMode = COLOR_MODE_BINARY;
    // The spy is connected before the notification and no events are processed afterwards, so the
    // paint it counts has to happen inside OnImageNotify.
    QSignalSpy painted(&v, &CImageView::painted);
    EXPECT_EQ(v.OnImageNotify(IMAGE_NOTIFY_THRESHOLD, 99), 0);
    EXPECT_EQ(v.threshold, 99);
    EXPECT_GE(painted.count(), 1);
    CImageMem shown;
    ASSERT_TRUE(v.ShownImage(shown));
    // Grey 100 is above the new threshold of 99 but below the starting one of 128, so white proves
    // that the new value was used.
    EXPECT_EQ(shown.image->at<uchar>(0, 0), 255);
    // An unknown code changes nothing and still answers 0.
    EXPECT_EQ(v.OnImageNotify(42, 7), 0);
    EXPECT_EQ(v.threshold, 99);
}

TEST_F(ImageView, NoPixelsShowsThePreviousPicture)
{
    SetImage(cv::Mat(3, 3, CV_8UC1, cv::Scalar(60)));
    CImageView& v = MakeView(30, 30);
    // This paint has to come before the release: it gives the view a picture to fall back on once
    // the document has no pixels.
    v.Repaint();
    app->document.currentImage.Release();
    v.Repaint();
    CImageMem shown;
    ASSERT_TRUE(v.ShownImage(shown));
    ASSERT_TRUE(shown.HasImage());
    // The old grey value shows that the view holds its own picture and does not depend on the
    // pixels the document has let go.
    EXPECT_EQ(shown.image->at<uchar>(1, 1), 60);
}

TEST_F(ImageView, FirstUpdateSetsTheAppPointersAndTheLabelFont)
{
    // Built directly, with no image and no paint, and held in a unique_ptr so that the test
    // decides when the view dies. Construction alone has to register the view with the app and the
    // document.
    auto v = std::make_unique<CImageView>(ViewServicesOf(*app));
    EXPECT_EQ(app->imageView, v.get());
    EXPECT_NE(app->document.imageNotify, nullptr);
    EXPECT_EQ(v->labelFont.family(), QString::fromUtf8("ＭＳ Ｐゴシック"));
    EXPECT_EQ(v->labelFont.pixelSize(), 15);
    EXPECT_EQ(v->lineHeight, 17);
    EXPECT_EQ(v->charWidth, 0);
    // Destroying the view must clear both registrations, or the app and the document would keep
    // pointers to a dead object.
    v.reset();
    EXPECT_EQ(app->imageView, nullptr);
    EXPECT_EQ(app->document.imageNotify, nullptr);
}

namespace {
// Records the overlay calls and draws one marker pixel at an image point.
struct OverlayLog {
    QStringList calls;
};
}

TEST_F(ImageView, OverlaysRunInStageOrderInPictureCoordinates)
{
    SetImage(Gradient(50, 40, 3));
    CImageView& v = MakeView(200, 200);
    OverlayLog log;
    // Registered out of stage order on purpose of the check: OVERLAY_PROFILE stands third here yet
    // is expected to run first, as stage0. An implementation that kept registration order would
    // fail.
    const int stages[] = {OVERLAY_MEASUREMENTS, OVERLAY_RUBBER_BAND, OVERLAY_PROFILE, OVERLAY_COUNT_MARKS,
                          OVERLAY_CELLS, OVERLAY_SCALE_BAR, OVERLAY_DISTANCE, OVERLAY_CROSS_LINES};
    for (int s : stages) {
        const QString name = QStringLiteral("stage%1").arg(s);
        // The name is captured by value because the loop variable is gone by the time the overlay
        // is painted.
        v.AddOverlay(s, name, [&log, name](QPainter&, const CViewTransform&) { log.calls << name; });
    }
    // Shares its stage with an overlay that is already registered. Within one stage the earlier
    // registration runs first, so the marker is expected right after stage0.
    v.AddOverlay(OVERLAY_PROFILE, QStringLiteral("marker"), [&log](QPainter& p, const CViewTransform& t) {
        log.calls << QStringLiteral("marker");
        p.fillRect(QRect(t.PictureFromImage(QPoint(10, 5)), QSize(1, 1)), Qt::red);
    });
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    v.Dispatch(ID_VIEW_ZOOM_IN);  // zoom 2
    // Drops the calls of paints made by the zoom commands, leaving exactly one paint to compare.
    log.calls.clear();
    v.Repaint();
    EXPECT_EQ(log.calls, (QStringList{"stage0", "marker", "stage1", "stage2", "stage3", "stage4", "stage5",
                                      "stage6", "stage7"}));
    const QImage shot = v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Image point (10, 5) is picture point (20, 10) at zoom 2. The painter works in picture
    // pixels, so the 1 x 1 marker is not enlarged and (21, 11), which belongs to the same image
    // pixel, stays unmarked.
    EXPECT_EQ(shot.pixel(20, 10), qRgb(255, 0, 0));
    EXPECT_NE(shot.pixel(21, 11), qRgb(255, 0, 0));

    v.RemoveOverlay(QStringLiteral("marker"));
    EXPECT_FALSE(v.OverlayNames().contains(QStringLiteral("marker")));
    // Removal takes effect on the next paint, which must restore the image at the marker's place.
    v.Repaint();
    EXPECT_NE(v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(20, 10),
              qRgb(255, 0, 0));
}

namespace {
// Mouse mode that writes "name:event" for each handler call. Several modes share one list through
// the reference, so the list shows the order in which the view calls them. The press also records
// cursorPoint, which proves that the view had updated the cursor before it passed the event on.
class RecordingMode : public CViewMouseMode {
public:
    RecordingMode(QString name, QStringList& log, bool track = false) : name(std::move(name)), log(log), track(track) {}
    bool Tracking(const CImageView&) const override { return track; }
    void MouseMove(CImageView&, QMouseEvent&) override { log << name + ":move"; }
    void LeftDown(CImageView& v, QMouseEvent&) override
    {
        log << name + QStringLiteral(":down(%1,%2)").arg(v.cursorPoint.x()).arg(v.cursorPoint.y());
    }
    void LeftDoubleClick(CImageView&, QMouseEvent&) override { log << name + ":double"; }
    void LeftUp(CImageView&, QMouseEvent&) override { log << name + ":up"; }
    void RightDown(CImageView&, QMouseEvent&) override { log << name + ":right"; }
    QString name;
    QStringList& log;
    bool track;
};

// Delivers a mouse event to the viewport, the widget that receives mouse input in a scroll area.
// sendEvent returns after the handlers have run, so the event can live on the stack and results
// can be checked at once.
void Send(CImageView& v, QEvent::Type type, Qt::MouseButton button, QPoint at)
{
    // Qt reports the buttons held after the event: a release no longer includes its own button,
    // and the moves sent here hold none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton
                                                                                                   : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), v.viewport()->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &e);
}
}

TEST_F(ImageView, MouseModesInOrderAndADoubleClickIsNoPress)
{
    SetImage(Gradient(100, 100, 1));
    CImageView& v = MakeView(200, 200);
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    v.Dispatch(ID_VIEW_ZOOM_IN);  // zoom 2
    QStringList log;
    v.AddMouseMode(MOUSE_ORDER_COUNT, std::make_shared<RecordingMode>("count", log));
    // The extra argument gives the edit mode a separate rank for double clicks. It runs third for
    // presses and releases but first for a double click.
    v.AddMouseMode(MOUSE_ORDER_EDIT, std::make_shared<RecordingMode>("edit", log), MOUSE_ORDER_EDIT_DOUBLE_CLICK);
    v.AddMouseMode(MOUSE_ORDER_PROFILE, std::make_shared<RecordingMode>("profile", log));
    v.AddMouseMode(MOUSE_ORDER_TOOL, std::make_shared<RecordingMode>("tool", log));
    Tools(v).toolMode = 1;  // a tracking mode: the cursor follows the mouse
    QSignalSpy results(&v, &CImageView::resultsChanged);

    // Qt's sequence for a double click: press, release, double click, release. The second press
    // arrives as a double click, so no second ":down" may appear in the log.
    Send(v, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(21, 41));
    Send(v, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(21, 41));
    Send(v, QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(21, 41));
    Send(v, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(21, 41));
    Send(v, QEvent::MouseButtonPress, Qt::RightButton, QPoint(21, 41));

    // Registered as count, edit, profile, tool, but called as profile, tool, edit, count. Client
    // (21, 41) at zoom 2 is image point (10, 20).
    EXPECT_EQ(log, (QStringList{"profile:down(10,20)", "tool:down(10,20)", "edit:down(10,20)", "count:down(10,20)",
                                "profile:up", "tool:up", "edit:up", "count:up", "edit:double", "profile:double",
                                "tool:double", "count:double", "profile:up", "tool:up", "edit:up", "count:up",
                                "profile:right", "tool:right", "edit:right", "count:right"}));
    // The whole sequence, two left clicks and a right press, announces changed results once.
    EXPECT_EQ(results.count(), 1);
}

TEST_F(ImageView, CursorFollowsTheMouseOnlyWhileAModeTracks)
{
    SetImage(Gradient(100, 100, 1));
    CImageView& v = MakeView(200, 200);
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    v.Dispatch(ID_VIEW_ZOOM_IN);
    QStringList log;
    auto mode = std::make_shared<RecordingMode>("m", log);
    v.AddMouseMode(MOUSE_ORDER_TOOL, mode);

    // With nothing tracking, a move neither changes the cursor nor reaches the registered mode.
    Send(v, QEvent::MouseMove, Qt::NoButton, QPoint(30, 30));
    EXPECT_EQ(v.cursorPoint, QPoint(0, 0));
    EXPECT_TRUE(log.isEmpty());

    // Switches one source of tracking on and off again. The off step matters: a source left on
    // would keep IsTracking true and hide a failure in the next case.
    struct Case {
        const char* what;
        std::function<void(CImageView&)> on;
        std::function<void(CImageView&)> off;
    };
    const Case cases[] = {
        {"profile", [](CImageView& w) { Profile(w).state = 1; }, [](CImageView& w) { Profile(w).state = 0; }},
        {"distance base", [](CImageView& w) { Distance(w).state = 2; }, [](CImageView& w) { Distance(w).state = 0; }},
        {"tool", [](CImageView& w) { Tools(w).toolMode = 3; }, [](CImageView& w) { Tools(w).toolMode = 0; }},
        {"edit", [](CImageView& w) { Edit(w).editMode = true; }, [](CImageView& w) { Edit(w).editMode = false; }},
        {"count", [](CImageView& w) { Count(w).counting = true; }, [](CImageView& w) { Count(w).counting = false; }},
        {"mode", [&](CImageView&) { mode->track = true; }, [&](CImageView&) { mode->track = false; }},
    };
    // Each case moves to a new place, so a cursor left over from the case before cannot pass: x =
    // 40 expects 20, x = 50 expects 25. The row is 11 / 2 = 5 throughout.
    int x = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.on(v);
        EXPECT_TRUE(v.IsTracking());
        Send(v, QEvent::MouseMove, Qt::NoButton, QPoint(x, 11));
        EXPECT_EQ(v.cursorPoint, QPoint(x / 2, 5));
        c.off(v);
        EXPECT_FALSE(v.IsTracking());
        x += 10;
    }
    // Frozen profile and a fixed second distance point do not track.
    Profile(v).state = 2;
    Distance(v).state = 3;
    EXPECT_FALSE(v.IsTracking());
}

namespace {
// Collects Qt's warnings for the scope of a test.
class QtWarnings {
public:
    // Qt takes a plain function as handler, so the object is reached through the static pointer.
    // That allows one live instance at a time. The earlier handler is kept so that it can be put
    // back.
    QtWarnings() { previous = qInstallMessageHandler(&QtWarnings::Handle); Current() = this; }
    ~QtWarnings()
    {
        // The earlier handler goes back first, so later messages no longer come here when the
        // pointer is cleared.
        qInstallMessageHandler(previous);
        Current() = nullptr;
    }
    QStringList seen;

private:
    static QtWarnings*& Current()
    {
        static QtWarnings* current = nullptr;
        return current;
    }
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Debug output is ignored; information, warnings and errors are recorded. Nothing is
        // passed on to the earlier handler.
        if (type != QtDebugMsg && Current())
            Current()->seen << text;
    }
    QtMessageHandler previous = nullptr;
};
}

// Each step makes the picture (or its scroll range) smaller while the view is
// scrolled to the far corner of a picture zoomed in three times.
struct ShrinkCase {
    const char* name;
    // Gets the app as well, because some steps replace the document's image without telling the
    // view.
    std::function<void(CImageView&, CAppRoot&)> step;
};

void PrintTo(const ShrinkCase& c, std::ostream* os) { *os << c.name; }

class ShrinkWhileScrolled : public ViewFixture, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(ShrinkWhileScrolled, SettlesTheScrollRangeOutsideThePaint)
{
    SetImage(Gradient(640, 480, 3));
    CImageView& v = MakeView(400, 300);
    v.Dispatch(ID_VIEW_ZOOM_FIT);
    for (int i = 0; i < 3; ++i)
        v.Dispatch(ID_VIEW_ZOOM_IN);
    // One command leaves fit mode at zoom 1 and three steps give 8, so the picture is 5120 x 3840
    // in a 400 x 300 client area.
    ASSERT_EQ(v.zoom, 8.0);
    v.horizontalScrollBar()->setValue(v.horizontalScrollBar()->maximum());
    v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum());
    QApplication::processEvents();
    // The far corner is at 5120 - 400 = 4720. This is the position the step then makes too large.
    ASSERT_EQ(v.horizontalScrollBar()->value(), 640 * 8 - 400);

    // Installed after the setup so that only messages from the step and its paints count. Qt
    // warns, for example, about a repaint started inside a paint.
    QtWarnings warnings;
    GetParam().step(v, *app);
    // Events run before and after the paint, so that work the step or the paint has put off is
    // done before the range is checked.
    QApplication::processEvents();
    v.Repaint();
    QApplication::processEvents();
    EXPECT_TRUE(warnings.seen.isEmpty()) << warnings.seen.join('\n').toStdString();

    // The scroll range fits the new picture and the view shows its far corner.
    const CViewTransform& t = v.Transform();
    // The lower bound of 0 covers pictures that fit the window, as after FitOn. For ZoomOut the
    // picture is 2560 wide and the range ends at 2560 - 400 = 2160.
    EXPECT_EQ(v.horizontalScrollBar()->maximum(), std::max(0, t.pictureWidth - v.ClientSize().width()));
    EXPECT_EQ(v.verticalScrollBar()->maximum(), std::max(0, t.pictureHeight - v.ClientSize().height()));
    EXPECT_LE(v.horizontalScrollBar()->value(), v.horizontalScrollBar()->maximum());
    // The painted transform and the scroll bars must agree, or clicks would map to other pixels
    // than those on screen.
    EXPECT_EQ(t.scroll, QPoint(v.horizontalScrollBar()->value(), v.verticalScrollBar()->value()));
}

INSTANTIATE_TEST_SUITE_P(
    View, ShrinkWhileScrolled,
    ::testing::Values(
        ShrinkCase{"ZoomOut", [](CImageView& v, CAppRoot&) { v.Dispatch(ID_VIEW_ZOOM_OUT); }},
        ShrinkCase{"FitOn", [](CImageView& v, CAppRoot&) { v.Dispatch(ID_VIEW_ZOOM_FIT); }},
        ShrinkCase{"SmallerImage",
                   [](CImageView& v, CAppRoot& a) {
                       ASSERT_TRUE(a.document.currentImage.FromMat(ViewFixture::Gradient(64, 48, 3)));
                       // At zoom 8 the 64 x 48 image gives a picture of 512 x 384, so the
                       // horizontal range falls from 4720 to 112.
                       v.Repaint(true);
                   }},
        ShrinkCase{"SmallerImageExposed",
                   [](CImageView& v, CAppRoot& a) {
                       // Replaced behind the view's back, then painted by Qt.
                       ASSERT_TRUE(a.document.currentImage.FromMat(ViewFixture::Gradient(64, 48, 3)));
                       // update() merely schedules a paint, which processEvents delivers. The new
                       // size is thus first met in a paint event and not through Repaint.
                       v.viewport()->update();
                       QApplication::processEvents();
                   }},
        ShrinkCase{"LargerWindow",
                   [](CImageView& v, CAppRoot&) {
                       // The picture keeps its size here. The wider client area cuts the range to
                       // 5120 - 1200 = 3920, below the current position.
                       v.resize(1200, 900);
                       QApplication::processEvents();
                   }},
        ShrinkCase{"RenderOneToOne",
                   [](CImageView& v, CAppRoot&) {
                       // Renders at the image's own size although the view stands at zoom 8 and is
                       // scrolled.
                       EXPECT_EQ(v.RenderOneToOne().size(), QSize(640, 480));
                       v.Repaint();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });
