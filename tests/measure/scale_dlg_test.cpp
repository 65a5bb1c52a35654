/*
 * Tests the dialog that makes a scale from a measured distance and the dialog that lists, edits,
 * activates and deletes scales. The first takes a pixel distance, checks the typed length on
 * accept, and writes to a CSystemProperty when AddTo is called. The second works directly on the
 * CSystemProperty it is given, so its buttons change the records at once and call repaintOwner.
 * Editing there starts with a click on a row, which fills the group's fields; the buttons then act
 * on that row. A scripted prompter collects the messages for refused input.
 */
#include "common/CScriptedPrompter.h"
#include "measure/ui/CScaleListDlg.h"
#include "measure/ui/CScaleSetDlg.h"
#include "settings/CSystemProperty.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Fills the next free record without any check and leaves ScaleActive alone, so a test can store
// values such as unit 7. The caller must keep ScaleCnt below MAX_SCALES.
void AddScale(CSystemProperty& sp, const QString& name, double factor, int unit, int interval)
{
    ScaleRecord& s = sp.scales[sp.ScaleCnt];
    s.name = name;
    s.factor = factor;
    s.unit = unit;
    s.interval = interval;
    ++sp.ScaleCnt;
}

// A missing item and an empty text both give an empty string, so this can't tell them apart.
QString CellText(const QTableWidget* list, int row, int column)
{
    const QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

// Sends a real click, so the dialog's own handling of the row runs. The rectangle is in viewport
// coordinates and the click must go to the viewport; the dialog has to be shown first so that the
// row has a place on screen. Column 1 holds the name.
void ClickRow(CScaleListDlg& dlg, int row)
{
    QWidget* viewport = dlg.list->viewport();
    const QRect r = dlg.list->visualRect(dlg.list->model()->index(row, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
}
}

// The label cuts 200.7 to 200 and does not round it to 201. The units in the combo box are written
// with full-width letters, unlike the texts in the scale list.
TEST(ScaleSetDlg, ShowsTheTruncatedDistanceAndTheFullWidthUnits)
{
    CScaleSetDlg dlg(200.7);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("スケール設定"));
    EXPECT_EQ(dlg.lengthEdit->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg.pixelsLabel->text(), QStringLiteral("200"));
    ASSERT_EQ(dlg.unitCombo->count(), 3);
    EXPECT_EQ(dlg.unitCombo->itemText(0), QStringLiteral("μｍ"));
    EXPECT_EQ(dlg.unitCombo->itemText(1), QStringLiteral("ｍｍ"));
    EXPECT_EQ(dlg.unitCombo->itemText(2), QStringLiteral("ｃｍ"));
    EXPECT_EQ(dlg.unitCombo->currentIndex(), 0);
    EXPECT_TRUE(dlg.nameEdit->text().isEmpty());
    EXPECT_EQ(dlg.okButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.cancelButton->text(), QStringLiteral("キャンセル"));
}

// A length of 100 over 200 pixels gives 0.5 per pixel. The table already has one scale, so the new
// one must go to index 1, become active and get the interval 10.
TEST(ScaleSetDlg, TwoHundredPixelsOfOneHundredMicrometresGiveHalfAMicrometrePerPixel)
{
    CScopedPrompter prompter;
    CSystemProperty sp;
    AddScale(sp, QStringLiteral("x4"), 2.0, 1, 10);
    CScaleSetDlg dlg(200.0);
    dlg.lengthEdit->setText(QStringLiteral("100"));
    dlg.nameEdit->setText(QStringLiteral("対物10倍"));
    dlg.okButton->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // AddTo returns 1 when the scale was stored and 0 when it was not.
    EXPECT_EQ(dlg.AddTo(sp), 1);
    ASSERT_EQ(sp.ScaleCnt, 2);
    EXPECT_EQ(sp.ScaleActive, 1);
    EXPECT_DOUBLE_EQ(sp.scales[1].factor, 0.5);
    EXPECT_EQ(sp.scales[1].unit, 0);
    EXPECT_EQ(sp.scales[1].name, QStringLiteral("対物10倍"));
    EXPECT_EQ(sp.scales[1].interval, 10);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// The label shows 199, but the factor is 0.25 / 199.6: the truncated number is for display and
// must not enter the calculation. Spaces around the typed length are ignored.
TEST(ScaleSetDlg, TheFactorUsesTheExactDistanceAndTheChosenUnit)
{
    CSystemProperty sp;
    CScaleSetDlg dlg(199.6);
    EXPECT_EQ(dlg.pixelsLabel->text(), QStringLiteral("199"));
    dlg.lengthEdit->setText(QStringLiteral(" 0.25 "));
    dlg.unitCombo->setCurrentIndex(1);
    dlg.accept();
    ASSERT_EQ(dlg.AddTo(sp), 1);
    EXPECT_DOUBLE_EQ(sp.scales[0].factor, 0.25 / 199.6);
    EXPECT_EQ(sp.scales[0].unit, 1);
}

// One dialog takes all the inputs, so each refusal must leave it usable for the next. "1e999" is
// too large for a double, and "12mm" is refused because of the text after the number.
TEST(ScaleSetDlg, ALengthThatIsNoNumberKeepsTheDialogOpen)
{
    CScopedPrompter prompter;
    CSystemProperty sp;
    CScaleSetDlg dlg(200.0);
    dlg.show();
    for (const char* text : {"abc", "", "1e999", "12mm"}) {
        SCOPED_TRACE(text);
        // Cleared per input, so that the count of 1 belongs to this click alone.
        prompter->messages.clear();
        dlg.lengthEdit->setText(QString::fromUtf8(text));
        dlg.okButton->click();
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(prompter->messages[0].text, QStringLiteral("数値を入力してください。"));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(sp.ScaleCnt, 0);
}

// A length of 0 or -5 can be corrected, so the dialog stays open. With a distance of 0 no length
// gives a factor, so the dialog closes without being accepted. In each case AddTo must add
// nothing, even when it is called after the refusal.
TEST(ScaleSetDlg, NoLengthOrNoDistanceIsReportedAndAddsNothing)
{
    struct Case {
        double distance;
        const char* length;
        bool staysOpen;  // the user can type another length
    } cases[] = {{200.0, "0", true}, {200.0, "-5", true}, {0.0, "100", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CScopedPrompter prompter;
        CSystemProperty sp;
        CScaleSetDlg dlg(c.distance);
        dlg.show();
        dlg.lengthEdit->setText(QString::fromLatin1(c.length));
        dlg.okButton->click();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.isVisible(), c.staysOpen);
        EXPECT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(dlg.AddTo(sp), 0);
        EXPECT_EQ(sp.ScaleCnt, 0);
    }
}

// The dialog learns of the table only in AddTo, so accept can't detect that it is full; the
// message comes from AddTo.
TEST(ScaleSetDlg, AFullTableIsReportedAndLeftAsItWas)
{
    CScopedPrompter prompter;
    CSystemProperty sp;
    for (int i = 0; i < CSystemProperty::MAX_SCALES; ++i)
        AddScale(sp, QStringLiteral("s%1").arg(i), 1.0 + i, 0, 10);
    const CSystemProperty before = sp;
    CScaleSetDlg dlg(100.0);
    dlg.lengthEdit->setText(QStringLiteral("10"));
    // A name is given so that the refusal can only be due to the full table.
    dlg.nameEdit->setText(QStringLiteral("new"));
    dlg.accept();
    EXPECT_EQ(dlg.AddTo(sp), 0);
    EXPECT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(sp.ScaleCnt, CSystemProperty::MAX_SCALES);
    for (int i = 0; i < CSystemProperty::MAX_SCALES; ++i)
        EXPECT_EQ(sp.scales[i].factor, before.scales[i].factor);
}

// Opens the list dialog on three scales with the middle one active. The dialog refers to sp, so
// the tests can read its changes there. Members are destroyed in reverse order, which ends the
// dialog before the scales and the prompter it uses.
class ScaleListDlg : public testing::Test {
protected:
    void SetUp() override
    {
        AddScale(sp, QStringLiteral("x4"), 2.5, 0, 10);
        // One third has no exact six-decimal form, so rounding through the text field would be
        // noticed.
        AddScale(sp, QStringLiteral("x10"), 1.0 / 3.0, 1, 5);
        // Unit 7 is outside the three units of the combo box; it is listed as cm.
        AddScale(sp, QStringLiteral("old"), 0.125, 7, 20);
        sp.ScaleActive = 1;
        dlg = std::make_unique<CScaleListDlg>(sp);
        // Counts the notifications, so tests can tell a change that reached the owner from one
        // that did not.
        dlg->repaintOwner = [this] { ++repaints; };
        dlg->show();
    }
    CScopedPrompter prompter;
    CSystemProperty sp;
    std::unique_ptr<CScaleListDlg> dlg;
    int repaints = 0;
};

// Factors are shown with six decimals, so 1/3 reads 0.333333. The first column marks the active
// scale with a star and is empty in the other rows.
TEST_F(ScaleListDlg, ListsTheScalesInUseWithTheActiveOneMarked)
{
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("スケール設定一覧"));
    const QTableWidget* list = dlg->list;
    ASSERT_EQ(list->columnCount(), 5);
    const char* headers[] = {"", "名称", "倍率", "単位", "目盛"};
    const int widths[] = {20, 100, 100, 100, 100};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), QString::fromUtf8(headers[c]));
        EXPECT_EQ(list->columnWidth(c), widths[c]);
    }
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(list->rowCount(), 3);
    const char* rows[3][5] = {{"", "x4", "2.500000", "μm", "10"},
                              {"*", "x10", "0.333333", "mm", "5"},
                              {"", "old", "0.125000", "cm", "20"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(CellText(list, r, c), QString::fromUtf8(rows[r][c])) << r << "," << c;
    EXPECT_EQ(dlg->group->title(), QStringLiteral("スケール情報"));
}

// The fields and ActionRow must both follow the click, as the buttons take their target row from
// it.
TEST_F(ScaleListDlg, ClickingARowFillsTheGroup)
{
    ClickRow(*dlg, 1);
    EXPECT_EQ(dlg->nameEdit->text(), QStringLiteral("x10"));
    EXPECT_EQ(dlg->factorEdit->text(), QStringLiteral("0.333333"));
    EXPECT_EQ(dlg->unitCombo->currentIndex(), 1);
    EXPECT_EQ(dlg->intervalEdit->text(), QStringLiteral("5"));
    EXPECT_EQ(dlg->ActionRow(), 1);
}

// The name field is changed first, so an update that fell back to some row would show up as a
// changed record.
TEST_F(ScaleListDlg, ButtonsDoNothingWithoutASelectedRow)
{
    const CSystemProperty before = sp;
    dlg->nameEdit->setText(QStringLiteral("changed"));
    for (QPushButton* b : {dlg->activateButton, dlg->deleteButton, dlg->updateButton})
        b->click();
    EXPECT_EQ(sp.ScaleCnt, 3);
    EXPECT_EQ(sp.ScaleActive, 1);
    EXPECT_EQ(sp.scales[0].name, before.scales[0].name);
    EXPECT_EQ(repaints, 0);
}

// The star must leave row 1 as it appears in row 2, or two scales would look active.
TEST_F(ScaleListDlg, ActivateMakesTheRowTheActiveScale)
{
    ClickRow(*dlg, 2);
    dlg->activateButton->click();
    EXPECT_EQ(sp.ScaleActive, 2);
    EXPECT_EQ(CellText(dlg->list, 2, 0), QStringLiteral("*"));
    EXPECT_EQ(CellText(dlg->list, 1, 0), QString());
}

// The active index is kept as a number and does not follow its scale. Deleting row 0 with index 1
// active leaves index 1, which is now "old". Deleting row 2 while it is active leaves two scales,
// so index 2 is out of range and becomes 0.
TEST_F(ScaleListDlg, DeletingMovesTheFollowingScalesUpAndKeepsTheActiveIndexInRange)
{
    struct Case {
        int active, row;
        int expectedActive;
        const char* expectedNames;
    } cases[] = {
        {2, 2, 0, "x4,x10"},   // the active last row: the first becomes active
        {1, 0, 1, "x10,old"},  // a row before the active one: the index stays, so "old" is active
        {1, 1, 1, "x4,old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedNames);
        // Each case needs its own scales and dialog, because the deletion changes them; the
        // fixture's dialog is not used here.
        CSystemProperty local;
        AddScale(local, QStringLiteral("x4"), 2.5, 0, 10);
        AddScale(local, QStringLiteral("x10"), 1.0 / 3.0, 1, 5);
        AddScale(local, QStringLiteral("old"), 0.125, 7, 20);
        local.ScaleActive = c.active;
        CScaleListDlg d(local);
        d.show();
        ClickRow(d, c.row);
        d.deleteButton->click();
        EXPECT_EQ(local.ScaleCnt, 2);
        EXPECT_EQ(local.ScaleActive, c.expectedActive);
        QStringList names;
        for (int r = 0; r < d.list->rowCount(); ++r)
            names << CellText(d.list, r, 1);
        EXPECT_EQ(names.join(','), QString::fromLatin1(c.expectedNames));
        EXPECT_EQ(CellText(d.list, c.expectedActive, 0), QStringLiteral("*"));
    }
}

// All four fields are stored by one click and cause one repaint. The list is refreshed with the
// new factor, and ActionRow still gives row 0, so the user can go on editing the same scale.
TEST_F(ScaleListDlg, UpdateTakesOverTheGroupAndReselectsTheRow)
{
    ClickRow(*dlg, 0);
    dlg->nameEdit->setText(QStringLiteral("x20"));
    dlg->factorEdit->setText(QStringLiteral("0.75"));
    dlg->unitCombo->setCurrentIndex(2);
    dlg->intervalEdit->setText(QStringLiteral("0"));
    dlg->updateButton->click();
    EXPECT_EQ(sp.scales[0].name, QStringLiteral("x20"));
    EXPECT_DOUBLE_EQ(sp.scales[0].factor, 0.75);
    EXPECT_EQ(sp.scales[0].unit, 2);
    EXPECT_EQ(sp.scales[0].interval, 1);  // 0 would give no divisions
    EXPECT_EQ(CellText(dlg->list, 0, 2), QStringLiteral("0.750000"));
    EXPECT_EQ(dlg->ActionRow(), 0);
    EXPECT_EQ(repaints, 1);
    EXPECT_TRUE(prompter->messages.isEmpty());
}

// The bad factor is reported once and the stored one stays, while the new name is saved. "0" and
// "-0.5" are numbers but not positive, and "0.5x" is refused for its trailing letter.
TEST_F(ScaleListDlg, AFactorThatIsNoPositiveNumberIsReportedAndKept)
{
    for (const char* typed : {"abc", "", "0", "-0.5", "1e999", "0.5x"}) {
        SCOPED_TRACE(typed);
        prompter->messages.clear();
        ClickRow(*dlg, 1);
        dlg->nameEdit->setText(QStringLiteral("renamed"));
        dlg->factorEdit->setText(QString::fromLatin1(typed));
        dlg->updateButton->click();
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(sp.scales[1].factor, 1.0 / 3.0);  // to the last digit
        EXPECT_EQ(sp.scales[1].name, QStringLiteral("renamed"));  // the other fields are taken over
        EXPECT_EQ(CellText(dlg->list, 1, 2), QStringLiteral("0.333333"));
        // Row 1 is the active scale, so the factor used for conversion must be unharmed too.
        EXPECT_EQ(sp.ConversionFactor(), 1.0 / 3.0);
    }
}

TEST_F(ScaleListDlg, AnUntouchedFactorKeepsEveryDigit)
{
    // Shown with six decimals; renaming a scale must not round its factor
    // (1/3 to 0.333333) nor turn a small one into 0.
    const double tiny = 4e-7;
    sp.scales[2].factor = tiny;
    // The record was changed behind the dialog's back, so the list has to be refilled. The value
    // 4e-7 is then shown as 0.000000, which would be refused as not positive if it were read back.
    dlg->FillList();
    for (const auto& [row, factor] : {std::pair{1, 1.0 / 3.0}, std::pair{2, tiny}}) {
        prompter->messages.clear();
        ClickRow(*dlg, row);
        dlg->nameEdit->setText(QStringLiteral("renamed%1").arg(row));
        dlg->updateButton->click();
        EXPECT_EQ(sp.scales[row].name, QStringLiteral("renamed%1").arg(row));
        EXPECT_EQ(sp.scales[row].factor, factor) << row;
        EXPECT_TRUE(prompter->messages.isEmpty()) << row;
    }
}

// Each button click adds exactly one repaint, and the row clicks in between add none.
TEST_F(ScaleListDlg, EveryChangeReachesTheOwnerAtOnce)
{
    ClickRow(*dlg, 0);
    dlg->activateButton->click();
    EXPECT_EQ(repaints, 1);
    ClickRow(*dlg, 0);
    dlg->updateButton->click();
    EXPECT_EQ(repaints, 2);
    ClickRow(*dlg, 2);
    dlg->deleteButton->click();
    EXPECT_EQ(repaints, 3);
}

// As with a bad factor, only the faulty field keeps its old value: "2.5" leaves the interval at 20
// but the name is changed.
TEST_F(ScaleListDlg, AnIntervalThatIsNoIntegerIsReportedAndKept)
{
    ClickRow(*dlg, 2);
    dlg->nameEdit->setText(QStringLiteral("renamed"));
    dlg->intervalEdit->setText(QStringLiteral("2.5"));
    dlg->updateButton->click();
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QStringLiteral("整数を入力してください。"));
    EXPECT_EQ(sp.scales[2].name, QStringLiteral("renamed"));
    EXPECT_EQ(sp.scales[2].interval, 20);
    // The stored unit outside the list is kept when no unit is chosen.
    EXPECT_EQ(sp.scales[2].unit, 7);
}
