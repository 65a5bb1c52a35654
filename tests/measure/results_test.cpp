/*
 * Checks that the results list shows the measured items as text and that the display settings
 * reach it. Most list tests put items straight into the store, call Rebuild and then read cells,
 * so the store and the settings are the shared state and the table is only a picture of them.
 * Dialogs are driven without a user: a modal hook receives the dialog, fills it in and returns its
 * result, while a scoped prompter collects messages and hands out queued colours and fonts. The
 * command tests join both halves, sending a command to an image view and looking at the settings
 * and the list afterwards.
 */
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "measure/CResultsTable.h"
#include "measure/ui/CDataPropertyDlg.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/ui/CModalRunner.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {
struct ResultsFixture : ::testing::Test {
    // These count the item rows: no summary lines below them.
    ResultsFixture() { app.systemProperty.ResultSummary = 0; }
    // Members are built in this order: the test home has to exist before the application root, and
    // the root before the pane, which is given its store and settings. The constructor body runs
    // last, so it changes settings that are already set up.
    QString home = FreshTestHome();
    CAppRoot app;
    COutputWnd pane{app.document.measure, app.systemProperty};

    QString Cell(int row, int col) const
    {
        QTableWidgetItem* it = pane.List()->item(row, col);
        return it ? it->text() : QStringLiteral("<none>");
    }
    QString Header(int col) const { return pane.List()->horizontalHeaderItem(col)->text(); }
    void AddScale(double factor, int unit = 0)
    {
        CSystemProperty& sp = app.systemProperty;
        // The new scale goes into the slot at the old count and becomes the active one; the count
        // is raised last because both lines above use it as the index.
        sp.scales[sp.ScaleCnt] = {unit, factor, QStringLiteral("obj"), 10};
        sp.ScaleActive = sp.ScaleCnt;
        ++sp.ScaleCnt;
    }
};
}

TEST_F(ResultsFixture, EmptyStoreShowsTheHeadersWithTheUnit)
{
    pane.Rebuild();
    EXPECT_EQ(pane.Tabs()->tabText(0), QString::fromUtf8("測定結果"));
    ASSERT_EQ(pane.List()->columnCount(), 10);
    EXPECT_EQ(pane.List()->rowCount(), 0);
    const char* headers[] = {"No", "タイプ", "長さ", "幅", "高さ", "周囲長", "半径", "面積", "角度", "単位 pix"};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(Header(c), QString::fromUtf8(headers[c]));
        EXPECT_EQ(pane.List()->columnWidth(c), 80);
    }
    // Without a scale the last header reads pix; with one of unit 0 it reads μm. The unit stands
    // in the header only, and the cells of that column stay empty.
    AddScale(0.5);
    pane.Rebuild();
    EXPECT_EQ(Header(9), QString::fromUtf8("単位 μm"));
}

