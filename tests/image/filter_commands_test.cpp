/*
 * Runs the image commands through Dispatch and Update of an image view, and then through the main
 * frame's menu actions, and checks pixels, enabled flags, check marks and the threshold popup. The
 * fixture fills a small grey picture with fixed noise and builds the view on the services of its
 * app, so the app has to exist before the view and go after it. Dispatch changes the document or
 * the view, and State then asks Update for the flags that follow. The last test does without the
 * fixture and works on the view that the frame brings along.
 */
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CFilterCommands.h"
#include "image/ui/CImageView.h"
#include "image/ui/CThresholdDlg.h"
#include "common/ViewModes.h"

#include <QAction>
#include <QLineEdit>
#include <QPainter>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {
class ViewCommands : public testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        app->document.currentImage.Create(16, 8, IMAGE_DEPTH_8U, 1);
        // The fixed seed gives the same noise in each run, and the upper bound 256 is exclusive,
        // so values run from 0 to 255. Noise differs from its mirror image, which lets a test see
        // that mirroring did something.
        cv::RNG(5).fill(*app->document.currentImage.image, cv::RNG::UNIFORM, 0, 256);
        view = std::make_unique<CImageView>(ViewServicesOf(*app));
        view->resize(400, 300);
        view->show();
    }
    void TearDown() override
    {
        view.reset();
        app.reset();
    }
    CCmdUI State(int id) const
    {
        CCmdUI ui;
        ui.id = id;
        // An id that the view does not handle is reported with its number, but the test goes on
        // and the caller gets ui as Update left it.
        EXPECT_TRUE(view->Update(ui)) << id;
        return ui;
    }
    // The clone matters: copying a cv::Mat only shares its buffer, so a plain copy could change
    // along with the picture.
    cv::Mat Pixels() const { return app->document.currentImage.image->clone(); }
    // NORM_INF is the largest absolute difference, so 0 means that no pixel differs. Both matrices
    // must have the same size and type, or cv::norm throws.
    bool Shows(const cv::Mat& m) const { return cv::norm(*app->document.currentImage.image, m, cv::NORM_INF) == 0; }

    CScopedPrompter prompter;
    std::unique_ptr<CAppRoot> app;
    std::unique_ptr<CImageView> view;
};
}

TEST_F(ViewCommands, FiltersAreAlwaysEnabledAndEdgeNever)
{
    for (int id : {ID_IMAGE_BLUR, ID_IMAGE_SHARPEN, ID_IMAGE_EMBOSS, ID_IMAGE_MIRROR, ID_IMAGE_INVERT})
        EXPECT_TRUE(State(id).enabled) << id;
    // Edge is off even though the fixture's picture is 8-bit grey, the kind the filter itself
    // accepts.
    EXPECT_FALSE(State(ID_IMAGE_EDGE).enabled);
    view->Dispatch(ID_IMAGE_INVERT);
    // With the pixels gone blur still reports enabled, so the flag does not depend on there being
    // a picture.
    app->document.currentImage.Release();
    EXPECT_FALSE(State(ID_IMAGE_EDGE).enabled);
    EXPECT_TRUE(State(ID_IMAGE_BLUR).enabled);
}

TEST_F(ViewCommands, FilterUndoAndRedoThroughTheView)
{
    const cv::Mat start = Pixels();
    EXPECT_FALSE(State(ID_IMAGE_UNDO).enabled);
    EXPECT_FALSE(State(ID_IMAGE_REDO).enabled);
    ASSERT_TRUE(view->Dispatch(ID_IMAGE_MIRROR));
    const cv::Mat mirrored = Pixels();
    EXPECT_FALSE(Shows(start));
    EXPECT_TRUE(State(ID_IMAGE_UNDO).enabled);
    EXPECT_FALSE(State(ID_IMAGE_REDO).enabled);
    view->Dispatch(ID_IMAGE_SHARPEN);  // recorded like the others
    const cv::Mat sharpened = Pixels();
    // The history now holds start and mirrored. The first undo shows mirrored, the second start,
    // and then nothing is left to undo.
    view->Dispatch(ID_IMAGE_UNDO);
    EXPECT_TRUE(Shows(mirrored));
    view->Dispatch(ID_IMAGE_UNDO);
    EXPECT_TRUE(Shows(start));
    EXPECT_FALSE(State(ID_IMAGE_UNDO).enabled);
    EXPECT_TRUE(State(ID_IMAGE_REDO).enabled);
    view->Dispatch(ID_IMAGE_REDO);
    EXPECT_TRUE(Shows(mirrored));
    view->Dispatch(ID_IMAGE_REDO);
    EXPECT_TRUE(Shows(sharpened));
    EXPECT_FALSE(State(ID_IMAGE_REDO).enabled);
    // Walking back and forth neither adds nor drops a step: two filters ran, so there are two
    // steps.
    EXPECT_EQ(CPictureUndo::Of(*view)->steps.size(), 2);
}

TEST_F(ViewCommands, ColourModesCarryTheirCheckMarks)
{
    // The order enters black and white once from grey and once from colour, so a check mark left
    // over from either mode would show.
    struct Case {
        int id;
        int mode;
    } cases[] = {{ID_CAMERA_GRAY, COLOR_MODE_GRAY}, {ID_CAMERA_BINARY, COLOR_MODE_BINARY},
                 {ID_CAMERA_COLOR, COLOR_MODE_COLOR}, {ID_CAMERA_BINARY, COLOR_MODE_BINARY},
                 {ID_CAMERA_GRAY, COLOR_MODE_GRAY}};
    EXPECT_TRUE(State(ID_CAMERA_COLOR).checked);
    for (const Case& c : cases) {
        view->Dispatch(c.id);
        EXPECT_EQ(view->colorMode, c.mode);
        for (int id : {ID_CAMERA_COLOR, ID_CAMERA_GRAY, ID_CAMERA_BINARY}) {
            const CCmdUI ui = State(id);
            EXPECT_TRUE(ui.enabled);
            EXPECT_EQ(ui.checked, id == c.id) << id;
        }
    }
}

