// Measurements never written to a data file are not dropped without asking:
// opening another image, restoring a history entry and closing the program
// ask first through the prompter; a written data file asks nothing.
#include "WiredFrameFixture.h"
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "history/ui/CThumbnailView.h"
#include "image/ui/CImageView.h"
#include "measure/UnsavedMeasurements.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>

// Every test starts with the 200-pixel-wide first image on screen and nothing measured. The second
// image is 120 wide, so the width alone tells which image the document holds after a question was
// answered.
class UnsavedMeasurementsTest : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        CreateFrame();
        first = WriteBmp(dir.filePath("first.bmp"), 200, 100, cv::Scalar(40, 90, 160));
        second = WriteBmp(dir.filePath("second.bmp"), 120, 90, cv::Scalar(40, 90, 160));
        View()->OpenImageFile(first);
        ASSERT_EQ(app->document.currentImage.width, 200);
    }
    CThumbnailView* History() const { return frame->HistoryHost()->findChild<CThumbnailView*>(); }
    // A real click on the strip at the centre of thumbnail i, so the restore runs through the
    // mouse handling of the view and not through a direct call.
    void ClickThumbnail(int i)
    {
        QTest::mouseClick(History()->Strip(), Qt::LeftButton, {}, History()->ThumbnailRect(i).center());
    }
    // The file name is supplied before the command, which asks for it while it runs.
    void OpenSecondByCommand()
    {
        prompter->AnswerFile(second);
        frame->ExecuteCommand(ID_FILE_OPEN_IMAGE);
    }

    QTemporaryDir dir;
    QString first, second;
};

TEST_F(UnsavedMeasurementsTest, StepsThatReplaceTheMeasurementsAskFirst)
{
    // One way of replacing the measurements. The loop calls run twice on the same state, first
    // refused and then allowed, so a step must be repeatable after a Cancel.
    struct Step {
        const char* name;
        std::function<void()> before;  // with the first image on screen and no items
        std::function<void()> run;
        int widthAfter;                // of the image once the step went ahead
    };
    const Step steps[] = {
        {"open command", [] {}, [&] { OpenSecondByCommand(); }, 120},
        {"dropped file", [] {}, [&] { View()->OpenImageFile(second); }, 120},
        {"history restore",
         [&] {
             // The stored entry must differ from the image on screen, or a restore would not show:
             // the 120-wide image is stored, then the 200-wide one comes back, and thumbnail 0
             // brings 120 again.
             View()->OpenImageFile(second);
             frame->ExecuteCommand(ID_IMAGE_STORE);
             View()->OpenImageFile(first);
         },
         [&] { ClickThumbnail(0); }, 120},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The step before ended with an empty store, so going back to the first image asks nothing
        // and uses up no answer.
        View()->OpenImageFile(first);
        s.before();
        ASSERT_EQ(app->document.measure.count, 0);
        ASSERT_EQ(app->document.measure.Add(ComputeLine, {10, 10}, {60, 40}), 1);
        // Cleared after the preparation, so the sizes 1 and 2 below count only the questions of
        // the two runs.
        prompter->messages.clear();

        prompter->answers.enqueue(PA_CANCEL);
        s.run();
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(prompter->messages[0].text, DiscardMeasurementsQuestion());
        EXPECT_EQ(prompter->messages[0].buttons, PB_OKCANCEL);
        EXPECT_EQ(app->document.currentImage.width, 200) << "the image stays";
        EXPECT_EQ(app->document.measure.count, 1) << "the measurement stays";

        // The refused run left the image and the item alone, so the same step meets the same
        // unsaved item and asks a second time. Had the Cancel marked the item as dealt with, the
        // count would stay at 1.
        prompter->answers.enqueue(PA_OK);
        s.run();
        EXPECT_EQ(prompter->messages.size(), 2);
        EXPECT_EQ(app->document.currentImage.width, s.widthAfter);
        EXPECT_EQ(app->document.measure.count, 0);
        EXPECT_FALSE(app->document.measure.HasUnsavedChanges());
    }
}

TEST_F(UnsavedMeasurementsTest, WrittenOrUntouchedMeasurementsAskNothing)
{
    // Nothing measured: no question.
    OpenSecondByCommand();
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_EQ(app->document.currentImage.width, 120);

    // Measured, then written as a data file pair: the open goes ahead silently.
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {1, 1}, {50, 50}), 1);
    // The pair is written with the second image on screen, so reading kept.qlx later gives a width
    // of 120.
    prompter->AnswerFile(dir.filePath("kept.qlx"));
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_IMAGE));
    ASSERT_TRUE(QFile::exists(dir.filePath("kept.qlx")));
    EXPECT_FALSE(app->document.measure.HasUnsavedChanges());
    View()->OpenImageFile(first);
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_EQ(app->document.currentImage.width, 200);

    // Read back from its data file and left as read: nothing to lose either.
    View()->OpenImageFile(dir.filePath("kept.qlx"));
    // The item is really there, so the silence that follows comes from its being unchanged and not
    // from an empty store.
    ASSERT_EQ(app->document.measure.count, 1);
    View()->OpenImageFile(first);
    EXPECT_TRUE(prompter->messages.isEmpty());

    // An edit after the read counts as a change again.
    View()->OpenImageFile(dir.filePath("kept.qlx"));
    // Only the style changes and no point moves; that is enough to make the item unsaved.
    app->document.measure.SetItemStyle(0, 0x0000FF, 3);
    prompter->answers.enqueue(PA_CANCEL);
    View()->OpenImageFile(first);
    ASSERT_EQ(prompter->messages.size(), 1);
    // Still the image of the pair: the Cancel stopped the open before anything was replaced.
    EXPECT_EQ(app->document.currentImage.width, 120);
}

TEST_F(UnsavedMeasurementsTest, TheCloseQuestionMentionsUnsavedMeasurements)
{
    prompter->answers.enqueue(PA_CANCEL);
    frame->close();
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, CMainFrame::CloseQuestion());

    // The messages are not cleared between the closes, so the second question is at index 1.
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {1, 1}, {50, 50}), 1);
    prompter->answers.enqueue(PA_CANCEL);
    frame->close();
    ASSERT_EQ(prompter->messages.size(), 2) << "still one question per close";
    EXPECT_EQ(prompter->messages[1].text, CMainFrame::CloseQuestionUnsaved());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(app->document.measure.count, 1);

    prompter->answers.enqueue(PA_OK);
    frame->close();
    EXPECT_FALSE(frame->isVisible());
}