TEST_F(ResultsFixture, CellsPerTypeWithEmptyCellsMarked)
{
    app.systemProperty.DataAccuracy = 2;
    app.document.measure.Add(ComputeCircleAroundCenter, {50, 50}, {60, 50});
    // Drawn from lower right to upper left, so the sides keep their sign: 10 - 30 = -20 and 20 -
    // 30 = -10. Perimeter and area use the sizes alone, 2 * (20 + 10) = 60 and 20 * 10 = 200.
    app.document.measure.Add(ComputeRect, {30, 30}, {10, 20});
    app.document.measure.Add(ComputeLine, {0, 0}, {30, 40});
    app.document.measure.Add(ComputeAngle, {10, 0}, {0, 0}, {0, 10});
    pane.Rebuild();
    ASSERT_EQ(pane.List()->rowCount(), 4);
    // No scale is active, so these are pixel values. " -- " marks a quantity the type does not
    // have, such as the length of a circle.
    struct Case { int row; const char* cells[9]; } cases[] = {
        {0, {"1", "円", " -- ", " -- ", " -- ", "62.83", "10.00", "314.16", " -- "}},
        {1, {"2", "四角形", " -- ", "-20.00", "-10.00", "60.00", " -- ", "200.00", " -- "}},
        {2, {"3", "直線", "50.00", " -- ", " -- ", " -- ", " -- ", " -- ", " -- "}},
        {3, {"4", "角度", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", "90.00"}},
    };
    for (const auto& c : cases) {
        for (int col = 0; col < 9; ++col)
            EXPECT_EQ(Cell(c.row, col), QString::fromUtf8(c.cells[col])) << "row " << c.row << " col " << col;
        EXPECT_EQ(Cell(c.row, 9), QString());
    }
}

TEST_F(ResultsFixture, ValuesFollowTheScaleAndTheDecimals)
{
    app.document.measure.Add(ComputeRect, {30, 30}, {10, 20});
    app.document.measure.Add(ComputeLine, {0, 0}, {30, 40});
    // The factor is applied when the list is filled, not when an item is made, so items added
    // earlier follow it too: -20 * 0.5 = -10.0, and the area 200 * 0.25 = 50.0.
    AddScale(0.5);
    pane.Rebuild();
    EXPECT_EQ(Cell(0, 3), QStringLiteral("-10.0"));
    EXPECT_EQ(Cell(0, 7), QStringLiteral("50.0"));   // area by f squared
    EXPECT_EQ(Cell(1, 2), QStringLiteral("25.0"));
    // The list limits the decimals to 0 to 4 by itself: -3 shows 25 and 9 shows 25.0000.
    for (int d : {-3, 0, 4, 9}) {
        app.systemProperty.DataAccuracy = d;
        pane.Rebuild();
        const int shown = std::clamp(d, 0, 4);
        EXPECT_EQ(Cell(1, 2), QString::number(25.0, 'f', shown)) << d;
    }
}

TEST_F(ResultsFixture, DeletingSelectedRowsRenumbers)
{
    // Lengths 10, 20, 30, 40 and 50, so a row's length still tells which item it was after the
    // numbers have changed.
    for (int i = 0; i < 5; ++i)
        app.document.measure.Add(ComputeLine, {0, 0}, {10 * (i + 1), 0});
    pane.Rebuild();
    int repaints = 0;
    // The counter also covers the call with nothing selected. A total of 1 at the end means that
    // call reported no change and that deleting two rows reported one change, not two.
    pane.List()->onItemsChanged = [&] { ++repaints; };
    pane.List()->DeleteSelected();  // nothing selected
    EXPECT_EQ(app.document.measure.count, 5);
    // In this mode a second selectRow adds to the selection; in a single-selection mode it would
    // replace the first row.
    pane.List()->setSelectionMode(QAbstractItemView::MultiSelection);
    pane.List()->selectRow(1);
    pane.List()->selectRow(3);
    pane.List()->DeleteSelected();
    EXPECT_EQ(app.document.measure.count, 3);
    EXPECT_EQ(repaints, 1);
    // Rebuild is not called here: DeleteSelected has to refill the list itself. Rows 1 and 3,
    // lengths 20 and 40, are gone.
    ASSERT_EQ(pane.List()->rowCount(), 3);
    const char* lengths[] = {"10.0", "30.0", "50.0"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(r, 0), QString::number(r + 1));
        EXPECT_EQ(Cell(r, 2), QString::fromLatin1(lengths[r]));
    }
}

TEST_F(ResultsFixture, RestyleGivesTheChosenStyleToEverySelectedItem)
{
    for (int i = 0; i < 3; ++i)
        app.document.measure.Add(ComputeLine, {0, 0}, {10, i});
    // Only item 0 gets a style of its own, so the values the dialog opens with show that they come
    // from the first selected row and not from item 2.
    app.document.measure.SetItemStyle(0, 0x0000FF, 3);
    pane.Rebuild();
    pane.List()->setSelectionMode(QAbstractItemView::MultiSelection);
    pane.List()->selectRow(0);
    pane.List()->selectRow(2);
    // Start values that differ from the expected 3 and 0x0000FF, so the checks fail if the hook
    // never runs.
    int openedWidth = -1;
    COLORREF_T openedColour = 1;
    CScopedModalHook hook([&](QDialog& d) {
        // The cast to a reference throws if some other dialog is opened, so the test cannot pass
        // with the wrong one.
        auto& dlg = dynamic_cast<CShowPropertyDlg&>(d);
        dlg.show();
        openedWidth = dlg.widthEdit()->text().toInt();
        openedColour = dlg.ButtonColor();
        dlg.SetButtonColor(0x00FF00);
        dlg.widthEdit()->setText("7");
        dlg.accept();
        return dlg.result();
    });
    pane.List()->RestyleSelected();
    EXPECT_EQ(openedWidth, 3);
    EXPECT_EQ(openedColour, 0x0000FFu);
    EXPECT_EQ(app.document.measure.items[0].color, 0x00FF00u);
    EXPECT_EQ(app.document.measure.items[0].lineWidth, 7);
    EXPECT_EQ(app.document.measure.items[2].lineWidth, 7);
    EXPECT_NE(app.document.measure.items[1].lineWidth, 7);
}

TEST(ShowPropertyDlg, ColourOnlyHidesTheWidthControls)
{
    // A width of 0 asks for the colour alone. It also passes accept unchanged, although a typed 0
    // is refused when the width field is in use.
    CShowPropertyDlg dlg(255, 0);
    // A child widget counts as visible only once its window is shown; without this the two checks
    // for hidden controls would pass for nothing.
    dlg.show();
    EXPECT_FALSE(dlg.widthEdit()->isVisible());
    EXPECT_FALSE(dlg.widthLabel()->isVisible());
    EXPECT_TRUE(dlg.colorButton()->isVisible());
    EXPECT_EQ(dlg.colorButton()->text(), QStringLiteral("color"));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.color, 255u);
    EXPECT_EQ(dlg.width, 0);
}