TEST_F(ViewCommands, BlackAndWhiteShowsThePopupInTheCornerAndLeavingItHidesIt)
{
    CThresholdDlg* dlg = ThresholdDialog(*view);
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(dlg->isVisible());
    // The 1 is only a mark: entering black and white has to set it back to 0, while the switch to
    // grey further down has to leave it alone.
    Profile(*view).state = 1;
    view->Dispatch(ID_CAMERA_BINARY);
    EXPECT_EQ(Profile(*view).state, 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->pos(), dlg->CornerPosition(ViewScreenRect(*view)));
    // Grey hides it and keeps the profile; back to black and white shows it
    // at the corner of where the view is now.
    Profile(*view).state = 1;
    view->Dispatch(ID_CAMERA_GRAY);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Profile(*view).state, 1);
    // The view moves while the popup is hidden, so a corner position remembered from the first
    // time would no longer match.
    view->move(view->pos() + QPoint(40, 30));
    view->Dispatch(ID_CAMERA_BINARY);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->pos(), dlg->CornerPosition(ViewScreenRect(*view)));
    view->Dispatch(ID_CAMERA_COLOR);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Profile(*view).state, 0);
}

TEST_F(ViewCommands, ThePopupSetsTheViewsThresholdForTheBlackAndWhitePicture)
{
    // One pixel at 128 and one at 129 on either side of the default threshold.
    app->document.currentImage.image->setTo(0);
    app->document.currentImage.image->at<uchar>(0, 0) = 128;
    app->document.currentImage.image->at<uchar>(0, 1) = 129;
    view->Dispatch(ID_CAMERA_BINARY);
    QImage target(400, 300, QImage::Format_RGB32);
    {
        QPainter p(&target);
        view->RenderTo(p, target.size());
    }
    CImageMem shown;
    ASSERT_TRUE(view->ShownImage(shown));
    ASSERT_EQ(shown.channels, 1);
    // The cut lies between the two values: 128 turns black and 129 turns white.
    EXPECT_EQ(shown.image->at<uchar>(0, 0), 0);
    EXPECT_EQ(shown.image->at<uchar>(0, 1), 255);

    // Typing into the field reaches the view at once, with no button pressed. SetThreshold is the
    // second way in and must end in the same view->threshold.
    ThresholdDialog(*view)->edit->setText(QStringLiteral("127"));
    EXPECT_EQ(view->threshold, 127);
    ThresholdDialog(*view)->SetThreshold(200);
    EXPECT_EQ(view->threshold, 200);
    // The threshold survives mode changes.
    view->Dispatch(ID_CAMERA_COLOR);
    view->Dispatch(ID_CAMERA_BINARY);
    EXPECT_EQ(view->threshold, 200);
}

TEST(FilterCommandsInTheFrame, MenuEntriesFollowTheViewsState)
{
    FreshTestHome();
    CScopedPrompter prompter;
    auto app = std::make_unique<CAppRoot>();
    app->document.imageLock = std::make_unique<std::recursive_mutex>();
    std::unique_ptr<CMainFrame> frame(CreateMainFrame(*app, {}));
    ASSERT_NE(app->imageView, nullptr);
    auto* view = app->imageView;

    // The menu actions carry their own check marks, so they are refreshed before isChecked is
    // read, here and again after the mode change below.
    frame->RefreshCommandStates();
    EXPECT_FALSE(frame->QueryCommand(ID_IMAGE_EDGE).enabled);
    EXPECT_FALSE(frame->QueryCommand(ID_IMAGE_UNDO).enabled);
    ASSERT_NE(frame->CommandAction(ID_CAMERA_COLOR), nullptr);
    EXPECT_TRUE(frame->CommandAction(ID_CAMERA_COLOR)->isChecked());

    // The menu entry runs the command on the view.
    ASSERT_NE(frame->CommandAction(ID_IMAGE_INVERT), nullptr);
    frame->CommandAction(ID_IMAGE_INVERT)->trigger();
    // The test sets no picture of its own. The first pixel of the one in the document is 0, so
    // invert makes it 255 - 0 = 255 and undo brings back 0.
    EXPECT_EQ(app->document.currentImage.image->at<uchar>(0, 0), 255);
    EXPECT_TRUE(frame->QueryCommand(ID_IMAGE_UNDO).enabled);
    EXPECT_TRUE(frame->ExecuteCommand(ID_IMAGE_UNDO));
    EXPECT_EQ(app->document.currentImage.image->at<uchar>(0, 0), 0);
    // A disabled command is turned down by the frame, which reports this by returning false.
    EXPECT_FALSE(frame->ExecuteCommand(ID_IMAGE_EDGE));

    EXPECT_TRUE(frame->ExecuteCommand(ID_CAMERA_BINARY));
    frame->RefreshCommandStates();
    EXPECT_TRUE(frame->CommandAction(ID_CAMERA_BINARY)->isChecked());
    EXPECT_FALSE(frame->CommandAction(ID_CAMERA_COLOR)->isChecked());
    EXPECT_TRUE(ThresholdDialog(*view)->isVisible());
    frame.reset();
}
