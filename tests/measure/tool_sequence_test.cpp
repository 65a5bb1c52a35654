/*
 * Replays commands and mouse input against the measuring tools and checks what they leave behind:
 * committed items, click counters, mode flags, command states, status text and painted pixels. A
 * tool is started with Run, points are placed with Click, and DoubleClick places the last point
 * and asks for the commit. Items land in the document's measure store, while the counter and mode
 * stay with the view, so the tests look at both. The sequence table covers the commit rules of the
 * tools. The tests after it cover single behaviours, often setting mode fields directly to reach a
 * starting state.
 */
#include "ToolsFixture.h"

#include "platform/CommandIds.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureTools.h"

#include <vector>

namespace {
enum ActionKind { CLICK, DCLICK, RIGHT };
// One replayed mouse event, in view coordinates. A DCLICK places one point by itself: a CLICK
// followed by a DCLICK brings the counter to 2, not 3.
struct Action {
    ActionKind kind;
    int x, y;
};

// One scripted run and the state expected when it ends. Items and counter are separate
// expectations because they can disagree: a degenerate shape leaves a full counter and no item.
struct SequenceCase {
    const char* name;
    int command;
    std::vector<Action> actions;
    int items;        // items in the store afterwards
    // Tools with a fixed number of points keep the full count after a commit, so the next click
    // begins again at 1. The polygon goes back to 0 instead.
    int clickCount;   // the tool's counter afterwards
    int firstType;    // type of item 0 when items > 0
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SequenceCase. Without it a failing case is reported as a dump of raw bytes instead of its name.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// Reaching the full number of points with plain clicks commits nothing; the double-click has to
// supply the last point. For length, clicks A and B give 2, so a double-click at C starts over at
// 1 with no item. With two clicks on one spot the counter runs 1, 2, then 1 at the third click and
// 2 at the double-click, which commits. Stepping back from three angle points gives 2, and the
// double-click makes it 3 again.
const SequenceCase kSequences[] = {
    {"length: click A, double-click B commits A-B", ID_MEASURE_LENGTH, {{CLICK, 10, 10}, {DCLICK, 50, 40}}, 1, 2,
     MT_LINE},
    {"length: click A, click B, double-click C restarts", ID_MEASURE_LENGTH,
     {{CLICK, 10, 10}, {CLICK, 50, 40}, {DCLICK, 80, 20}}, 0, 1, 0},
    {"length: two clicks on one spot do not restart", ID_MEASURE_LENGTH,
     {{CLICK, 30, 30}, {CLICK, 30, 30}, {CLICK, 90, 60}, {DCLICK, 100, 70}}, 1, 2, MT_LINE},
    {"length: right-click after one point", ID_MEASURE_LENGTH, {{CLICK, 10, 10}, {RIGHT, 20, 20}}, 0, 0, 0},
    {"angle: two clicks and a double-click", ID_MEASURE_ANGLE, {{CLICK, 10, 10}, {CLICK, 50, 50}, {DCLICK, 90, 10}},
     1, 3, MT_ANGLE},
    {"angle: three clicks then a double-click", ID_MEASURE_ANGLE,
     {{CLICK, 10, 10}, {CLICK, 50, 50}, {CLICK, 90, 10}, {DCLICK, 60, 60}}, 0, 1, 0},
    {"angle: step back from three points", ID_MEASURE_ANGLE,
     {{CLICK, 10, 10}, {CLICK, 50, 50}, {CLICK, 90, 10}, {RIGHT, 0, 0}, {DCLICK, 70, 20}}, 1, 3, MT_ANGLE},
    {"interval", ID_MEASURE_INTERVAL, {{CLICK, 10, 10}, {CLICK, 100, 10}, {DCLICK, 50, 60}}, 1, 3, MT_INTERVAL},
    {"rectangle", ID_MEASURE_RECT, {{CLICK, 10, 10}, {DCLICK, 60, 40}}, 1, 2, MT_RECT},
    {"circle by centre", ID_MEASURE_CIRCLE_CENTER, {{CLICK, 100, 100}, {DCLICK, 130, 100}}, 1, 2, MT_CIRCLE},
    {"circle by centre on its own rim makes nothing", ID_MEASURE_CIRCLE_CENTER,
     {{CLICK, 100, 100}, {DCLICK, 100, 100}}, 0, 2, 0},
    {"circle by diameter", ID_MEASURE_CIRCLE_2PT, {{CLICK, 10, 50}, {DCLICK, 70, 50}}, 1, 2, MT_CIRCLE},
    {"circle by three points", ID_MEASURE_CIRCLE_3PT, {{CLICK, 10, 50}, {CLICK, 50, 10}, {DCLICK, 90, 50}}, 1, 3,
     MT_CIRCLE},
    {"circle by three points on one line", ID_MEASURE_CIRCLE_3PT,
     {{CLICK, 10, 10}, {CLICK, 20, 20}, {DCLICK, 30, 30}}, 0, 3, 0},
    {"ellipse", ID_MEASURE_ELLIPSE, {{CLICK, 20, 50}, {CLICK, 120, 50}, {DCLICK, 70, 70}}, 1, 3, MT_ELLIPSE},
    {"polygon of four", ID_MEASURE_POLYGON, {{CLICK, 10, 10}, {CLICK, 90, 10}, {CLICK, 90, 90}, {DCLICK, 10, 90}},
     1, 0, MT_POLYGON},
    {"polygon of two is discarded", ID_MEASURE_POLYGON, {{CLICK, 10, 10}, {DCLICK, 90, 10}}, 0, 0, 0},
    {"perpendicular keeps its base line", ID_MEASURE_PERPENDICULAR,
     {{CLICK, 10, 100}, {CLICK, 200, 100}, {DCLICK, 50, 40}, {DCLICK, 120, 160}}, 2, 2, MT_PERPENDICULAR},
};
}

// A separate class because TEST_P needs the parameter interface, while the other tests use
// ToolsFixture directly through TEST_F.
class ToolSequence : public ToolsFixture, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ToolSequence, CommitsWhatTheClicksMake)
{
    const SequenceCase& c = GetParam();
    // Fatal, since clicks replayed without the tool running would say nothing about it.
    ASSERT_TRUE(Run(c.command));
    for (const Action& a : c.actions) {
        switch (a.kind) {
        case CLICK: Click(a.x, a.y); break;
        case DCLICK: DoubleClick(a.x, a.y); break;
        case RIGHT: RightClick(a.x, a.y); break;
        }
    }
    EXPECT_EQ(app->document.measure.count, c.items);
    EXPECT_EQ(Tools(*view).clickCount, c.clickCount);
    // With no items there is no item 0 to judge, and the table's firstType of 0 is only a filler.
    if (c.items > 0) {
        EXPECT_EQ(app->document.measure.items[0].type, c.firstType);
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "circle by centre" becomes "circle_by_centre". Results must also be
                             // unique: two case names that differ only in punctuation or spaces
                             // would collide.
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return s;
                         });

