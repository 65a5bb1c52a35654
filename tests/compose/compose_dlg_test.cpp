// The compose dialog "画像合成" driven through its buttons.
#include "ComposeDlgFixture.h"
#include "compose/ComposeTestImages.h"
#include "compose/ui/CImageComposeDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QTest>
#include <opencv2/imgproc.hpp>

namespace {
// Sharp on one half, blurred on the other: the fusion must take each half
// from the source that is sharp there.
struct FocusPair {
    // Both images have the full size. sharpRight always has three channels, while sharpLeft has
    // one when a grey source was asked for.
    cv::Mat sharpLeft, sharpRight;
};

// Starts from two unrelated noise images, so a fused pixel shows by its value which source it came
// from. sharpLeft is the first image with its right half blurred, sharpRight the second with its
// left half blurred.
FocusPair MakeFocusPair(int width, int height, int greyLeft)
{
    const cv::Mat a = composetest::Noise(width, height, 3, 21);
    const cv::Mat b = composetest::Noise(width, height, 3, 22);
    cv::Mat aBlur, bBlur;
    // With an empty kernel size OpenCV derives the kernel from sigma 6, wide enough to flatten the
    // noise clearly.
    cv::GaussianBlur(a, aBlur, cv::Size(0, 0), 6);
    cv::GaussianBlur(b, bBlur, cv::Size(0, 0), 6);
    // The right half takes the odd column: a width of 121 splits into 60 and 61.
    const cv::Rect left(0, 0, width / 2, height), right(width / 2, 0, width - width / 2, height);
    FocusPair pair{a.clone(), b.clone()};
    aBlur(right).copyTo(pair.sharpLeft(right));
    bBlur(left).copyTo(pair.sharpRight(left));
    // Converted only after the halves are put together. copyTo writes into a region only when size
    // and type match, so a grey target would have missed the colour half.
    if (greyLeft) {
        cv::Mat grey;
        cv::cvtColor(pair.sharpLeft, grey, cv::COLOR_BGR2GRAY);
        pair.sharpLeft = grey;
    }
    return pair;
}
}

TEST_F(ComposeDlgTest, OpeningShowsTheMainImageWithAnEmptyList)
{
    CImageComposeDlg dlg(FromMat(Uniform(200, 100, cv::Scalar(10, 200, 30))));
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("画像合成"));
    // The order of the flags matters when reading the tests: the third turns true with the second
    // source, the fourth and fifth after a successful fusion.
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, false, false, false}));
    EXPECT_EQ(dlg.SourceList()->rowCount(), 0);
    ASSERT_EQ(dlg.SourceList()->columnCount(), 1);
    EXPECT_EQ(dlg.SourceList()->horizontalHeaderItem(0)->text(), QString::fromUtf8("ファイル名"));
    EXPECT_EQ(dlg.SourceList()->columnWidth(0), dlg.SourceList()->width() - 24);
    // Fitted with its proportions into the frame, which shrinks to the picture.
    const QRect frame = dlg.frameRect;
    EXPECT_EQ(dlg.PictureFrame()->geometry(), frame);
    EXPECT_EQ(dlg.PictureFrame()->Picture().size(), frame.size());
    // The 200 x 100 image has a ratio of 2. The tolerance covers rounding to whole pixels.
    EXPECT_NEAR(double(frame.width()) / frame.height(), 2.0, 0.02);
    // OpenCV stores blue, green, red while qRgb takes red first, so Scalar(10, 200, 30) must
    // appear as qRgb(30, 200, 10).
    EXPECT_EQ(CentrePixel(dlg), qRgb(30, 200, 10));
}

