/*
 * Drives the threshold popup through its slider, text field and up-down buttons, and checks that
 * they agree with the value sent to the image. A recording target takes the place of the view: the
 * dialog's sends land in a list, and the tests read the newest entry or the count. The fixture
 * connects that target before a test body starts, and a scripted prompter collects the messages
 * shown. The tests lean on 0 to 255 as the range and 128 as the starting value.
 */
#include "platform/CImageNotify.h"
#include "common/CScriptedPrompter.h"
#include "image/ui/CThresholdDlg.h"
#include "image/ui/CUpDownCtrl.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace {
// Sends are recorded and answered with 0 on the spot, so a test can look at them right after the
// input. Posts are dropped: a dialog that posted its value would look here as if it had sent
// nothing.
struct RecordingTarget : CImageNotifyTarget {
    std::vector<std::pair<int, intptr_t>> sent;
    intptr_t SendImageNotify(int notifyCode, intptr_t notifyArg) override
    {
        sent.emplace_back(notifyCode, notifyArg);
        return 0;
    }
    void PostImageNotify(int, intptr_t) override {}
    // -1 lies outside 0 to 255, so a missing send cannot pass for a threshold.
    intptr_t Last() const { return sent.empty() ? -1 : sent.back().second; }
};

class ThresholdDlg : public testing::Test {
protected:
    void SetUp() override { dlg.SetNotifyTarget(&target); }
    // Members are destroyed in reverse order, so the dialog goes first while the target it was
    // given still exists.
    CScopedPrompter prompter;
    RecordingTarget target;
    CThresholdDlg dlg;
};
}

TEST_F(ThresholdDlg, StartsHiddenAtOneHundredTwentyEight)
{
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.Threshold(), 128);
    EXPECT_EQ(dlg.slider->minimum(), 0);
    EXPECT_EQ(dlg.slider->maximum(), 255);
    EXPECT_EQ(dlg.slider->pageStep(), 10);
    EXPECT_EQ(dlg.slider->value(), 128);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("128"));
    // The mask drops the vertical flags, which would otherwise make the comparison with AlignRight
    // fail.
    EXPECT_EQ(dlg.edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(dlg.spin->Lower(), 0);
    EXPECT_EQ(dlg.spin->Upper(), 255);
    // Neither building the dialog nor connecting the target applies the initial 128 to the image.
    EXPECT_TRUE(target.sent.empty());
}

TEST_F(ThresholdDlg, ArrowKeysOnTheSliderLeaveTheThresholdUntilAPageStep)
{
    dlg.show();
    dlg.slider->setFocus();
    QTest::keyClick(dlg.slider, Qt::Key_Right);
    QTest::keyClick(dlg.slider, Qt::Key_Right);
    EXPECT_EQ(dlg.slider->value(), 130);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("128"));
    EXPECT_TRUE(target.sent.empty());

    // The page step counts from the slider's 130, not from the 128 still in the field: 130 + 10 =
    // 140.
    dlg.slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("140"));
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.sent.back().first, IMAGE_NOTIFY_THRESHOLD);
    EXPECT_EQ(target.Last(), 140);
    EXPECT_EQ(dlg.Threshold(), 140);
}

TEST_F(ThresholdDlg, DraggingTheThumbShowsAndSendsEachPosition)
{
    // Qt reports a changed position as a drag only while the slider is down, so this must come
    // before the moves.
    dlg.slider->setSliderDown(true);
    dlg.slider->setSliderPosition(60);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("60"));
    EXPECT_EQ(target.Last(), 60);
    dlg.slider->setSliderPosition(61);
    dlg.slider->setSliderDown(false);
    EXPECT_EQ(target.Last(), 61);
    EXPECT_EQ(dlg.Threshold(), 61);
}

