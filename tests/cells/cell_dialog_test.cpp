/*
 * Runs the cell measuring dialog inside a real main frame, on drawn images whose blob count,
 * positions and areas are known beforehand. A test puts an image into the document, toggles the
 * dialog with its command, sets the level and area range and presses the execute button. The
 * results are then read from the table, the blob processor, the histogram and the overlay that the
 * image view draws. The command is a toggle, so a loop that opens the dialog in each round must
 * also close it. Further tests check the histogram's binning by itself and the progress window of
 * a long run.
 */
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "cells/ui/CBlobCtrlDlg.h"
#include "cells/ui/CCellCommands.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "image/ui/CThresholdDlg.h"

#include <QButtonGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
// A dark image with bright squares of known size, left to right.
cv::Mat Squares(int count, int side = 6, int gap = 10, int value = 200)
{
    // Twenty squares to a row, with the row count rounded up: 5 squares give (5 + 19) / 20 = 1
    // row, 21 give 2.
    const int perRow = 20;
    const int rows = (count + perRow - 1) / perRow;
    cv::Mat m(rows * (side + gap) + gap, perRow * (side + gap) + gap, CV_8UC3, cv::Scalar(20, 20, 20));
    for (int i = 0; i < count; ++i) {
        // With side 6 and gap 10 the squares start every 16 pixels: number 0 covers x 10 to 15,
        // number 1 covers 26 to 31. The gap keeps neighbours from joining into one blob.
        const int x = gap + (i % perRow) * (side + gap), y = gap + (i / perRow) * (side + gap);
        m(cv::Rect(x, y, side, side)).setTo(cv::Scalar(value, value, value));
    }
    return m;
}

// The order of the members matters: the fresh home is set up before the application root is
// constructed. The view and the dialog are found among the frame's children and go with it, so
// tests must not delete them.
struct CellFixture : ::testing::Test {
    QString home = FreshTestHome();
    CAppRoot app;
    CMainFrame* frame = nullptr;
    CImageView* view = nullptr;
    CBlobCtrlDlg* dlg = nullptr;

    void SetUp() override
    {
        // The lock is put in place before the frame is built on this document.
        app.document.imageLock = std::make_unique<std::recursive_mutex>();
        frame = CreateMainFrame(app, {});
        view = frame->findChild<CImageView*>();
        dlg = frame->findChild<CBlobCtrlDlg*>();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(dlg, nullptr);
    }
    // The frame was built on app, so it is deleted here, while app still exists.
    void TearDown() override { delete frame; }
    // Sets the document's image directly, with no file and no prompter involved.
    void SetImage(const cv::Mat& m) { ASSERT_TRUE(app.document.currentImage.FromMat(m)); }
    bool Checked() const { return frame->QueryCommand(ID_TOOL_CELL).checked; }
    // The mode is switched first, because the level field is disabled in automatic mode.
    void Manual(int level)
    {
        dlg->levelModeGroup->button(1)->click();
        dlg->levelEdit->setText(QString::number(level));
    }
};
}

TEST_F(CellFixture, ToggleShowsTheDialogAtTheFramesCornerWithItsCheckMark)
{
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("セル計測"));
    frame->ExecuteCommand(ID_TOOL_CELL);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(Checked());
    // There is nothing to save before a run has found blobs.
    EXPECT_FALSE(dlg->saveButton->isEnabled());
    frame->ExecuteCommand(ID_TOOL_CELL);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(Checked());
    // Shown again after the frame moved: at its corner of now, the dialog's
    // frame known from its first showing.
    frame->move(frame->pos() + QPoint(30, 20));
    frame->ExecuteCommand(ID_TOOL_CELL);
    EXPECT_EQ(dlg->frameGeometry().bottomRight(), frame->frameGeometry().bottomRight());
}