TEST(ShowPropertyDlg, TextThatIsNoIntegerKeepsTheDialogOpen)
{
    CScopedPrompter p;
    CShowPropertyDlg dlg(0, 2);
    dlg.show();
    dlg.widthEdit()->setText("wide");
    // A refused accept leaves the dialog open, gives one message and keeps the old width.
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(p->messages.size(), 1);
    EXPECT_EQ(dlg.width, 2);
}

TEST(ShowPropertyDlg, TheColourButtonUsesTheRememberedCustomColours)
{
    FreshTestHome();
    CAppRoot app;
    CScopedPrompter p;
    // The answer has to be queued before the click, which asks the prompter for a colour.
    p->colours.enqueue(0x123456);
    CShowPropertyDlg dlg(1, 1);
    dlg.show();
    dlg.colorButton()->click();
    EXPECT_EQ(p->colourRequests, 1);
    dlg.accept();
    EXPECT_EQ(dlg.color, 0x123456u);
}

TEST(DataPropertyDlg, StoresTheDecimalsWithinRangeAndRefusesOthers)
{
    // Both ends of the range, 0 and 4, are accepted. Unlike the list, the dialog does not limit a
    // value such as 7 but refuses it and keeps the 1 it was opened with.
    struct Case {
        const char* typed;
        bool accepted;
        int stored;
    } cases[] = {{"3", true, 3}, {"0", true, 0}, {"4", true, 4}, {"7", false, 1}, {"-2", false, 1}, {"", false, 1}};
    for (const auto& c : cases) {
        // A new prompter for each case, so the message count starts from zero.
        CScopedPrompter p;
        CDataPropertyDlg dlg(1);
        dlg.show();
        EXPECT_EQ(dlg.decimalsEdit()->text(), QStringLiteral("1"));
        dlg.decimalsEdit()->setText(c.typed);
        dlg.accept();
        EXPECT_EQ(dlg.decimals, c.stored) << c.typed;
        EXPECT_EQ(dlg.isVisible(), !c.accepted) << c.typed;
        EXPECT_EQ(p->messages.size(), c.accepted ? 0 : 1) << c.typed;
    }
}