TEST_F(ToolsFixture, CommittedPointsAreThoseClickedAndTheStyleIsTheCurrentOne)
{
    // Set before the tool starts, to values the finished item must carry itself.
    app->systemProperty.MeasureColor = MakeRgb(10, 200, 30);
    app->systemProperty.MeasureLinewidth = 3;
    Run(ID_MEASURE_LENGTH);
    Click(10, 20);
    DoubleClick(40, 60);
    // Fatal, because the reference below is meaningful only once an item exists.
    ASSERT_EQ(app->document.measure.count, 1);
    const MeasureItem& line = app->document.measure.items[0];
    EXPECT_EQ(line.p1, (MeasurePoint{10, 20}));
    EXPECT_EQ(line.p2, (MeasurePoint{40, 60}));
    // The offsets are 30 and 40, so the length is exactly 50.
    EXPECT_DOUBLE_EQ(line.length, 50.0);
    EXPECT_EQ(line.color, MakeRgb(10, 200, 30));
    EXPECT_EQ(line.lineWidth, 3);
}

TEST_F(ToolsFixture, TwoPerpendicularsShareTheirBaseLine)
{
    Run(ID_MEASURE_PERPENDICULAR);
    Click(10, 100);
    Click(200, 100);
    // The base line lies at y = 100 and stays in place after a commit, so one more double-click is
    // enough for another item. The points at y = 40 and y = 160 lie on opposite sides, yet both
    // values are +60: the distance carries no sign.
    DoubleClick(50, 40);
    DoubleClick(120, 160);
    ASSERT_EQ(app->document.measure.count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(app->document.measure.items[i].pts[0], (MeasurePoint{10, 100}));
        EXPECT_EQ(app->document.measure.items[i].pts[1], (MeasurePoint{200, 100}));
    }
    EXPECT_EQ(app->document.measure.items[0].pts[2], (MeasurePoint{50, 40}));
    EXPECT_DOUBLE_EQ(app->document.measure.items[0].value, 60.0);
    EXPECT_EQ(app->document.measure.items[1].pts[2], (MeasurePoint{120, 160}));
    EXPECT_DOUBLE_EQ(app->document.measure.items[1].value, 60.0);
}