TEST_F(CellFixture, AutomaticModeDisablesTheLevelAndShowsTheThresholdFound)
{
    SetImage(Squares(5));
    frame->ExecuteCommand(ID_TOOL_CELL);
    EXPECT_FALSE(dlg->levelEdit->isEnabled());
    EXPECT_FALSE(dlg->levelSlider->isEnabled());
    dlg->executeButton->click();
    const int found = dlg->levelEdit->text().toInt();
    // The background is 20 and the squares are 200, so a level from 20 up to 199 parts them when
    // only brighter pixels count. The test accepts that whole range and does not tie itself to one
    // threshold method.
    EXPECT_GE(found, 20);
    EXPECT_LT(found, 200);
    EXPECT_EQ(dlg->levelSlider->value(), found);
    EXPECT_EQ(view->threshold, found);  // handed to the black-and-white display
    EXPECT_EQ(dlg->results->rowCount(), 5);  // 36 pixels each, inside the default 10...100
}

TEST_F(CellFixture, ManualLevelFindsTheBlobsAndListsThemInPixels)
{
    SetImage(Squares(5));
    frame->ExecuteCommand(ID_TOOL_CELL);
    Manual(100);
    EXPECT_TRUE(dlg->levelEdit->isEnabled());
    EXPECT_EQ(view->threshold, 100);  // level changes go to the display at once
    dlg->areaMinEdit->setText("10");
    dlg->areaMaxEdit->setText("100");
    dlg->executeButton->click();
    ASSERT_EQ(dlg->results->rowCount(), 5);
    const QStringList titles = {"No", "X [pix]", "Y [pix]", QString::fromUtf8("面積 [pix2]")};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(dlg->results->horizontalHeaderItem(c)->text(), titles[c]);
    EXPECT_EQ(dlg->results->item(0, 0)->text(), "1");
    EXPECT_EQ(dlg->results->item(0, 1)->text(), "12.5");  // centroid of x 10..15
    EXPECT_EQ(dlg->results->item(0, 3)->text(), "36.0");
    EXPECT_TRUE(dlg->saveButton->isEnabled());
    EXPECT_TRUE(CCellOverlay::Of(*view)->shown);
    // A run shows the rectangles with no blob selected, which is -1.
    EXPECT_EQ(CCellOverlay::Of(*view)->selectedBlob, -1);
}

TEST_F(CellFixture, LevelTwoFiftyFiveFindsNothing)
{
    SetImage(Squares(5, 6, 10, 255));
    frame->ExecuteCommand(ID_TOOL_CELL);
    Manual(255);
    // With the lower limit at 0 the area filter cannot be the reason for an empty list. The
    // squares are 255 themselves, and no pixel can be brighter than level 255.
    dlg->areaMinEdit->setText("0");
    dlg->executeButton->click();
    EXPECT_EQ(dlg->results->rowCount(), 0);
    EXPECT_EQ(dlg->blobProc.GetNumBlobs(), 0);
}

TEST_F(CellFixture, MoreThanSeventeenRowsNarrowTheColumns)
{
    // Both sides of the limit are tried. The first column keeps 36 and the other three share the
    // rest, less 22 from row 18 on: a table 300 wide would give 264 / 3 - 1 = 87 for 17 rows and
    // 242 / 3 - 1 = 79 for 18.
    for (int n : {17, 18}) {
        SetImage(Squares(n));
        frame->ExecuteCommand(ID_TOOL_CELL);
        Manual(100);
        dlg->executeButton->click();
        ASSERT_EQ(dlg->results->rowCount(), n);
        const int w = dlg->results->width();
        const int expected = (w - 36 - (n > 17 ? 22 : 0)) / 3 - 1;
        EXPECT_EQ(dlg->results->columnWidth(1), expected) << n;
        EXPECT_EQ(dlg->results->columnWidth(0), 36);
        // Hides the dialog, so that the command in the next round shows it again.
        frame->ExecuteCommand(ID_TOOL_CELL);
    }
}

