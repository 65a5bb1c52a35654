// What the status bar and the picture say while the operator measures, through
// the real main frame: the read-outs follow the cursor in every mode that
// tracks it, nothing of a mode stays behind once it ends, and a committed or
// abandoned rubber band is not left on screen to be taken for a measurement.
#include "app/WiredFrameFixture.h"
#include "shell/CStatusFormat.h"
#include "common/ViewMouse.h"
#include "platform/CommandIds.h"
#include "common/ViewModes.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {
class ToolReadout : public WiredFrameTest {
protected:
    static constexpr int W = 240, H = 160;

    void SetUp() override
    {
        WiredFrameTest::SetUp();
        // Grey value = x, so the density names the column it was read at.
        cv::Mat ramp(H, W, CV_8UC1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ramp.at<uint8_t>(y, x) = static_cast<uint8_t>(x);
        ASSERT_TRUE(app->document.currentImage.FromMat(ramp));
        CreateFrame();
        ASSERT_NE(frame, nullptr);
        frame->resize(800, 600);
        frame->show();
        view = View();
        view->fitMode = false;
        view->zoom = 1.0;
        view->Repaint(true);
        QApplication::processEvents();
    }

    void Trigger(int id)
    {
        frame->RefreshCommandStates();
        QAction* a = frame->CommandAction(id);
        ASSERT_NE(a, nullptr) << id;
        a->trigger();
        QApplication::processEvents();
    }
    QWidget* Port() const { return view->viewport(); }
    void Move(int x, int y) { viewmouse::Move(Port(), x, y); }
    void Click(int x, int y) { viewmouse::Click(Port(), x, y); }
    void DoubleClick(int x, int y) { viewmouse::DoubleClick(Port(), x, y); }
    QString Cursor() const { return frame->CursorField()->text(); }
    QString Density() const { return frame->DensityField()->text(); }
    QString Message() const { return frame->MessageField()->text(); }
    // Pixels of the rubber band's cyan in one paint of the client.
    int CyanPixels()
    {
        QImage img(view->ClientSize(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        view->RenderTo(p, img.size());
        p.end();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixel(x, y) == qRgb(0, 255, 255);
        return n;
    }

    CImageView* view = nullptr;
};
}

TEST_F(ToolReadout, EveryTrackingModeKeepsPositionAndDensityCurrent)
{
    const struct {
        const char* name;
        int command;
    } modes[] = {
        {"length", ID_MEASURE_LENGTH},       {"angle", ID_MEASURE_ANGLE},   {"rectangle", ID_MEASURE_RECT},
        {"circle by 3 points", ID_MEASURE_CIRCLE_3PT}, {"polygon", ID_MEASURE_POLYGON},
        {"perpendicular", ID_MEASURE_PERPENDICULAR},    {"edit mode", ID_MEASURE_EDIT},
    };
    int x = 20;
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        Trigger(m.command);
        for (int step = 0; step < 2; ++step, x += 13) {
            Move(x, 30 + step);
            EXPECT_EQ(Cursor(), CursorPositionText(x, 30 + step));
            EXPECT_EQ(Density(), DensityText(x));
        }
        // Outside the picture the read-outs stay as they were.
        Move(W + 50, 30);
        EXPECT_EQ(Cursor(), CursorPositionText(x - 13, 31));
        Trigger(m.command);  // off again
    }
}

TEST_F(ToolReadout, AModeThatEndsTakesItsReadoutsWithIt)
{
    const struct {
        const char* name;
        int next;
    } switches[] = {
        {"edit mode", ID_MEASURE_EDIT},
        {"cell measurement", ID_TOOL_CELL},
        {"another tool", ID_MEASURE_RECT},
        {"the same tool off", ID_MEASURE_LENGTH},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        Trigger(ID_MEASURE_LENGTH);
        Click(10, 10);
        Move(70, 10);
        ASSERT_FALSE(Message().isEmpty()) << "the length tool shows its read-out";
        ASSERT_EQ(Cursor(), CursorPositionText(70, 10));
        Trigger(s.next);
        EXPECT_EQ(Message(), QString()) << Message().toStdString();
        EXPECT_EQ(Cursor(), QString());
        EXPECT_EQ(Density(), QString());
        // Back to no mode at all for the next case.
        if (s.next == ID_TOOL_CELL)
            Trigger(ID_TOOL_CELL);
        Tools(*view).toolMode = 0;
        Edit(*view).editMode = false;
    }
}

TEST_F(ToolReadout, NoRubberBandOutlivesItsItemOrItsPicture)
{
    // Items in red, so that only the band is cyan.
    app->systemProperty.MeasureColor = 0x0000ff;

    // Half-placed points on a picture that is replaced.
    Trigger(ID_MEASURE_ANGLE);
    Click(40, 40);
    Click(90, 40);
    Move(90, 100);
    ASSERT_GT(CyanPixels(), 0) << "the band follows the cursor while measuring";
    view->OpenImageFile(WriteBmp(TestHome() + "other.bmp", 200, 150, cv::Scalar(90, 90, 90)));
    QApplication::processEvents();
    ASSERT_EQ(app->document.currentImage.width, 200);
    Move(100, 100);
    EXPECT_EQ(CyanPixels(), 0) << "the old picture's rubber band is drawn over the new one";

    // Committed: the item is drawn by itself, the band is gone.
    Trigger(ID_MEASURE_LENGTH);
    Click(20, 20);
    Move(120, 60);
    ASSERT_GT(CyanPixels(), 0);
    DoubleClick(120, 60);
    ASSERT_EQ(app->document.measure.count, 1);
    Move(150, 90);
    EXPECT_EQ(CyanPixels(), 0) << "the committed length's band stays drawn";
    // The next click starts a new band as before.
    Click(30, 100);
    Move(60, 120);
    EXPECT_GT(CyanPixels(), 0);
}