// Adds two sources one after the other. Each must appear as a new last row and in the frame, and
// the compose button must wait for the second.
TEST_F(ComposeDlgTest, AddingListsSourcesAndEnablesComposeFromTheSecond)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    const cv::Mat red = Uniform(80, 60, cv::Scalar(0, 0, 255)), green = Uniform(80, 60, cv::Scalar(0, 255, 0));
    Add(dlg, WriteImage(QString::fromUtf8("赤.bmp"), red));

    ASSERT_EQ(prompter->fileRequests.size(), 1);
    // The reference points into the prompter's list and is used only before the next Add, which
    // may append a request and move the elements.
    const FileDialogRequest& ask = prompter->fileRequests.first();
    EXPECT_FALSE(ask.save);
    EXPECT_TRUE(ask.mustExist);
    EXPECT_EQ(ask.defaultExt, "bmp");
    EXPECT_EQ(ask.initialName, "*.bmp");
    EXPECT_EQ(ask.filter, "Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif||");

    EXPECT_EQ(Rows(dlg), QStringList{QString::fromUtf8("赤.bmp")});
    EXPECT_EQ(dlg.SourceList()->item(0, 0)->data(Qt::UserRole).toInt(), 0);
    EXPECT_TRUE(Same(dlg.displayImage, red));
    EXPECT_EQ(CentrePixel(dlg), qRgb(255, 0, 0));
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, false, false, false}));

    Add(dlg, WriteImage("green.tif", green));
    EXPECT_EQ(Rows(dlg), (QStringList{QString::fromUtf8("赤.bmp"), "green.tif"}));
    EXPECT_TRUE(Same(dlg.displayImage, green));
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, false, false}));
}

// One good source is loaded first, so that the checks can tell "nothing changed" from "nothing
// there": count, rows and the shown image must stay those of good.bmp.
TEST_F(ComposeDlgTest, CancelledOrUnreadableFilesChangeNothing)
{
    const cv::Mat main = Uniform(64, 48, cv::Scalar(5, 6, 7));
    CImageComposeDlg dlg(FromMat(main));
    const QString good = WriteImage("good.bmp", Uniform(32, 32, cv::Scalar(1, 2, 3)));
    Add(dlg, good);

    const QString damaged = dir.filePath(QString::fromUtf8("壊れた.bmp"));
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("BM this is no bitmap");
    // Closed here so that the bytes are in the file before the dialog tries to load it.
    f.close();
    struct Case {
        const char* what;
        QString path;
        // Whether a message is expected, which must then contain the file name. Cancelling has to
        // stay silent.
        bool message;
    } cases[] = {{"cancelled", QString(), false},
                 {"damaged", damaged, true},
                 {"missing", dir.filePath("missing.bmp"), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the messages of the case before, so that the count below belongs to this click
        // alone.
        prompter->messages.clear();
        if (!c.path.isEmpty())
            prompter->AnswerFile(c.path);
        dlg.AddButton()->click();
        EXPECT_EQ(dlg.count, 1);
        EXPECT_EQ(Rows(dlg), QStringList{"good.bmp"});
        EXPECT_TRUE(Same(dlg.displayImage, Uniform(32, 32, cv::Scalar(1, 2, 3))));
        ASSERT_EQ(prompter->messages.size(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_TRUE(prompter->messages.first().text.contains(QFileInfo(c.path).fileName()));
        }
    }
}

// Fills the list to MAX_SOURCES and presses the add button once more, which must end before a file
// is even asked for.
TEST_F(ComposeDlgTest, TwentySourcesAtMost)
{
    CImageComposeDlg dlg(FromMat(Uniform(16, 16, cv::Scalar(0, 0, 0))));
    for (int i = 0; i < CImageSourcesDlg::MAX_SOURCES; ++i)
        Add(dlg, WriteImage(QString("s%1.bmp").arg(i), Uniform(16, 16, cv::Scalar(i, i, i))));
    ASSERT_EQ(dlg.count, 20);
    const qsizetype asked = prompter->fileRequests.size();
    // An answer is ready on purpose: if the dialog did ask, a 21st source would be added and the
    // row checks would fail as well.
    prompter->AnswerFile(WriteImage("extra.bmp", Uniform(16, 16, cv::Scalar(99, 99, 99))));
    dlg.AddButton()->click();
    EXPECT_EQ(prompter->fileRequests.size(), asked) << "no file dialog with 20 sources";
    EXPECT_EQ(dlg.SourceList()->rowCount(), 20);
    EXPECT_EQ(Rows(dlg).last(), "s19.bmp");
}

// Removes a source from the front and then one from the end. Rows and sourceImages have to move
// together, or a row would show the picture of another source.
TEST_F(ComposeDlgTest, RemovingMovesLaterSourcesUpAndBlanksTheFrame)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    const cv::Mat images[] = {Uniform(40, 30, cv::Scalar(255, 0, 0)), Uniform(40, 30, cv::Scalar(0, 255, 0)),
                              Uniform(40, 30, cv::Scalar(0, 0, 255))};
    Add(dlg, WriteImage("a.bmp", images[0]));
    Add(dlg, WriteImage("b.bmp", images[1]));
    Add(dlg, WriteImage("c.bmp", images[2]));

    // Without a selected row nothing happens.
    dlg.RemoveButton()->click();
    EXPECT_EQ(Rows(dlg), (QStringList{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_TRUE(Same(dlg.displayImage, images[2]));

    // Taking out row 0 of a, b, c moves b to index 0 and c to index 1, which the image checks
    // below follow.
    SelectRow(dlg, 0);
    dlg.RemoveButton()->click();
    EXPECT_EQ(Rows(dlg), (QStringList{"b.bmp", "c.bmp"}));
    EXPECT_EQ(dlg.count, 2);
    EXPECT_TRUE(Same(dlg.sourceImages[0], images[1]));
    EXPECT_TRUE(Same(dlg.sourceImages[1], images[2]));
    EXPECT_TRUE(Same(dlg.displayImage, Uniform(40, 30, cv::Scalar(0, 0, 0)))) << "black, size and format kept";
    EXPECT_EQ(CentrePixel(dlg), qRgb(0, 0, 0));
    // No row stays selected after a removal, so pressing the button again would not take out the
    // next source by accident.
    EXPECT_EQ(dlg.SelectedRow(), -1);

    // Down to one source: 画像合成 stays enabled but does nothing.
    SelectRow(dlg, 1);
    dlg.RemoveButton()->click();
    EXPECT_EQ(Rows(dlg), QStringList{"b.bmp"});
    EXPECT_TRUE(dlg.RunButton()->isEnabled());
    dlg.RunButton()->click();
    // With a single source left the click must not fuse anything. The last two flags stay false
    // and the frame stays black.
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, false, false}));
    EXPECT_TRUE(Same(dlg.displayImage, Uniform(40, 30, cv::Scalar(0, 0, 0))));
}

// Uses real mouse events on the list rather than calling the handler, so the connection from the
// click to the handler is tested too.
TEST_F(ComposeDlgTest, ClickingARowShowsThatSource)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    const cv::Mat blue = Uniform(40, 30, cv::Scalar(255, 0, 0)), red = Uniform(40, 30, cv::Scalar(0, 0, 255));
    Add(dlg, WriteImage("blue.bmp", blue));
    Add(dlg, WriteImage("red.bmp", red));
    dlg.show();
    // Item rectangles and mouse events need a window that is laid out and on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    QTableWidget* list = dlg.SourceList();
    const QRect row0 = list->visualItemRect(list->item(0, 0));
    // The click goes to the viewport because visualItemRect gives its rectangle in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0.center());
    EXPECT_EQ(dlg.SelectedRow(), 0);
    EXPECT_TRUE(Same(dlg.displayImage, blue));
    EXPECT_EQ(CentrePixel(dlg), qRgb(0, 0, 255));
    // A click below the rows selects nothing and changes nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
    EXPECT_TRUE(Same(dlg.displayImage, blue));
}