TEST_F(CellFixture, ClickingRowThreeDrawsBlobThreeInRedAndCancelClearsTheOverlay)
{
    SetImage(Squares(5));
    view->Dispatch(ID_VIEW_ZOOM_FIT);  // zoom 1 for exact picture positions
    frame->ExecuteCommand(ID_TOOL_CELL);
    Manual(100);
    dlg->executeButton->click();
    ASSERT_EQ(dlg->results->rowCount(), 5);
    // Row index 2 is the third row and stands for blob index 2, so rows and blobs must keep the
    // same order.
    const QRect cell = dlg->results->visualRect(dlg->results->model()->index(2, 1));
    QTest::mouseClick(dlg->results->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(CCellOverlay::Of(*view)->selectedBlob, 2);
    QImage pic = view->RenderOneToOne();
    const cv::Rect r2 = dlg->blobProc.GetBlobRect(2);
    const cv::Rect r1 = dlg->blobProc.GetBlobRect(1);
    // The pixel just outside the blob's lower right corner: for a rectangle at (26, 10) of size 6
    // it is (32, 16). The image is dark there, so red or green can only come from the overlay.
    EXPECT_EQ(pic.pixel(r2.x + r2.width, r2.y + r2.height), qRgb(255, 0, 0));
    EXPECT_EQ(pic.pixel(r1.x + r1.width, r1.y + r1.height), qRgb(0, 255, 0));
    // Executing again clears the selection.
    dlg->executeButton->click();
    EXPECT_EQ(CCellOverlay::Of(*view)->selectedBlob, -1);
    // Cancel: no rectangles, no check mark.
    dlg->reject();
    EXPECT_FALSE(CCellOverlay::Of(*view)->shown);
    EXPECT_FALSE(Checked());
    pic = view->RenderOneToOne();
    EXPECT_NE(pic.pixel(r1.x + r1.width, r1.y + r1.height), qRgb(0, 255, 0));
}

TEST_F(CellFixture, AreaRangeIsConvertedFromTheScaleUnits)
{
    // Limits in scale units are divided by the factor squared. With 0.5, 10 and 100 become 40 and
    // 400; with 0.3 they become 111.1 and 1111.1, the lower rounded up to 112 and the upper down
    // to 1111, so no blob outside the entered range gets in.
    struct Case { double factor; int minPix, maxPix; } cases[] = {{0.5, 40, 400}, {0.3, 112, 1111}};
    for (const auto& c : cases) {
        CSystemProperty& sp = app.systemProperty;
        sp.ScaleCnt = 1;
        sp.scales[0] = {0, c.factor, "obj", 10};
        sp.ScaleActive = 0;
        // 400 pixels is exactly the upper limit of the first case, so this also checks that the
        // limit itself is included.
        SetImage(Squares(3, 20));  // 400 pixels each
        frame->ExecuteCommand(ID_TOOL_CELL);
        Manual(100);
        dlg->areaMinEdit->setText("10");
        dlg->areaMaxEdit->setText("100");
        dlg->executeButton->click();
        EXPECT_EQ(dlg->blobProc.MinArea(), c.minPix) << c.factor;
        EXPECT_EQ(dlg->blobProc.MaxArea(), c.maxPix) << c.factor;
        EXPECT_EQ(dlg->blobProc.GetNumBlobs(), 3) << c.factor;  // 400 pixels lie in both ranges
        EXPECT_EQ(dlg->results->horizontalHeaderItem(3)->text(), QString::fromUtf8("面積 [μm2]"));
        // The way back multiplies by the factor squared: 100.0 for 0.5 and 36.0 for 0.3.
        EXPECT_EQ(dlg->results->item(0, 3)->text(), QString::asprintf("%.1f", 400 * c.factor * c.factor));
        frame->ExecuteCommand(ID_TOOL_CELL);
    }
}

TEST_F(CellFixture, AnEmptyNumberFieldStopsTheRunWithAMessage)
{
    // Takes the message in place of a window that would wait for an operator.
    CScopedPrompter p;
    SetImage(Squares(3));
    frame->ExecuteCommand(ID_TOOL_CELL);
    dlg->maxCountEdit->setText("");
    dlg->executeButton->click();
    EXPECT_EQ(p->messages.size(), 1);
    EXPECT_FALSE(CCellOverlay::Of(*view)->shown);
    EXPECT_FALSE(dlg->saveButton->isEnabled());
}

#include "cells/CHistogram.h"
#include "cells/ui/CAreaHistogram.h"
#include "measure/MeasureValues.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
// Squares of the given sides on a dark image, left to right.
cv::Mat SquaresOfSides(const std::vector<int>& sides)
{
    // One square every 30 pixels from x = 10, so sides must stay below 30 to keep the blobs apart.
    // An empty list still gives a valid dark image, 20 pixels wide.
    cv::Mat m(60, 20 + 30 * int(sides.size()), CV_8UC3, cv::Scalar(20, 20, 20));
    for (size_t i = 0; i < sides.size(); ++i)
        m(cv::Rect(10 + 30 * int(i), 10, sides[i], sides[i])).setTo(cv::Scalar(200, 200, 200));
    return m;
}

// Freedman–Diaconis bins, worked out here: 2 IQR / n^(1/3) wide from the
// smallest to the largest value; Sturges' ceil(log2 n) + 1 where IQR is 0.
int ExpectedBins(std::vector<double> v)
{
    // Works on its own sorted copy. The list must not be empty, since the first and last values
    // are read at once.
    std::sort(v.begin(), v.end());
    if (v.front() == v.back())
        return 1;
    // Quantile with linear interpolation between neighbours. For 12 values the lower quartile is
    // at position 0.25 * 11 = 2.75, three quarters of the way from v[2] to v[3].
    auto q = [&](double p) {
        const double at = p * double(v.size() - 1);
        const size_t i = size_t(at);
        return v[i] + (at - double(i)) * (v[std::min(i + 1, v.size() - 1)] - v[i]);
    };
    const double iqr = q(0.75) - q(0.25);
    // For the "spread" areas the quartiles are 5.6875 and 24.1875, so IQR is 18.5; the range is
    // 97.75 and the cube root of 12 about 2.289, which gives 6.05 and so 7 bins. Without the other
    // branch, an IQR of 0 would divide by zero.
    const int bins = iqr > 0 ? int(std::ceil((v.back() - v.front()) * std::cbrt(double(v.size())) / (2 * iqr)))
                             : int(std::ceil(std::log2(double(v.size())))) + 1;
    return std::clamp(bins, 1, CHistogram::MAX_BINS);
}
}