TEST_F(ToolsFixture, ThePolygonRestartsAtTheThirtyFirstClick)
{
    Run(ID_MEASURE_POLYGON);
    // Fills the polygon to its limit of 30 vertices. The zigzag keeps x between 5 and 266 and
    // alternates y between 10 and 60.
    for (int i = 0; i < 30; ++i)
        Click(5 + i * 9, 10 + (i % 2) * 50);
    EXPECT_EQ(Tools(*view).clickCount, 30);
    // A click on a full polygon drops the collected points and becomes the first vertex of a new
    // one.
    Click(150, 180);
    EXPECT_EQ(Tools(*view).clickCount, 1);
    EXPECT_EQ(Tools(*view).clickPoints[0], QPoint(150, 180));
    // 30 vertices then commit the whole ring.
    for (int i = 1; i < 29; ++i)
        Click(5 + i * 9, 10 + (i % 2) * 50);
    // The restart click, the 28 clicks of the loop and this one make 30, so a polygon at exactly
    // the limit still commits.
    DoubleClick(280, 190);
    ASSERT_EQ(app->document.measure.count, 1);
    EXPECT_EQ(app->document.measure.items[0].vertexCount, 30);
    EXPECT_EQ(Tools(*view).clickCount, 0);
}

TEST_F(ToolsFixture, RightButtonStepsBackWithinEachToolsRange)
{
    // The clicks here never commit, so a full tool steps back by one like a partly filled one. The
    // last row has no points and checks that the counter stops at 0 instead of going negative.
    const struct {
        int command;
        int clicks;
        int expected;  // clickCount after one right click
    } cases[] = {
        {ID_MEASURE_LENGTH, 2, 1},        {ID_MEASURE_RECT, 2, 1},      {ID_MEASURE_INTERVAL, 3, 2},
        {ID_MEASURE_ANGLE, 3, 2},         {ID_MEASURE_POLYGON, 5, 4},   {ID_MEASURE_PERPENDICULAR, 1, 0},
        {ID_MEASURE_CIRCLE_CENTER, 0, 0},
    };
    for (const auto& c : cases) {
        Tools(*view).toolMode = TOOL_NONE;
        Run(c.command);
        for (int i = 0; i < c.clicks; ++i)
            Click(10 + i * 20, 10 + i * 7);
        RightClick(5, 5);
        EXPECT_EQ(Tools(*view).clickCount, c.expected) << c.command;
    }
}

TEST_F(ToolsFixture, ChoosingAToolSwitchesTheOtherModesOffAndAgainSwitchesItOff)
{
    // Puts the other modes on by writing their fields, so the resets checked below can only come
    // from the command. The numbers matter only in that they differ from the idle values, 0 and
    // -1.
    Count(*view).counting = true;
    Edit(*view).editMode = true;
    Edit(*view).selectedItem = 3;
    Profile(*view).state = 2;
    Distance(*view).state = 3;
    Tools(*view).clickCount = 2;
    Run(ID_MEASURE_ELLIPSE);
    EXPECT_EQ(Tools(*view).toolMode, TOOL_ELLIPSE);
    EXPECT_EQ(Tools(*view).clickCount, 0);
    EXPECT_FALSE(Count(*view).counting);
    EXPECT_FALSE(Edit(*view).editMode);
    EXPECT_EQ(Edit(*view).selectedItem, -1);
    EXPECT_EQ(Profile(*view).state, 0);
    EXPECT_EQ(Distance(*view).state, 0);
    EXPECT_TRUE(State(ID_MEASURE_ELLIPSE).checked);
    EXPECT_FALSE(State(ID_MEASURE_LENGTH).checked);
    // The same command on a running tool is a toggle and ends it.
    Run(ID_MEASURE_ELLIPSE);
    EXPECT_EQ(Tools(*view).toolMode, TOOL_NONE);
    EXPECT_FALSE(State(ID_MEASURE_ELLIPSE).checked);
}