TEST_F(ComposeDlgTest, FrameOnlyShrinks)
{
    // Wide main image, then a square and a wide source: each fits into the
    // frame as the last picture left it.
    CImageComposeDlg dlg(FromMat(Uniform(400, 200, cv::Scalar(0, 0, 0))));
    // Copied by value, since later pictures change dlg.frameRect.
    const QRect wide = dlg.frameRect;
    Add(dlg, WriteImage("square.bmp", Uniform(100, 100, cv::Scalar(1, 1, 1))));
    const QRect square = dlg.frameRect;
    // The square is limited by the height that the wide picture left, so the top left corner and
    // the height stay and only the width shrinks.
    EXPECT_EQ(square.topLeft(), wide.topLeft());
    EXPECT_EQ(square.height(), wide.height());
    EXPECT_EQ(square.width(), square.height());
    Add(dlg, WriteImage("wide.bmp", Uniform(400, 200, cv::Scalar(2, 2, 2))));
    // The wide source now has to fit into a square and is limited by its width. Its 2:1 shape
    // halves the height, so a side of 100 would give 100 x 50.
    EXPECT_EQ(dlg.frameRect.width(), square.width());
    EXPECT_EQ(dlg.frameRect.height(), square.width() / 2);
    EXPECT_EQ(dlg.PictureFrame()->geometry(), dlg.frameRect);
    // Showing the same picture again keeps the frame as it is.
    const QRect settled = dlg.frameRect;
    SelectRow(dlg, 1);
    // Calls the handler directly in place of a click. The row shows the picture already in the
    // frame, so fitting it again must give the same rectangle.
    dlg.OnListClick();
    EXPECT_EQ(dlg.frameRect, settled);
}