TEST_F(ThresholdDlg, TypedValuesMoveTheSliderAndStayWithinTheRange)
{
    // With the old text selected, the first digit replaces it instead of joining it.
    dlg.edit->selectAll();
    QTest::keyClicks(dlg.edit, QStringLiteral("4x2"));  // the letter is refused
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("42"));
    EXPECT_EQ(target.Last(), 42);
    EXPECT_EQ(dlg.Threshold(), 42);
    EXPECT_EQ(dlg.slider->value(), 42);
    // Beyond 255 (also beyond any integer) the field, the slider and the image take 255.
    for (const char* text : {"999", "300", "99999999999"}) {
        SCOPED_TRACE(text);
        // Starts from another value, so a 255 left by the previous text cannot satisfy the checks.
        dlg.edit->setText(QStringLiteral("10"));
        dlg.edit->selectAll();
        QTest::keyClicks(dlg.edit, QString::fromLatin1(text));
        EXPECT_EQ(dlg.edit->text(), QStringLiteral("255"));
        EXPECT_EQ(target.Last(), 255);
        EXPECT_EQ(dlg.Threshold(), 255);
        EXPECT_EQ(dlg.slider->value(), 255);
    }
    // Keys arrive one at a time, so "999" passes through 9 and 99 first. Last() sees just the end;
    // this loop covers the values sent on the way too.
    for (const auto& [notifyCode, value] : target.sent)
        EXPECT_LE(value, 255) << "no value outside the range is ever sent";
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(ThresholdDlg, AnEmptyFieldIsNoErrorUntilTheUserLeavesIt)
{
    dlg.show();
    dlg.activateWindow();
    // Focus moves between widgets only in an active window, and the end of this test depends on
    // the field losing it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.edit->setFocus();
    dlg.edit->setText(QStringLiteral("90"));
    // Forgets what setting 90 may have sent, so the emptiness check below concerns the Backspace
    // alone.
    target.sent.clear();

    // Clearing the field to type a new value: no message, nothing sent.
    dlg.edit->selectAll();
    QTest::keyClick(dlg.edit, Qt::Key_Backspace);
    EXPECT_EQ(dlg.edit->text(), QString());
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_TRUE(target.sent.empty());
    QTest::keyClicks(dlg.edit, QStringLiteral("7"));
    EXPECT_EQ(target.Last(), 7);

    // Left empty: said once, and the previous value comes back.
    dlg.edit->selectAll();
    QTest::keyClick(dlg.edit, Qt::Key_Backspace);
    dlg.slider->setFocus();
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("整数を入力してください。"));
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("7"));
    EXPECT_EQ(target.Last(), 7);
    EXPECT_EQ(dlg.Threshold(), 7);
}

TEST_F(ThresholdDlg, TheUpDownStepsTheFieldWithinItsRange)
{
    // The sign of steps picks the button, its size the number of clicks. At 0 and 255 a further
    // step stays put rather than wrapping; 300 is first brought down to 255, so one step down
    // gives 254.
    struct Case {
        const char* start;
        int steps;
        const char* expected;
    } cases[] = {
        {"128", 1, "129"}, {"128", -2, "126"}, {"255", 1, "255"}, {"0", -1, "0"}, {"300", -1, "254"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        dlg.edit->setText(QString::fromLatin1(c.start));
        for (int i = 0; i < std::abs(c.steps); ++i)
            (c.steps > 0 ? dlg.spin->upButton : dlg.spin->downButton)->click();
        EXPECT_EQ(dlg.edit->text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(target.Last(), QString::fromLatin1(c.expected).toInt());
    }
    // The arrow keys in the field act like the up-down.
    dlg.edit->setText(QStringLiteral("10"));
    // 10 goes up to 11, then down twice to 9.
    QTest::keyClick(dlg.edit, Qt::Key_Up);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("11"));
    QTest::keyClick(dlg.edit, Qt::Key_Down);
    QTest::keyClick(dlg.edit, Qt::Key_Down);
    EXPECT_EQ(target.Last(), 9);
    EXPECT_EQ(dlg.slider->value(), 9);
}

TEST_F(ThresholdDlg, SetThresholdMovesEverythingAndAlwaysApplies)
{
    dlg.SetThreshold(77);
    EXPECT_EQ(dlg.slider->value(), 77);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("77"));
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.Last(), 77);
    // Setting the value already held must still send, so a shortcut for equal values would break
    // this test.
    dlg.SetThreshold(77);
    EXPECT_EQ(target.sent.size(), 2u);
}

TEST_F(ThresholdDlg, ShowsInsideTheTopRightCornerOfAHiddenStart)
{
    const QRect view(100, 50, 800, 600);
    // The view covers x from 100 to 899 and the dialog ends at 897, which leaves two columns free
    // at the right and one row at the top.
    const QPoint corner(100 + 800 - 2 - dlg.width(), 51);
    EXPECT_EQ(dlg.CornerPosition(view), corner);
    dlg.ShowInCorner(view);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.pos(), corner);
    // A visible popup stays where it is, even when the view moved.
    dlg.ShowInCorner(QRect(300, 300, 400, 400));
    EXPECT_EQ(dlg.pos(), corner);
    dlg.hide();
    dlg.ShowInCorner(QRect(300, 300, 400, 400));
    EXPECT_EQ(dlg.pos(), QPoint(300 + 400 - 2 - dlg.width(), 301));
}

TEST_F(ThresholdDlg, AMouseClickOnTheSliderShowsItsNewPosition)
{
    dlg.show();
    const QRect groove = dlg.slider->rect();
    // Whether a click jumps to the spot or moves by a page depends on the style, so the test asks
    // only for a larger value that all parts share.
    QTest::mouseClick(dlg.slider, Qt::LeftButton, {}, QPoint(groove.right() - 2, groove.center().y()));
    ASSERT_GT(dlg.slider->value(), 128);
    EXPECT_EQ(dlg.edit->text(), QString::number(dlg.slider->value()));
    EXPECT_EQ(target.Last(), dlg.slider->value());
}
