// The frame as start-up builds it: the real image view in the client area,
// the results pane in "出力", and a file named on the command line.
#include "WiredFrameFixture.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/WaitFor.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"
#include "measure/ui/CScaleListDlg.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <memory>

// Runs commands on a fully wired main frame and checks that the document, the image view and the
// results pane stay in step. The tests share the app and the frame pointer of the fixture, and
// each has to build the frame, with CreateFrame() or with CreateMainFrame() and a command line,
// before it uses the view or the pane. The scale list tests put a callback into
// frame->modalRunner; it receives the dialog instead of a blocking modal loop, so it can act on
// the dialog and the app while the command is still running.
class FrameViewTest : public WiredFrameTest {};

TEST_F(FrameViewTest, TheViewFillsTheClientAreaAndTheResultsFillTheOutputPane)
{
    CreateFrame();
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(app->imageView, View());
    EXPECT_NE(app->document.imageNotify, nullptr);
    EXPECT_EQ(app->status, static_cast<CStatusServices*>(frame));
    EXPECT_NE(frame->OutputHost()->findChild<COutputWnd*>(), nullptr);
    EXPECT_EQ(app->document.currentImage.width, 640);  // nothing opened
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    // Nothing set the focus explicitly: the view has to receive it when the window becomes active.
    EXPECT_TRUE(View()->hasFocus());
}

TEST_F(FrameViewTest, ViewCommandsWorkWhileTheResultsPaneHasTheFocus)
{
    CreateFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    auto* output = frame->OutputHost()->findChild<COutputWnd*>();
    ASSERT_NE(output, nullptr);
    QWidget* list = output->List();
    list->setFocus();
    // From here on the focus is in the results list, so the zoom commands below have to find the
    // view without it.
    ASSERT_TRUE(WaitFor([&] { return list->hasFocus(); }));

    // The click below toggles the mode, so the later checks make sense only if the view starts in
    // fit mode.
    ASSERT_TRUE(View()->fitMode);
    frame->RefreshCommandStates();
    EXPECT_FALSE(frame->CommandAction(ID_VIEW_ZOOM_IN)->isEnabled());  // the view's own rule in fit mode
    QTest::mouseClick(frame->StandardToolBar()->widgetForAction(frame->CommandAction(ID_VIEW_ZOOM_FIT)),
                      Qt::LeftButton);
    EXPECT_FALSE(View()->fitMode);
    // Leaving fit mode puts the zoom at 1.0, and the zoom-in step further down doubles it to 2.0.
    EXPECT_DOUBLE_EQ(View()->zoom, 1.0);
    EXPECT_TRUE(frame->CommandAction(ID_VIEW_ZOOM_IN)->isEnabled());
    frame->CommandAction(ID_VIEW_ZOOM_IN)->trigger();
    EXPECT_DOUBLE_EQ(View()->zoom, 2.0);
    EXPECT_TRUE(list->hasFocus());
}

TEST_F(FrameViewTest, AFileNamedOnTheCommandLineOpens)
{
    QTemporaryDir dir;
    // The name contains characters outside ASCII, so the path has to survive unchanged from the
    // argument list to the file reader.
    const QString path = WriteBmp(dir.filePath(QString::fromUtf8("試料_01.bmp")), 320, 200, cv::Scalar(10, 200, 30));
    // The first argument is the program name and the one starting with a dash is an option, so the
    // bitmap is the first file named. The last argument names a file that was not created; the
    // image stays 320 pixels wide because only the first file counts.
    frame = CreateMainFrame(*app, {"qlxmeasure", "-style=fusion", path, "ignored.bmp"});
    EXPECT_EQ(app->document.currentImage.width, 320);
    EXPECT_EQ(app->document.currentImage.height, 200);
    EXPECT_EQ(app->document.currentImage.channels, 3);
}

TEST_F(FrameViewTest, ABadFileOnTheCommandLineLeavesTheImageAndTheFrame)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        // empty.bmp and missing.bmp have the same empty content; what separates them is the name
        // check in the loop, which leaves the second one unwritten.
        QByteArray content;
    } cases[] = {{"empty.bmp", {}}, {"text.bmp", "not an image at all"}, {"missing.bmp", QByteArray()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (QString::fromLatin1(c.name) != "missing.bmp") {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        // The pointer is a raw one, so the previous frame is deleted by hand before the pointer is
        // overwritten. Deleting null does nothing.
        delete frame;
        frame = CreateMainFrame(*app, {"qlxmeasure", path});
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isVisible());
        // 640 by 480 is the image the document starts with, so a failed load has to leave both
        // dimensions alone.
        EXPECT_EQ(app->document.currentImage.width, 640);
        EXPECT_EQ(app->document.currentImage.height, 480);
    }
}