// Loads the two half-sharp images through the add button, runs the fusion and compares each half
// with its sharp source, once with colour alone and once with a grey left source.
TEST_F(ComposeDlgTest, FusesTwoSourcesThroughTheButtons)
{
    struct Case {
        const char* what;
        bool greyLeft;
    } cases[] = {{"colour sources", false}, {"a grey source with a colour one", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int w = 120, h = 80;
        const FocusPair pair = MakeFocusPair(w, h, c.greyLeft);
        CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
        Add(dlg, WriteImage("left.bmp", pair.sharpLeft));
        Add(dlg, WriteImage("right.bmp", pair.sharpRight));
        // The grey file must be kept with one channel when loaded, although the fused result has
        // three in both cases.
        EXPECT_EQ(dlg.sourceImages[0].channels, c.greyLeft ? 1 : 3);
        dlg.RunButton()->click();

        EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, true, true}));
        ASSERT_TRUE(dlg.resultImage.HasImage());
        EXPECT_EQ(dlg.resultImage.width, w);
        EXPECT_EQ(dlg.resultImage.height, h);
        EXPECT_EQ(dlg.resultImage.channels, 3);
        EXPECT_TRUE(Same(dlg.displayImage, dlg.resultImage));
        // The result shows a grey source as equal blue, green and red, so it is compared in that
        // form. The conversion allocates a new matrix and leaves the pair as it was.
        cv::Mat leftColour = pair.sharpLeft;
        if (c.greyLeft)
            cv::cvtColor(pair.sharpLeft, leftColour, cv::COLOR_GRAY2BGR);
        // Away from the seam each half comes from the source sharp there.
        const cv::Rect innerLeft(4, 4, w / 2 - 12, h - 8), innerRight(w / 2 + 8, 4, w / 2 - 12, h - 8);
        const cv::Mat result = *dlg.resultImage.image;
        // With w = 120 the seam is at column 60. The compared areas are columns 4 to 51 and 68 to
        // 115, which leaves eight columns on each side of it, and four at the border, where the
        // window reaches into other data. Inside them the match must be exact.
        EXPECT_EQ(cv::norm(result(innerLeft), leftColour(innerLeft), cv::NORM_INF), 0);
        EXPECT_EQ(cv::norm(result(innerRight), pair.sharpRight(innerRight), cv::NORM_INF), 0);
    }
}

// The widths 60 and 50 make the fusion impossible. The buttons, the shown image and the frame must
// stay as they were, and one message must name each file with its size.
TEST_F(ComposeDlgTest, SourcesOfDifferentSizesChangeNothingAndAreReported)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    Add(dlg, WriteImage("a.bmp", composetest::Noise(60, 40, 3, 1)));
    const cv::Mat other = composetest::Noise(50, 40, 3, 2);
    Add(dlg, WriteImage("b.bmp", other));
    const QRect frame = dlg.frameRect;
    // Drops earlier messages, so that the single one expected below comes from the run button.
    prompter->messages.clear();
    dlg.RunButton()->click();
    EXPECT_EQ(States(dlg), (ButtonStates{true, true, true, false, false}));
    EXPECT_TRUE(Same(dlg.displayImage, other));
    EXPECT_EQ(dlg.frameRect, frame);
    ASSERT_EQ(prompter->messages.size(), 1);
    const QString text = prompter->messages[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("画像を合成できませんでした。"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("a.bmp: 60 × 40")) && text.contains(QStringLiteral("b.bmp: 50 × 40")))
        << text.toStdString();
}