TEST_F(CellFixture, AHistogramAndTheSummaryOfTheAreasFollowEveryRun)
{
    // 0.5 um per pixel: areas in um2 are a quarter of the pixels.
    app.systemProperty.scales[0] = {0, 0.5, QStringLiteral("obj"), 10};
    app.systemProperty.ScaleCnt = 1;
    struct Case {
        const char* name;
        std::vector<int> sides;
    } cases[] = {
        {"spread", {3, 4, 4, 5, 6, 6, 6, 7, 9, 12, 14, 20}},
        {"all alike", {6, 6, 6, 6}},
        {"one", {8}},
        {"none", {}},
    };
    frame->ExecuteCommand(ID_TOOL_CELL);
    Manual(100);
    // The range is wide enough to keep every square, so the blob count must equal the number of
    // sides.
    dlg->areaMinEdit->setText("0");
    dlg->areaMaxEdit->setText("100000");
    // The dialog stays open over all cases, so each run must replace the figures of the one
    // before. The empty case comes last and has to clear a filled histogram and summary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetImage(SquaresOfSides(c.sides));
        dlg->executeButton->click();
        std::vector<double> areas;
        for (int i = 0; i < dlg->blobProc.GetNumBlobs(); ++i)
            areas.push_back(dlg->blobProc.GetBlobArea(i) * 0.25);
        ASSERT_EQ(areas.size(), c.sides.size());

        const CHistogram& h = dlg->histogram->Histogram();
        // The counts add up to the number of blobs: none is lost at the edge of a bin, not even
        // the largest.
        EXPECT_EQ(std::accumulate(h.counts.begin(), h.counts.end(), 0), int(areas.size()));
        QStringList want(5, QStringLiteral(" -- "));
        if (!areas.empty()) {
            EXPECT_EQ(int(h.counts.size()), ExpectedBins(areas));
            EXPECT_DOUBLE_EQ(h.low, *std::min_element(areas.begin(), areas.end()));
            const double n = double(areas.size());
            const double mean = std::accumulate(areas.begin(), areas.end(), 0.0) / n;
            double ss = 0;
            // Sample standard deviation, divided by n - 1. A single area would divide by zero, so
            // the dashes are expected there, while four equal areas give a true 0.
            for (double a : areas)
                ss += (a - mean) * (a - mean);
            want = {QString::number(areas.size()), FormatValue(mean, 1),
                    areas.size() > 1 ? FormatValue(std::sqrt(ss / (n - 1)), 1) : QStringLiteral(" -- "),
                    FormatValue(*std::min_element(areas.begin(), areas.end()), 1),
                    FormatValue(*std::max_element(areas.begin(), areas.end()), 1)};
        } else {
            EXPECT_TRUE(h.counts.empty());
        }
        const QStringList titles = {"n", "平均", "標準偏差", "最小", "最大"};
        for (int r = 0; r < 5; ++r) {
            EXPECT_EQ(dlg->areaSummary->item(r, 0)->text(), titles[r]);
            EXPECT_EQ(dlg->areaSummary->item(r, 1)->text(), want[r]) << "line " << r;
        }
        EXPECT_EQ(dlg->areaSummary->horizontalHeaderItem(1)->text(), QString::fromUtf8("面積 [μm2]"));
    }
}

