// What an operator does, end to end through the main frame as start-up builds
// it, every question answered by the scripted prompter: open an image,
// calibrate on a known distance, measure, save the pair, open another image
// and reopen the pair.
#include "WiredFrameFixture.h"
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/WaitFor.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CCountTool.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"
#include "measure/ui/CScaleSetDlg.h"
#include "platform/ui/CModalRunner.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>

class OperatorJourney : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        // These count the item rows: no summary lines below them.
        app->systemProperty.ResultSummary = 0;
        CreateFrame();
        QApplication::processEvents();
    }
    COutputListCtrl* Results() const { return frame->OutputHost()->findChild<COutputWnd*>()->List(); }
    QWidget* Port() const { return View()->viewport(); }
    void Click(QPoint p) { QTest::mouseClick(Port(), Qt::LeftButton, {}, p); }
    // As the platform delivers it: press, release, double-click, release.
    void DoubleClick(QPoint p)
    {
        QTest::mousePress(Port(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(Port(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(Port(), Qt::LeftButton, {}, p);
        QTest::mouseRelease(Port(), Qt::LeftButton, {}, p);
    }
    bool ResultsShow(const QString& text) const
    {
        for (int r = 0; r < Results()->rowCount(); ++r)
            for (int c = 0; c < Results()->columnCount(); ++c)
                if (Results()->item(r, c) && Results()->item(r, c)->text() == text)
                    return true;
        return false;
    }
    QString Fixed(double v) const
    {
        return QString::asprintf("%.*f", app->systemProperty.DataAccuracy, v);
    }

    QTemporaryDir dir;
};

TEST_F(OperatorJourney, OpenCalibrateMeasureSaveAndReopen)
{
    const QString sample = WriteBmp(dir.filePath(QString::fromUtf8("標本.bmp")), 400, 300, cv::Scalar(30, 120, 200));
    const QString other = WriteBmp(dir.filePath("other.bmp"), 64, 48, cv::Scalar(30, 120, 200));

    // Open, and look at it 1:1 (client points are image points).
    prompter->AnswerFile(sample);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN_IMAGE));
    ASSERT_EQ(app->document.currentImage.width, 400);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIEW_ZOOM_FIT));
    ASSERT_FALSE(View()->fitMode);
    ASSERT_GE(View()->ClientSize().width(), 400);
    ASSERT_GE(View()->ClientSize().height(), 300);

    // Calibrate: 200 pixels on the image are 100 μm.
    int dialogs = 0;
    CScopedModalHook hook([&](QDialog& d) {
        auto* dlg = qobject_cast<CScaleSetDlg*>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        ++dialogs;
        EXPECT_DOUBLE_EQ(dlg->Distance(), 200.0);
        dlg->lengthEdit->setText(QStringLiteral("100"));
        dlg->nameEdit->setText(QStringLiteral("x20"));
        dlg->accept();
        return dlg->result();
    });
    ASSERT_TRUE(frame->ExecuteCommand(ID_TOOL_DISTANCE));
    Click({50, 50});
    DoubleClick({250, 50});
    ASSERT_EQ(dialogs, 1);
    ASSERT_TRUE(frame->ExecuteCommand(ID_TOOL_DISTANCE));
    ASSERT_GE(app->systemProperty.ScaleActive, 0);
    EXPECT_DOUBLE_EQ(app->systemProperty.scales[app->systemProperty.ScaleActive].factor, 0.5);

    // Measure a length of 80 pixels: 40 μm in the results.
    ASSERT_TRUE(frame->ExecuteCommand(ID_MEASURE_LENGTH));
    Click({100, 100});
    DoubleClick({100, 180});
    ASSERT_EQ(app->document.measure.count, 1);
    EXPECT_DOUBLE_EQ(app->document.measure.items[0].length, 80.0);
    ASSERT_EQ(Results()->rowCount(), 1);
    EXPECT_TRUE(ResultsShow(Fixed(40.0))) << Fixed(40.0).toStdString();

    // Save the pair; the image and its data file lie side by side.
    const QString pair = dir.filePath(QString::fromUtf8("標本_測定.qlx"));
    prompter->AnswerFile(pair);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_IMAGE));
    ASSERT_TRUE(QFile::exists(pair));
    ASSERT_TRUE(QFile::exists(dir.filePath(QString::fromUtf8("標本_測定.bmp"))));

    // Another image: nothing unsaved, so no question; the store starts empty.
    View()->OpenImageFile(other);
    EXPECT_EQ(app->document.currentImage.width, 64);
    EXPECT_EQ(app->document.measure.count, 0);
    EXPECT_EQ(Results()->rowCount(), 0);

    // Reopen the pair: the image, the item and the calibrated value come back.
    prompter->AnswerFile(pair);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN_IMAGE));
    EXPECT_EQ(app->document.currentImage.width, 400);
    EXPECT_EQ(app->document.currentImage.height, 300);
    ASSERT_EQ(app->document.measure.count, 1);
    EXPECT_EQ(app->document.measure.items[0].p1, (MeasurePoint{100, 100}));
    EXPECT_EQ(app->document.measure.items[0].p2, (MeasurePoint{100, 180}));
    EXPECT_TRUE(ResultsShow(Fixed(40.0)));
    EXPECT_TRUE(prompter->messages.isEmpty()) << prompter->messages[0].text.toStdString();

    // Closing asks once, the plain question: nothing is unsaved.
    prompter->answers.enqueue(PA_OK);
    frame->close();
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, CMainFrame::CloseQuestion());
}

TEST_F(OperatorJourney, CountingResetsWhileTheResultsPaneHasTheFocus)
{
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIEW_ZOOM_FIT));
    ASSERT_TRUE(frame->ExecuteCommand(ID_TOOL_COUNT));
    Click({20, 20});
    Click({40, 30});
    ASSERT_EQ(app->document.countMarks.number, 2);
    EXPECT_EQ(frame->MessageField()->text(), CountTotalText(2));

    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    Results()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return Results()->hasFocus(); }));
    frame->RefreshCommandStates();
    EXPECT_TRUE(frame->CommandAction(ID_TOOL_COUNT_RESET)->isEnabled());
    frame->CommandAction(ID_TOOL_COUNT_RESET)->trigger();
    EXPECT_EQ(app->document.countMarks.number, 0);
    EXPECT_EQ(frame->MessageField()->text(), CountTotalText(0));
}