TEST_F(ComposeDlgTest, SixteenBitSourcesFuseAsTheBatchToolFusesTheSameFiles)
{
    // Sharp halves as before, stored with 16 bits whose lower byte is noise:
    // only the upper 8 bits may count, in the dialog as in qlxbatch fuse.
    const int w = 96, h = 64;
    // The left image is grey, so the stack mixes one-channel and three-channel 16-bit files.
    const FocusPair pair = MakeFocusPair(w, h, true);
    QStringList paths;
    int n = 0;
    for (const cv::Mat& eight : {pair.sharpLeft, pair.sharpRight, composetest::Noise(w, h, 3, 23)}) {
        cv::Mat wide;
        // Multiplying by 256 puts the 8-bit value into the upper byte and leaves the lower one
        // zero.
        eight.convertTo(wide, CV_16U, 256);
        cv::Mat low;
        composetest::Noise(w, h, eight.channels(), 40 + n).convertTo(low, CV_16U);
        // The noise is at most 255 and cannot carry into the upper byte: 200 with noise 255 gives
        // 51455, whose upper byte is still 200. The largest sum is 65535, so nothing saturates.
        wide += low;
        paths << WriteImage(QStringLiteral("stack%1.tif").arg(++n), wide);
    }
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    for (const QString& p : paths)
        Add(dlg, p);
    prompter->messages.clear();
    dlg.RunButton()->click();
    EXPECT_TRUE(prompter->messages.isEmpty());
    ASSERT_TRUE(dlg.SaveButton()->isEnabled());
    ASSERT_TRUE(dlg.resultImage.HasImage());

    const QString out = dir.filePath(QStringLiteral("batch.tif"));
    // The batch tool gets the same paths in the same order as the dialog, so the two results can
    // be compared pixel by pixel.
    QProcess batch;
    batch.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"),
                QStringList{QStringLiteral("fuse"), QStringLiteral("-o"), out} + paths);
    ASSERT_TRUE(batch.waitForFinished(60000));
    ASSERT_EQ(batch.exitCode(), 0) << batch.readAllStandardError().toStdString();
    // Read unchanged so that the type check sees what the file really holds, and not a conversion
    // to 8-bit colour.
    const cv::Mat written = cv::imread(QFile::encodeName(out).toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(written, *dlg.resultImage.image, cv::NORM_INF), 0.0);
}

// A first fusion succeeds, then a source of another size makes the second one fail. The earlier
// result must still be there to be shown again.
TEST_F(ComposeDlgTest, FailedFusionKeepsTheFormerResult)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    const FocusPair pair = MakeFocusPair(60, 40, false);
    Add(dlg, WriteImage("a.bmp", pair.sharpLeft));
    Add(dlg, WriteImage("b.bmp", pair.sharpRight));
    dlg.RunButton()->click();
    ASSERT_TRUE(dlg.ShowResultButton()->isEnabled());
    const CImageMem fused = dlg.resultImage;

    // Only 30 wide where the others are 60, so the next run cannot fuse the three.
    Add(dlg, WriteImage("odd.bmp", composetest::Noise(30, 40, 3, 3)));
    dlg.RunButton()->click();
    // Noise with the same size and seed gives the same bytes, so the expected image can simply be
    // made again. The failed run must leave the added source on screen.
    EXPECT_TRUE(Same(dlg.displayImage, composetest::Noise(30, 40, 3, 3)));
    dlg.ShowResultButton()->click();
    EXPECT_TRUE(Same(dlg.displayImage, fused));
}