TEST_F(FrameViewTest, ScaleListOpensModallyAndTheResultsFollowTheNewScale)
{
    CreateFrame();
    auto* output = frame->OutputHost()->findChild<COutputWnd*>();
    ASSERT_NE(output, nullptr);
    // Looks the header item up anew at each call, because an update of the list may replace its
    // items and change the number of columns.
    auto unitHeader = [&] {
        const int last = output->List()->columnCount() - 1;
        return output->List()->horizontalHeaderItem(last)->text();
    };
    EXPECT_TRUE(unitHeader().contains("pix"));
    // Counts the runs of the dialog, so a command that returned true without opening it would
    // still fail.
    int opened = 0;
    frame->modalRunner = [&](QDialog& dlg) {
        ++opened;
        EXPECT_NE(qobject_cast<CScaleListDlg*>(&dlg), nullptr);
        EXPECT_EQ(dlg.parentWidget(), frame);
        // A scale made active while the list is open, as its dialogs would.
        EXPECT_EQ(app->systemProperty.AddScale(200, 100, 1, QStringLiteral("x10")), 1);
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_SCALE_LIST));
    EXPECT_EQ(opened, 1);
    // The test does not call Rebuild(), so the command itself has to bring the pane up to date.
    EXPECT_FALSE(unitHeader().contains("pix")) << unitHeader().toStdString();
}

TEST_F(FrameViewTest, TheResultsPaneFollowsAFactorChangedInTheOpenScaleList)
{
    CreateFrame();
    ASSERT_EQ(app->systemProperty.AddScale(200, 100, 0, QStringLiteral("x10")), 1);  // 0.5 per pixel
    // The line runs from (0, 0) to (0, 50) and is 50 pixels long, which at 0.5 per pixel gives the
    // 25.0 expected below.
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {0, 0}, {0, 50}), 1);
    auto* output = frame->OutputHost()->findChild<COutputWnd*>();
    ASSERT_NE(output, nullptr);
    // The measurement was added straight to the document, so the pane is rebuilt by hand to show
    // it.
    output->Rebuild();
    EXPECT_EQ(output->List()->item(0, 2)->text(), QStringLiteral("25.0"));
    QStringList whileOpen;
    frame->modalRunner = [&](QDialog& d) {
        auto* dlg = qobject_cast<CScaleListDlg*>(&d);
        // An ASSERT would not compile here, since it returns no value and the lambda returns int.
        // Hence the EXPECT followed by an explicit return.
        EXPECT_NE(dlg, nullptr);
        if (!dlg)
            return int(QDialog::Rejected);
        dlg->list->setCurrentCell(0, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // setCurrentCell() selects the row but does not emit cellClicked, which Qt sends for mouse
        // clicks, so the signal is sent by hand.
        emit dlg->list->cellClicked(0, 0);
        dlg->factorEdit->setText(QStringLiteral("2"));
        dlg->updateButton->click();
        // Read while the dialog is still open: 50 pixels at the new factor of 2 give 100.0.
        // Reading it after the command would not show whether the pane followed at once.
        whileOpen << output->List()->item(0, 2)->text();
        return int(QDialog::Rejected);
    };
    EXPECT_TRUE(frame->ExecuteCommand(ID_VIEW_SCALE_LIST));
    EXPECT_EQ(whileOpen, QStringList{QStringLiteral("100.0")});
}

TEST_F(FrameViewTest, AMeasurementFileNamedOnTheCommandLineOpensWithItsImage)
{
    app->systemProperty.ResultSummary = 0;  // the pane's rows are the items
    QTemporaryDir dir;
    // Only the .qlx file is named on the command line, so the image has to be found from it. The
    // two files share the folder and the base name.
    WriteBmp(dir.filePath(QString::fromUtf8("細胞.bmp")), 160, 120, cv::Scalar(10, 200, 30));
    CImageMeasure stored;
    // Add() returns 1 for the second item as well, so the value signals success and is not a
    // running number. WriteMeasureFile() signals success with 0.
    ASSERT_EQ(stored.Add(ComputeLine, {10, 10}, {40, 50}), 1);
    ASSERT_EQ(stored.Add(ComputeRect, {5, 5}, {60, 30}), 1);
    ASSERT_EQ(stored.WriteMeasureFile(dir.filePath(QString::fromUtf8("細胞.qlx"))), 0);

    frame = CreateMainFrame(*app, {"qlxmeasure", dir.filePath(QString::fromUtf8("細胞.qlx"))});
    EXPECT_EQ(app->document.currentImage.width, 160);
    EXPECT_EQ(app->document.currentImage.height, 120);
    EXPECT_EQ(app->document.measure.count, 2);
    auto* output = frame->OutputHost()->findChild<COutputWnd*>();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->List()->rowCount(), 2);
}
