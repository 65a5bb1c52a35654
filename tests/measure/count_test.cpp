/*
 * Drives the counting tool with commands and mouse events on a real offscreen view, then checks
 * the document's marks, the painted pixels and the status message. Left clicks on the image append
 * a mark and a right click takes the last one back. The same command turns counting on and off;
 * the marks outlive it, and turning it on with marks present asks whether to reset them. Answers
 * must therefore be queued before the command that asks.
 */
#include "ToolsFixture.h"

#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "measure/ToolModes.h"
#include "measure/ui/CCountTool.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/ui/CModalRunner.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <vector>

namespace {
// Counts exact matches only, so blended edge pixels are left out and callers ask for "more than 3"
// instead of a fixed number. QRect's bottom and right are inclusive, hence <=. The area must lie
// inside the image.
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

class CountTest : public ToolsFixture {
protected:
    // Takes its replies from answers and records what was asked in messages, which tests clear
    // before counting new questions.
    CScopedPrompter prompter;
};

TEST_F(CountTest, ClicksLeaveNumbersAndTheRightButtonTakesTheLastBack)
{
    ASSERT_TRUE(Run(ID_TOOL_COUNT));
    EXPECT_TRUE(Count(*view).counting);
    EXPECT_TRUE(State(ID_TOOL_COUNT).checked);
    Click(20, 30);
    Click(120, 40);
    Click(200, 150);
    ASSERT_EQ(app->document.countMarks.number, 3);
    EXPECT_EQ(app->document.countMarks.points[2].x, 200);
    EXPECT_EQ(app->document.countMarks.points[2].y, 150);

    const QFontMetrics fm(view->labelFont);
    const QRgb red = qRgb(255, 0, 0);
    // The label's box starts at the click and is sized from the view's own font, so the check does
    // not depend on which font the platform supplies.
    auto box = [&](int x, int y, const char* text) {
        return QRect(x, y, fm.horizontalAdvance(QString::fromLatin1(text)), fm.height());
    };
    QImage img = Render();
    EXPECT_GT(CountColour(img, red, box(20, 30, "1")), 3);
    EXPECT_GT(CountColour(img, red, box(200, 150, "3")), 3);

    // Far from all three marks: the last one goes, wherever the right click lands.
    RightClick(5, 5);
    EXPECT_EQ(app->document.countMarks.number, 2);
    img = Render();
    EXPECT_EQ(CountColour(img, red, box(200, 150, "3")), 0);
    EXPECT_GT(CountColour(img, red, box(120, 40, "2")), 3);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(CountTest, TheThousandAndFirstClickAddsNothing)
{
    Run(ID_TOOL_COUNT);
    // Set directly to leave one free place without making all those clicks. The first click fills
    // it; the second must neither raise the number nor overwrite x = 10.
    app->document.countMarks.number = CCountMarks::MAX_MARKS - 1;
    Click(10, 10);
    EXPECT_EQ(app->document.countMarks.number, CCountMarks::MAX_MARKS);
    Click(50, 60);
    EXPECT_EQ(app->document.countMarks.number, CCountMarks::MAX_MARKS);
    EXPECT_EQ(app->document.countMarks.points[CCountMarks::MAX_MARKS - 1].x, 10);
}

TEST_F(CountTest, TurningCountingOnAgainAsksWhetherToReset)
{
    Run(ID_TOOL_COUNT);
    Click(10, 10);
    Click(20, 20);
    Run(ID_TOOL_COUNT);  // off: the marks stay, unasked
    EXPECT_FALSE(Count(*view).counting);
    EXPECT_EQ(app->document.countMarks.number, 2);
    EXPECT_TRUE(prompter->messages.isEmpty());

    const struct {
        int answer;
        int marksAfter;
    } cases[] = {{PA_NO, 2}, {PA_YES, 0}};
    // Each pass starts with counting off and ends by turning it off again. PA_NO has to come
    // first: it keeps both marks, so the second pass still has something to ask about, while
    // PA_YES leaves none for the final check.
    for (const auto& c : cases) {
        prompter->messages.clear();
        prompter->answers.enqueue(c.answer);
        Run(ID_TOOL_COUNT);
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(prompter->messages[0].text, QString::fromUtf8("カウントをリセットしますか？"));
        EXPECT_EQ(prompter->messages[0].buttons, PB_YESNO);
        EXPECT_EQ(prompter->messages[0].icon, PI_QUESTION);
        EXPECT_EQ(app->document.countMarks.number, c.marksAfter);
        EXPECT_TRUE(Count(*view).counting);
        Run(ID_TOOL_COUNT);
    }
    // No marks: no question.
    prompter->messages.clear();
    Run(ID_TOOL_COUNT);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(CountTest, NumberingContinuesAfterKeptMarks)
{
    Run(ID_TOOL_COUNT);
    Click(10, 10);
    Run(ID_TOOL_COUNT);
    prompter->answers.enqueue(PA_NO);
    Run(ID_TOOL_COUNT);
    Click(60, 60);
    // The kept mark holds index 0, so the new one must land at index 1 and not replace it.
    EXPECT_EQ(app->document.countMarks.number, 2);
    EXPECT_EQ(app->document.countMarks.points[1].x, 60);
}

TEST_F(CountTest, ResetClearsOnlyWhileCounting)
{
    Run(ID_TOOL_COUNT);
    Click(10, 10);
    Run(ID_TOOL_COUNT);
    // Counting is off here, so the mark survives. Answering PA_NO below keeps it, which leaves the
    // second reset something to clear.
    Run(ID_TOOL_COUNT_RESET);
    EXPECT_EQ(app->document.countMarks.number, 1);
    prompter->answers.enqueue(PA_NO);
    Run(ID_TOOL_COUNT);
    Run(ID_TOOL_COUNT_RESET);
    EXPECT_EQ(app->document.countMarks.number, 0);
}

TEST_F(CountTest, CountingStopsWhenAToolIsChosenAndTheMarksStayInTheList)
{
    // Set directly, as if the angle tool were in use; counting and a measuring tool exclude each
    // other, in both directions.
    Tools(*view).toolMode = TOOL_ANGLE;
    Run(ID_TOOL_COUNT);
    EXPECT_EQ(Tools(*view).toolMode, TOOL_NONE);
    Click(40, 40);
    Run(ID_MEASURE_LENGTH);
    EXPECT_FALSE(Count(*view).counting);
    EXPECT_EQ(app->document.countMarks.number, 1);
    const QImage img = Render();
    // The square starts at the mark's click point, where its red "1" would be drawn if marks still
    // showed.
    EXPECT_EQ(CountColour(img, qRgb(255, 0, 0), QRect(40, 40, 20, 20)), 0);
    // A click now is the length tool's, not a mark.
    Click(80, 80);
    EXPECT_EQ(app->document.countMarks.number, 1);
    EXPECT_EQ(Tools(*view).clickCount, 1);
}

TEST_F(CountTest, CounterColourComesFromTheDialogWithoutLineWidth)
{
    app->systemProperty.CounterColor = MakeRgb(255, 0, 0);
    // Starts as true so that the test fails if the dialog never opens.
    bool widthShown = true;
    // Stands in for the user while the dialog is modal. The cast to a reference throws if some
    // other dialog opens.
    CScopedModalHook hook([&](QDialog& d) {
        auto& dlg = dynamic_cast<CShowPropertyDlg&>(d);
        // A child widget counts as visible only once its dialog is shown, and accept() hides it
        // again, so the width field is read in between.
        dlg.show();
        widthShown = dlg.widthEdit()->isVisible();
        dlg.SetButtonColor(MakeRgb(0, 0, 255));
        dlg.accept();
        return d.result();
    });
    Run(ID_TOOL_COUNT_COLOR);
    EXPECT_FALSE(widthShown);
    EXPECT_EQ(app->systemProperty.CounterColor, MakeRgb(0, 0, 255));

    Run(ID_TOOL_COUNT);
    Click(100, 100);
    const QFontMetrics fm(view->labelFont);
    const QImage img = Render();
    EXPECT_GT(CountColour(img, qRgb(0, 0, 255), QRect(100, 100, fm.horizontalAdvance("1"), fm.height())), 3);
}

TEST_F(CountTest, AMarkShowsAtTheClickAndTheTotalFollowsInTheStatusBar)
{
    Run(ID_TOOL_COUNT);
    EXPECT_EQ(status.message, CountTotalText(0));
    // The marks each paint drew, as counted when it ran.
    std::vector<int> painted;
    QObject::connect(view.get(), &CImageView::painted, [&] { painted.push_back(app->document.countMarks.number); });

    // Only the press is sent at first: the mark, its paint and the new total must all be there
    // before the button is released.
    QTest::mousePress(Port(), Qt::LeftButton, {}, QPoint(30, 40));
    ASSERT_EQ(app->document.countMarks.number, 1);
    ASSERT_FALSE(painted.empty()) << "no paint at the click";
    EXPECT_EQ(painted.back(), 1);
    EXPECT_EQ(status.message, CountTotalText(1));
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, QPoint(30, 40));

    Click(60, 40);
    EXPECT_EQ(status.message, CountTotalText(2));
    RightClick(60, 40);
    EXPECT_EQ(status.message, CountTotalText(1));
    Run(ID_TOOL_COUNT_RESET);
    EXPECT_EQ(status.message, CountTotalText(0));
}

TEST_F(CountTest, ClicksBesideTheImageAreNotCounted)
{
    // The image is 300 x 200 in a 400 x 300 client at zoom 1.
    Run(ID_TOOL_COUNT);
    // Columns run from 0 to 299 and rows from 0 to 199, so x = 300 and y = 200 are the first
    // positions off the image.
    const QPoint beside[] = {{IMAGE_W, 10}, {350, 100}, {10, IMAGE_H}, {100, 250}, {390, 290}};
    for (const QPoint& p : beside) {
        Click(p.x(), p.y());
        EXPECT_EQ(app->document.countMarks.number, 0) << p.x() << ", " << p.y();
    }
    Click(IMAGE_W - 1, IMAGE_H - 1);
    EXPECT_EQ(app->document.countMarks.number, 1) << "the last pixel is on the image";

    // Fitted, the picture is centred: the bands above and below it are beside it too.
    view->fitMode = true;
    view->Repaint();
    // Read after the repaint, so that it belongs to the fitted picture and not to the earlier zoom
    // 1 layout.
    const QPoint offset = view->imageOffset;
    // Keeps the click two pixels above the picture inside the client: an offset of 3 gives row 1,
    // while 1 would give row -1. Row 299 below is the client's last.
    ASSERT_GT(offset.y(), 2);
    Click(200, offset.y() - 2);
    Click(200, 299);
    EXPECT_EQ(app->document.countMarks.number, 1);
    Click(200, offset.y() + 2);
    EXPECT_EQ(app->document.countMarks.number, 2);
}