// Saves twice from one dialog, first with a source in the frame and then with the result, to show
// that the frame's image decides what is written.
TEST_F(ComposeDlgTest, SavesWhatTheFrameShows)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    const FocusPair pair = MakeFocusPair(60, 40, false);
    Add(dlg, WriteImage("a.bmp", pair.sharpLeft));
    Add(dlg, WriteImage("b.bmp", pair.sharpRight));
    dlg.RunButton()->click();
    ASSERT_TRUE(dlg.SaveButton()->isEnabled());
    const CImageMem fused = dlg.resultImage;

    // Queues the path before the click, because the dialog asks for it while the click is handled,
    // and loads the file again for comparison. It uses EXPECT since ASSERT cannot be used in a
    // function that returns a value.
    auto saveAs = [&](const QString& path) {
        prompter->AnswerFile(path);
        dlg.SaveButton()->click();
        CImageMem back;
        EXPECT_TRUE(back.LoadChecked(path)) << path.toStdString();
        return back;
    };
    // A source clicked after the fusion is what gets saved ...
    SelectRow(dlg, 0);
    dlg.OnListClick();
    EXPECT_TRUE(Same(saveAs(dir.filePath(QString::fromUtf8("元画像.bmp"))), pair.sharpLeft));
    const FileDialogRequest& ask = prompter->fileRequests.last();
    EXPECT_TRUE(ask.save);
    EXPECT_EQ(ask.defaultExt, "bmp");
    EXPECT_EQ(ask.initialName, "*.bmp");
    EXPECT_EQ(ask.filter, "Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif||");
    // ... and 画像再表示 brings the result back, saved by its extension.
    dlg.ShowResultButton()->click();
    EXPECT_TRUE(Same(dlg.displayImage, fused));
    // TIFF and BMP are written without loss here, so the image read back can be compared exactly.
    EXPECT_TRUE(Same(saveAs(dir.filePath("fused.tif")), fused));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// Tries saving over an existing file with both answers, and to two paths that cannot be written.
// The folder is checked at the end for leftovers.
TEST_F(ComposeDlgTest, SaveAsksBeforeOverwritingAndReportsFailures)
{
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    // Saving opens after a fusion; the red source is then shown and saved.
    cv::Mat red = composetest::Noise(40, 30, 3, 5);
    red(cv::Rect(0, 0, 20, 30)).setTo(cv::Scalar(0, 0, 255));
    Add(dlg, WriteImage("red.bmp", red));
    Add(dlg, WriteImage("other.bmp", composetest::Noise(40, 30, 3, 6)));
    dlg.RunButton()->click();
    ASSERT_TRUE(dlg.SaveButton()->isEnabled());
    SelectRow(dlg, 0);
    dlg.OnListClick();
    // Its size of 8 x 8 differs from the 40 x 30 source, so the old and the new content cannot be
    // confused.
    const QString existing = WriteImage("existing.bmp", Uniform(8, 8, cv::Scalar(9, 9, 9)));

    struct Case {
        const char* what;
        QString path;
        int answer;          // to the overwrite question, -1 when none is asked
        bool failureMessage;
        bool written;        // the file then holds the frame's image
    } cases[] = {
        {"cancelled overwrite", existing, PA_CANCEL, false, false},
        {"confirmed overwrite", existing, PA_OK, false, true},
        {"missing folder", dir.filePath("no/such/folder/x.bmp"), -1, true, false},
        {"unknown format", dir.filePath("x.unknownformat"), -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because a confirmed overwrite replaces the content that the
        // next case would start from.
        WriteImage("existing.bmp", Uniform(8, 8, cv::Scalar(9, 9, 9)));
        prompter->messages.clear();
        prompter->AnswerFile(c.path);
        // An answer is queued only where the question is expected. One that was not used would
        // stay in the queue for a later question.
        if (c.answer >= 0)
            prompter->answers.enqueue(c.answer);
        dlg.SaveButton()->click();
        // The overwrite question and the failure report both arrive as messages. Each case here
        // expects exactly one of them, so the sum is 1.
        const qsizetype expected = (c.answer >= 0 ? 1 : 0) + (c.failureMessage ? 1 : 0);
        ASSERT_EQ(prompter->messages.size(), expected);
        if (c.answer >= 0) {
            EXPECT_EQ(prompter->messages.first().text, QString::fromUtf8("このファイルは既に存在します。上書きしますか？"));
        }
        if (c.failureMessage) {
            EXPECT_TRUE(prompter->messages.last().text.startsWith(QString::fromUtf8("画像ファイルを保存できませんでした。")));
        }
        CImageMem back;
        if (c.path == existing) {
            ASSERT_TRUE(back.LoadChecked(existing));
            // After a cancel the old 8 x 8 image must still be there, after a confirmation the red
            // source from the frame.
            EXPECT_TRUE(Same(back, c.written ? red : Uniform(8, 8, cv::Scalar(9, 9, 9))));
        } else {
            // A failed save must not leave an empty or partial file under the chosen name.
            EXPECT_FALSE(QFile::exists(c.path));
        }
    }
    // Nothing but the files written on purpose is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}