TEST(Histogram, EveryValueFallsInABinOfTheRange)
{
    const CHistogram spread = CHistogram::Of({1, 2, 2, 3, 3, 3, 4, 4, 5, 10});
    EXPECT_DOUBLE_EQ(spread.low, 1);
    // The bins cover the range exactly, from 1 to 10, with no spare room at the top. The largest
    // value lies on the closing edge and must be counted in the last bin, not in one past it.
    EXPECT_DOUBLE_EQ(spread.low + spread.width * double(spread.counts.size()), 10);
    EXPECT_EQ(spread.counts.back(), 1) << "the largest value is in the last bin";
    EXPECT_EQ(std::accumulate(spread.counts.begin(), spread.counts.end(), 0), 10);
    const CHistogram same = CHistogram::Of({7, 7, 7});
    // Equal values have no range to divide, so they share one bin.
    EXPECT_EQ(same.counts, std::vector<int>{3});
    EXPECT_TRUE(CHistogram::Of({}).counts.empty());
    // A value that is not a number is left out, and with no other value there are no bins at all.
    EXPECT_TRUE(CHistogram::Of({std::nan("")}).counts.empty());
}

#include "common/ProgressProbe.h"

#include <QLabel>

TEST_F(CellFixture, ALongRunShowsItsProgressWithoutCancel)
{
    SetImage(SquaresOfSides({5, 6, 7}));
    frame->ExecuteCommand(ID_TOOL_CELL);
    Manual(100);
    {
        // Quick: no window.
        CProgressProbe probe;
        dlg->executeButton->click();
        EXPECT_EQ(probe.shows, 0);
        EXPECT_EQ(dlg->results->rowCount(), 3);
    }
    CProgressProbe probe;
    QString title, label;
    // Starts as true, so the check for no cancel button fails if the callback never ran.
    bool cancel = true;
    // The texts are copied out here, because the window is there only while the run is going on.
    probe.StopAt(0, [&](CProgressDlg& w) {
        title = w.windowTitle();
        label = w.StageLabel()->text();
        cancel = w.CancelButton() != nullptr;
        w.reject();  // Escape: nothing to stop
    }, QStringLiteral("セル"));
    // Four squares this time: the table still holds three rows from the quick run, so a run cut
    // short could not pass for a complete one.
    SetImage(SquaresOfSides({5, 6, 7, 8}));
    dlg->executeButton->click();
    EXPECT_TRUE(probe.stopped);
    EXPECT_EQ(probe.shows, 1);
    EXPECT_EQ(title, QString::fromUtf8("セル計測"));
    EXPECT_EQ(label, QString::fromUtf8("セルを計測しています"));
    EXPECT_FALSE(cancel);
    EXPECT_EQ(dlg->results->rowCount(), 4) << "the run completes";
    EXPECT_EQ(dlg->blobProc.GetNumBlobs(), 4);
}
