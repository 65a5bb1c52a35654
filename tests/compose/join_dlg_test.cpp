// The join dialog "画像連結" driven through its buttons, with the real stitcher.
#include "ComposeDlgFixture.h"
#include "compose/ComposeTestImages.h"
#include "compose/ui/CImageJoinDlg.h"

#include <opencv2/imgproc.hpp>

// Drives the join dialog through its buttons: pictures are written to files and added, the run
// button is clicked, and then button states, shown picture, frame and messages are checked. The
// tests rely on Add showing the picture just added and on each picture being fitted into
// initialFrameRect anew. The result is kept apart from the displayed picture, so it can be shown
// again and saved after a source was looked at. The matrices hold BGR, so the scalar (0, 128, 255)
// reads back here as qRgb(255, 128, 0).
TEST_F(ComposeDlgTest, JoinOpensLikeTheComposeDialog)
{
    CImageJoinDlg dlg(FromMat(Uniform(300, 100, cv::Scalar(0, 128, 255))));
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("画像連結"));
    EXPECT_EQ(dlg.RunButton()->text(), QString::fromUtf8("画像合成"));
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, false, false, false}));
    EXPECT_EQ(dlg.SourceList()->rowCount(), 0);
    EXPECT_EQ(dlg.frameRect.topLeft(), dlg.initialFrameRect.topLeft());
    EXPECT_EQ(dlg.frameRect.width(), dlg.initialFrameRect.width());
    EXPECT_LT(dlg.frameRect.height(), dlg.initialFrameRect.height());
    EXPECT_EQ(CentrePixel(dlg), qRgb(255, 128, 0));
}

TEST_F(ComposeDlgTest, JoinsTwoOverlappingHalves)
{
    const cv::Mat scene = composetest::Scene(640, 420, 7);
    // The dialog opens on a tall, narrow picture, so the frame has to change shape for the wide
    // panorama.
    CImageJoinDlg dlg(FromMat(Uniform(100, 400, cv::Scalar(0, 0, 0))));
    Add(dlg, WriteImage("left.bmp", scene(cv::Rect(0, 0, 400, 420)).clone()));
    // The two halves share columns 240 to 399. The Japanese file name makes the dialog load from a
    // path that is not plain ASCII.
    Add(dlg, WriteImage(QString::fromUtf8("右.tif"), scene(cv::Rect(240, 0, 400, 420)).clone()));
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, false, false}));
    dlg.RunButton()->click();

    // The last two buttons become available only now that there is a result.
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, true, true}));
    EXPECT_NEAR(dlg.resultImage.width, 640, 64);
    EXPECT_NEAR(dlg.resultImage.height, 420, 42);
    EXPECT_TRUE(Same(dlg.displayImage, dlg.resultImage));
    EXPECT_TRUE(prompter->messages.isEmpty());
    // The joined picture is fitted into the whole initial frame area.
    const QRect initial = dlg.initialFrameRect;
    EXPECT_EQ(dlg.frameRect.topLeft(), initial.topLeft());
    // Fitting keeps the aspect ratio, so in general only one side reaches the full length.
    EXPECT_TRUE(dlg.frameRect.width() == initial.width() || dlg.frameRect.height() == initial.height());
    // The tolerance leaves room for the frame being rounded to whole pixels.
    EXPECT_NEAR(double(dlg.frameRect.width()) / dlg.frameRect.height(),
                double(dlg.resultImage.width) / dlg.resultImage.height, 0.02);

    // A tall source shown, then the result again: the full area comes back.
    SelectRow(dlg, 0);
    dlg.OnListClick();
    dlg.ShowResultButton()->click();
    EXPECT_TRUE(Same(dlg.displayImage, dlg.resultImage));
    EXPECT_TRUE(dlg.frameRect.width() == initial.width() || dlg.frameRect.height() == initial.height());

    const QString out = dir.filePath("panorama.bmp");
    prompter->AnswerFile(out);
    dlg.SaveButton()->click();
    CImageMem back;
    ASSERT_TRUE(back.LoadChecked(out));
    // BMP stores pixels without loss, so the reloaded file can be compared exactly.
    EXPECT_TRUE(Same(back, dlg.resultImage));
}

TEST_F(ComposeDlgTest, EveryPictureGetsTheFullFrameAreaBack)
{
    CImageJoinDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    Add(dlg, WriteImage("wide.bmp", Uniform(400, 100, cv::Scalar(1, 1, 1))));
    // Has to be read before the next Add, which fits the frame to the tall picture.
    const QRect wide = dlg.frameRect;
    Add(dlg, WriteImage("tall.bmp", Uniform(100, 400, cv::Scalar(2, 2, 2))));
    const QRect tall = dlg.frameRect;
    EXPECT_EQ(wide.width(), dlg.initialFrameRect.width());
    EXPECT_EQ(tall.height(), dlg.initialFrameRect.height());
    // The wide picture is 4:1, so its frame is far lower than the initial one. Fitting the tall
    // picture into that strip instead of the initial area would fail here.
    EXPECT_GT(tall.height(), wide.height()) << "not squeezed into the wide picture's area";
    SelectRow(dlg, 0);
    dlg.OnListClick();
    // The frame depends only on the picture shown, not on the one before it.
    EXPECT_EQ(dlg.frameRect, wide);
}

TEST_F(ComposeDlgTest, FailedJoinChangesNothingAndSaysWhy)
{
    struct Case {
        const char* what;
        cv::Mat a, b;
    } cases[] = {
        {"unrelated scenes", composetest::Scene(400, 420, 11), composetest::Scene(400, 420, 12)},
        {"featureless images", Uniform(200, 150, cv::Scalar(40, 40, 40)), Uniform(200, 150, cv::Scalar(90, 90, 90))},
        {"tiny images", composetest::Noise(3, 3, 3, 1), composetest::Noise(3, 3, 3, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CImageJoinDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
        Add(dlg, WriteImage("a.bmp", c.a));
        Add(dlg, WriteImage("b.bmp", c.b));
        const QRect frame = dlg.frameRect;
        dlg.RunButton()->click();
        EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, false, false}));
        // The second picture was added last and is therefore the one on display before and after
        // the failed join.
        EXPECT_TRUE(Same(dlg.displayImage, c.b));
        EXPECT_EQ(dlg.frameRect, frame);
        EXPECT_EQ(Rows(dlg), (QStringList{"a.bmp", "b.bmp"}));
        EXPECT_TRUE(Same(dlg.sourceImages[0], c.a));
        ASSERT_EQ(prompter->messages.size(), 1) << "a failed join is said on screen";
        // The fixed sentence ends with a line break; what follows it differs by cause and is not
        // compared.
        EXPECT_TRUE(prompter->messages[0].text.startsWith(QString::fromUtf8("画像を連結できませんでした。\n")))
            << prompter->messages[0].text.toStdString();
        // The prompter is shared by all rounds, so without clearing, the second case would find
        // two messages.
        prompter->messages.clear();
    }
}