// Each mode ends itself when a tool it gives way to starts; the rest stay as they were.
TEST_F(ToolsFixture, StartingAToolEndsTheModesThatGiveWayToIt)
{
    // The full mode state expected after the command, including the modes that must survive it.
    struct After {
        int profile, distance, tool;
        bool counting, editing;
        int selected;
    };
    // Only the measuring tool ends everything and clears the selection. Profile ends edit mode but
    // keeps the selected item; distance and counting leave edit mode on. Edit mode ends just the
    // active tool, so profile 2, distance 3 and counting remain.
    const struct {
        const char* what;
        int command;
        After after;
    } cases[] = {
        {"profile", ID_TOOL_PROFILE, {1, 0, TOOL_NONE, false, false, 3}},
        {"distance", ID_TOOL_DISTANCE, {0, 1, TOOL_NONE, false, true, 3}},
        {"measuring tool", ID_MEASURE_ELLIPSE, {0, 0, TOOL_ELLIPSE, false, false, -1}},
        {"counting", ID_TOOL_COUNT, {0, 0, TOOL_NONE, true, true, 3}},
        {"edit mode", ID_MEASURE_EDIT, {2, 3, TOOL_NONE, true, true, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every other mode on, the one to start off.
        Profile(*view).state = c.command == ID_TOOL_PROFILE ? 0 : 2;
        // The mode under test begins at 0 so that the command starts it; the 1 expected afterwards
        // then differs from both seeds, 0 and 3.
        Distance(*view).state = c.command == ID_TOOL_DISTANCE ? 0 : 3;
        Tools(*view).toolMode = c.command == ID_MEASURE_ELLIPSE ? TOOL_NONE : TOOL_ANGLE;
        Count(*view).counting = c.command != ID_TOOL_COUNT;
        Edit(*view).editMode = c.command != ID_MEASURE_EDIT;
        Edit(*view).selectedItem = 3;
        ASSERT_TRUE(Run(c.command));
        EXPECT_EQ(Profile(*view).state, c.after.profile);
        EXPECT_EQ(Distance(*view).state, c.after.distance);
        EXPECT_EQ(Tools(*view).toolMode, c.after.tool);
        EXPECT_EQ(Count(*view).counting, c.after.counting);
        EXPECT_EQ(Edit(*view).editMode, c.after.editing);
        EXPECT_EQ(Edit(*view).selectedItem, c.after.selected);
    }
}

TEST_F(ToolsFixture, HiddenMeasurementsDisableTheToolsAndDropTheActiveOne)
{
    // Includes the label mode and both exports, which are disabled along with the drawing tools.
    const int toolCommands[] = {ID_MEASURE_LENGTH,    ID_MEASURE_ANGLE,         ID_MEASURE_INTERVAL,
                                ID_MEASURE_RECT,      ID_MEASURE_CIRCLE_CENTER, ID_MEASURE_CIRCLE_2PT,
                                ID_MEASURE_CIRCLE_3PT, ID_MEASURE_ELLIPSE,      ID_MEASURE_POLYGON,
                                ID_MEASURE_PERPENDICULAR, ID_MEASURE_LABEL_MODE, ID_MEASURE_EXPORT_CSV,
                                ID_MEASURE_EXPORT_EXCEL};
    for (int id : toolCommands)
        EXPECT_TRUE(State(id).enabled) << id;
    EXPECT_TRUE(State(ID_MEASURE_SHOW).checked);

    Run(ID_MEASURE_ANGLE);
    Click(10, 10);
    // Hiding replaces the active tool with TOOL_HIDDEN, so the angle begun above is not resumed
    // when measurements are shown again: the mode then becomes TOOL_NONE.
    Run(ID_MEASURE_SHOW);
    EXPECT_EQ(Tools(*view).toolMode, TOOL_HIDDEN);
    EXPECT_EQ(Tools(*view).clickCount, 1);  // hiding leaves the counter alone
    for (int id : toolCommands)
        EXPECT_FALSE(State(id).enabled) << id;
    // The show command must stay available, being the way back out of the hidden state.
    EXPECT_TRUE(State(ID_MEASURE_SHOW).enabled);
    EXPECT_FALSE(State(ID_MEASURE_SHOW).checked);

    // No points are placed and nothing is committed while hidden.
    DoubleClick(40, 40);
    EXPECT_EQ(app->document.measure.count, 0);

    Run(ID_MEASURE_SHOW);
    EXPECT_EQ(Tools(*view).toolMode, TOOL_NONE);
    EXPECT_TRUE(State(ID_MEASURE_LENGTH).enabled);
}

TEST_F(ToolsFixture, LabelModeCommandFlipsAndChecks)
{
    EXPECT_FALSE(State(ID_MEASURE_LABEL_MODE).checked);
    Run(ID_MEASURE_LABEL_MODE);
    EXPECT_EQ(Tools(*view).labelMode, 1);
    EXPECT_TRUE(State(ID_MEASURE_LABEL_MODE).checked);
    Run(ID_MEASURE_LABEL_MODE);
    EXPECT_EQ(Tools(*view).labelMode, 0);
}

TEST_F(ToolsFixture, ACommitTellsTheResultsPane)
{
    int rebuilt = 0;
    QObject::connect(view.get(), &CImageView::resultsChanged, [&] { ++rebuilt; });
    Run(ID_MEASURE_LENGTH);
    Click(10, 10);
    DoubleClick(30, 30);
    EXPECT_EQ(app->document.measure.count, 1);
    // At least one signal is required; how many a commit sends is left open.
    EXPECT_GE(rebuilt, 1);
}

// --- Read-outs in the status bar ---

TEST_F(ToolsFixture, ReadOutsFollowTheCursorInImagePixels)
{
    // Applies to radii, perimeters and areas. Angles and distances keep four decimals whatever
    // this setting is, as in "30.0000".
    app->systemProperty.DataAccuracy = 2;
    app->systemProperty.scales[0] = {0, 0.5, QStringLiteral("s"), 10};
    app->systemProperty.ScaleCnt = 1;  // never applied to the read-outs
    // dY counts upwards although image y grows downwards: from (10, 50) to (40, 10) it is +40, and
    // the angle is 53.1301. The rectangle keeps the drag direction in its perimeter, 2 * (-10 -
    // 30) = -80, but not in its area, 300. The polygon includes the closing side: 30 + 40 + 50 =
    // 120. The ellipse shows half axes, so a first axis 40 long reads 20.
    const struct {
        int command;
        std::vector<QPoint> clicks;
        QPoint cursor;
        const char* text;
    } cases[] = {
        {ID_MEASURE_LENGTH, {{10, 50}}, {40, 10}, "基準(10, 50)  dX = 30  dY = 40  θ = 53.1301"},
        {ID_MEASURE_LENGTH, {{10, 50}}, {0, 50}, "基準(10, 50)  dX = -10  dY = 0  θ = 180.0000"},
        // Degrees by the program's own constant (180 / 3.1415926), as every other angle.
        {ID_MEASURE_LENGTH, {{295, 5}}, {5, 186}, "基準(295, 5)  dX = -290  dY = -181  θ = -148.0302"},
        {ID_MEASURE_CIRCLE_CENTER, {{100, 100}}, {103, 104}, "中心(100, 100)  dR = 5.00"},
        {ID_MEASURE_CIRCLE_2PT, {{10, 10}}, {16, 18}, "中心(13, 14)  dR = 5.00"},
        {ID_MEASURE_RECT, {{50, 50}}, {40, 20}, "周囲長 = -80.00, 面積 = 300.00"},
        {ID_MEASURE_ANGLE, {{100, 10}, {10, 10}}, {10, 100}, "θ = 90.0000"},
        {ID_MEASURE_INTERVAL, {{10, 10}, {100, 10}}, {50, 40}, "距離 = 30.0000"},
        {ID_MEASURE_PERPENDICULAR, {{10, 10}, {10, 100}}, {35, 50}, "距離 = 25.0000"},
        {ID_MEASURE_POLYGON, {{1, 1}, {31, 1}}, {31, 41}, "周囲長:120.00"},
        {ID_MEASURE_ELLIPSE, {{10, 50}, {50, 50}}, {30, 60}, "長径 = 20.00 短径 = 10.00 周囲長 = 96.88, 面積 = 628.32"},
    };
    for (const auto& c : cases) {
        // Consecutive rows use the same command, which would switch a running tool off instead of
        // starting it.
        Tools(*view).toolMode = TOOL_NONE;
        // Keeps the text of the previous row from passing for this one.
        status.message.clear();
        Run(c.command);
        for (QPoint p : c.clicks)
            Click(p.x(), p.y());
        // The read-out follows the cursor, so the last point is only hovered over, not clicked.
        Move(c.cursor.x(), c.cursor.y());
        EXPECT_EQ(status.message, QString::fromUtf8(c.text)) << c.text;
    }
}

TEST_F(ToolsFixture, AnglesAndEllipsesShowNoReadOutBeforeTheirSecondPoint)
{
    const int commands[] = {ID_MEASURE_ANGLE, ID_MEASURE_INTERVAL, ID_MEASURE_ELLIPSE, ID_MEASURE_CIRCLE_3PT};
    for (int id : commands) {
        Tools(*view).toolMode = TOOL_NONE;
        status.message.clear();
        Run(id);
        Click(10, 10);
        Move(60, 70);
        EXPECT_TRUE(status.message.isEmpty()) << id;
    }
    // An ellipse whose first axis is vertical has its values, its rubber
    // band and, on the double-click, its item like any other.
    Tools(*view).toolMode = TOOL_NONE;
    app->systemProperty.DataAccuracy = 1;
    Run(ID_MEASURE_ELLIPSE);
    // The axis from (10, 10) to (10, 80) gives centre (10, 45) and half axis 35. The cursor at x =
    // 40 is 30 away from that axis, which is the other half axis; the area is pi * 35 * 30 =
    // 3298.7.
    Click(10, 10);
    Click(10, 80);
    Move(40, 40);
    EXPECT_EQ(status.message, QString::fromUtf8("長径 = 35.0 短径 = 30.0 周囲長 = 204.5, 面積 = 3298.7"));
    const QImage band = Render();
    // Searches a small patch around (40, 45), where the rim is furthest right, so that the exact
    // pixel chosen by the rasteriser does not matter.
    int rim = 0;  // the rim through the third point
    for (int y = 43; y <= 47; ++y)
        for (int x = 38; x <= 40; ++x)
            rim += band.pixel(x, y) == qRgb(0, 255, 255);
    EXPECT_GT(rim, 0);
    // Five pixels below the hovered point but equally far from the vertical axis, so b is still
    // 30.
    DoubleClick(40, 45);
    ASSERT_EQ(app->document.measure.count, 1);
    EXPECT_EQ(app->document.measure.items[0].type, MT_ELLIPSE);
    EXPECT_DOUBLE_EQ(app->document.measure.items[0].b, 30.0);
}

// --- Rubber band ---

TEST_F(ToolsFixture, RubberBandIsCyanAndClippedToTheImage)
{
    const QRgb cyan = qRgb(0, 255, 255);
    Run(ID_MEASURE_LENGTH);
    Click(10, 100);
    Move(380, 100);  // beyond the image's right edge (300)
    QImage img = Render();
    EXPECT_EQ(img.pixel(150, 100), cyan);
    // Column 299 is the last one inside the image: the band must reach the edge and stop there,
    // not fall short of it.
    EXPECT_EQ(img.pixel(299, 100), cyan);
    EXPECT_NE(img.pixel(340, 100), cyan);
    EXPECT_NE(img.pixel(150, 101), cyan);

    // Removes the only point, which leaves the band nothing to start from.
    RightClick(0, 0);
    img = Render();
    EXPECT_NE(img.pixel(150, 100), cyan);
}

TEST_F(ToolsFixture, RubberBandScalesWithTheZoom)
{
    // Must be set before the clicks, which are turned into image points at this zoom. The band is
    // scaled back when drawn, so its edges lie at view x 20 and 100 and y 20 and 80, and the
    // probes below are in view pixels.
    view->zoom = 2.0;
    Run(ID_MEASURE_RECT);
    Click(20, 20);  // image point (10, 10)
    Move(100, 80);  // image point (50, 40)
    const QImage img = Render();
    const QRgb cyan = qRgb(0, 255, 255);
    EXPECT_EQ(img.pixel(60, 20), cyan);   // top edge
    EXPECT_EQ(img.pixel(100, 50), cyan);  // right edge
    EXPECT_EQ(img.pixel(20, 70), cyan);   // left edge
    EXPECT_NE(img.pixel(60, 50), cyan);   // inside
}

TEST_F(ToolsFixture, PolygonBandIsNotDrawnWhileNoToolIsActive)
{
    Run(ID_MEASURE_POLYGON);
    Click(10, 10);
    Click(100, 10);
    Move(100, 100);
    QImage img = Render();
    EXPECT_EQ(img.pixel(55, 10), qRgb(0, 255, 255));
    // Lies on the side from the last clicked point to the cursor, while the probe before it lies
    // on the side between the two clicked points.
    EXPECT_EQ(img.pixel(100, 55), qRgb(0, 255, 255));
    // Choosing the running tool again ends it, and the side already clicked must disappear with
    // it.
    Run(ID_MEASURE_POLYGON);  // off
    img = Render();
    EXPECT_NE(img.pixel(55, 10), qRgb(0, 255, 255));
}
