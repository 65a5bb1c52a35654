// Edit mode as the operator reaches it: the frame's menu command, the real
// view in the client area and the results pane in "出力".
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "measure/ToolModes.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"
#include "platform/ui/CPopupMenu.h"
#include "common/ViewModes.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {
class EditFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        // These count the item rows: no summary lines below them.
        app->systemProperty.ResultSummary = 0;
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        frame = CreateMainFrame(*app, {"qlxmeasure"});
        ASSERT_NE(frame, nullptr);
        view = qobject_cast<CImageView*>(frame->centralWidget());
        ASSERT_NE(view, nullptr);
        output = frame->OutputHost()->findChild<COutputWnd*>();
        ASSERT_NE(output, nullptr);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The frame was created over *app, so it has to go while the app still exists.
        delete frame;
        app.reset();
    }
    // Brings the command states up to date before handing out the action, so that isChecked and
    // isEnabled reflect what the previous step did to the view.
    QAction* Action(int id)
    {
        frame->RefreshCommandStates();
        return frame->CommandAction(id);
    }

    // As a member it is in place before SetUp runs and stays until after TearDown, so it covers
    // the creation and the deletion of the frame too.
    CScopedPrompter prompter;
    std::unique_ptr<CAppRoot> app;
    CMainFrame* frame = nullptr;
    CImageView* view = nullptr;
    COutputWnd* output = nullptr;
};
}

TEST_F(EditFrameTest, TheMenuCommandSwitchesEditModeAgainstTheTools)
{
    ASSERT_NE(Action(ID_MEASURE_EDIT), nullptr);
    Action(ID_MEASURE_LENGTH)->trigger();
    ASSERT_EQ(Tools(*view).toolMode, TOOL_LENGTH);
    Action(ID_MEASURE_EDIT)->trigger();
    EXPECT_TRUE(Edit(*view).editMode);
    EXPECT_EQ(Tools(*view).toolMode, TOOL_NONE);
    EXPECT_TRUE(Action(ID_MEASURE_EDIT)->isChecked());
    EXPECT_FALSE(Action(ID_MEASURE_LENGTH)->isChecked());

    // Set by hand, with no item in the store, so that the reset to -1 below can be seen.
    Edit(*view).selectedItem = 0;
    Action(ID_MEASURE_ANGLE)->trigger();
    EXPECT_FALSE(Edit(*view).editMode) << "choosing a tool ends edit mode";
    EXPECT_EQ(Edit(*view).selectedItem, -1);
    EXPECT_FALSE(Action(ID_MEASURE_EDIT)->isChecked());

    // Triggered while the angle tool is active: hiding the measurements replaces the tool mode,
    // and edit mode can't be entered from there.
    Action(ID_MEASURE_SHOW)->trigger();
    ASSERT_EQ(Tools(*view).toolMode, TOOL_HIDDEN);
    EXPECT_FALSE(Action(ID_MEASURE_EDIT)->isEnabled());
}

TEST_F(EditFrameTest, DeletingFromTheImageTakesTheRowsSelectedInTheResultsPane)
{
    for (int i = 0; i < 4; ++i)
        app->document.measure.Add(ComputeLine, {20, 20 + 40 * i}, {300, 20 + 40 * i});
    // The lines went straight into the store, so the pane needs this to get its four rows before
    // one can be selected.
    view->RebuildResults();
    COutputListCtrl* list = output->List();
    ASSERT_EQ(list->rowCount(), 4);
    list->selectionModel()->select(list->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Action(ID_MEASURE_EDIT)->trigger();
    view->fitMode = false;
    view->zoom = 1.0;
    view->Repaint();
    CScopedPopupHook hook([](const std::vector<PopupEntry>&, QPoint) { return int(ID_MEASURE_DELETE); });
    // The lines lie at y 20, 60, 100 and 140. The press hits the second one, and row index 3 is
    // selected in the pane, so y 60 and y 140 go and y 20 and y 100 remain.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, QPoint(150, 60));
    EXPECT_EQ(app->document.measure.count, 2);
    EXPECT_EQ(app->document.measure.items[0].p1.y, 20);
    EXPECT_EQ(app->document.measure.items[1].p1.y, 100);
    EXPECT_EQ(list->rowCount(), 2);
}