TEST(ShowPropertyDlg, WidthsOutsideTheSpinsRangeAreRefused)
{
    // 1 and 255 are the outermost widths accepted, 0 and 256 the nearest ones refused.
    struct Case {
        const char* typed;
        bool accepted;
        int stored;
    } cases[] = {{"1", true, 1}, {"150", true, 150}, {"255", true, 255}, {"256", false, 2},
                 {"999", false, 2},  {"0", false, 2},    {"-3", false, 2}};
    for (const auto& c : cases) {
        CScopedPrompter p;
        CShowPropertyDlg dlg(0, 2);
        dlg.show();
        dlg.widthEdit()->setText(c.typed);
        dlg.accept();
        EXPECT_EQ(dlg.width, c.stored) << c.typed;
        EXPECT_EQ(dlg.isVisible(), !c.accepted) << c.typed;
        // This has to stop the test on failure, since the text of the first message is read next.
        // No refused input contains 255, so finding it there means the message names the limit and
        // does not just repeat what was typed.
        ASSERT_EQ(p->messages.size(), c.accepted ? 0 : 1) << c.typed;
        if (!c.accepted) {
            EXPECT_TRUE(p->messages[0].text.contains(QStringLiteral("255"))) << c.typed;
        }
    }
}

TEST(DisplaySettingsCommands, DecimalsCommandRebuildsTheResultsAndStyleSetsNewItemsOnly)
{
    FreshTestHome();
    CAppRoot app;
    CImageView view(ViewServicesOf(app));
    COutputWnd pane{app.document.measure, app.systemProperty};
    // The view gets no pointer to the pane; this signal is how a changed setting reaches the list.
    // The later 5.000 appears without a direct call to Rebuild.
    QObject::connect(&view, &CImageView::resultsChanged, &pane, &COutputWnd::Rebuild);
    app.document.measure.Add(ComputeLine, {0, 0}, {3, 4});
    pane.Rebuild();
    EXPECT_EQ(pane.List()->item(0, 2)->text(), QStringLiteral("5.0"));
    {
        // Each hook lives in its own block, so it is gone before the next command opens a
        // different kind of dialog.
        CScopedModalHook hook([](QDialog& d) {
            auto& dlg = dynamic_cast<CDataPropertyDlg&>(d);
            dlg.show();
            dlg.decimalsEdit()->setText("3");
            dlg.accept();
            return dlg.result();
        });
        view.Dispatch(ID_MEASURE_DECIMALS);
    }
    EXPECT_EQ(app.systemProperty.DataAccuracy, 3);
    EXPECT_EQ(pane.List()->item(0, 2)->text(), QStringLiteral("5.000"));
    {
        CScopedModalHook hook([](QDialog& d) {
            auto& dlg = dynamic_cast<CShowPropertyDlg&>(d);
            dlg.show();
            dlg.SetButtonColor(0x0000FF);
            dlg.widthEdit()->setText("4");
            dlg.accept();
            return dlg.result();
        });
        view.Dispatch(ID_MEASURE_STYLE);
    }
    EXPECT_EQ(app.systemProperty.MeasureColor, 0x0000FFu);
    EXPECT_EQ(app.systemProperty.MeasureLinewidth, 4);
    // The command changes the style kept in the settings; the item already measured keeps its
    // colour.
    EXPECT_NE(app.document.measure.items[0].color, 0x0000FFu);
}

TEST(DisplaySettingsCommands, FontCommandSetsTheLineHeightFromTheChosenSize)
{
    FreshTestHome();
    CAppRoot app;
    CImageView view(ViewServicesOf(app));
    CScopedPrompter p;
    QFont big(QString::fromUtf8("ＭＳ Ｐゴシック"));
    // The size is set in pixels because a font sized in points reports -1 as its pixelSize. The
    // chosen 30 gives a line height of 32.
    big.setPixelSize(30);
    p->fonts.enqueue(big);
    view.Dispatch(ID_MEASURE_FONT);
    EXPECT_EQ(view.lineHeight, 32);
    EXPECT_EQ(view.labelFont.pixelSize(), 30);
}
