/*
 * Shows the scale table of the settings and edits it in place; there is no OK step, so each button
 * changes the settings at once. Clicking a row copies its values into the fields below, and the
 * buttons then act on the row given by ActionRow. After a change the handlers refill the list from
 * the settings and call repaintOwner if it is set. Row numbers equal indices into property.scales,
 * so the list must keep the order of the table.
 */
#include "measure/ui/CScaleListDlg.h"

#include "measure/ui/CScaleSetDlg.h"
#include "platform/CPrompter.h"
#include "platform/FormatC.h"
#include "settings/CSystemProperty.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// One width for each of the five columns; together they take 420 pixels, within the list's minimum
// width of 440.
const int kColumnWidths[] = {20, 100, 100, 100, 100};

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return item;
}
}

CScaleListDlg::CScaleListDlg(CSystemProperty& sp, QWidget* parent) : QDialog(parent), property(sp)
{
    setWindowTitle(QStringLiteral("スケール設定一覧"));
    setObjectName(QStringLiteral("CScaleListDlg"));

    list = new QTableWidget(0, 5, this);
    list->setObjectName(QStringLiteral("list%1").arg(IDC_LIST));
    list->setHorizontalHeaderLabels({QString(), QStringLiteral("名称"), QStringLiteral("倍率"),
                                     QStringLiteral("単位"), QStringLiteral("目盛")});
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The marker column is narrower than the header's usual minimum.
    list->horizontalHeader()->setMinimumSectionSize(1);
    for (int c = 0; c < 5; ++c)
        list->setColumnWidth(c, kColumnWidths[c]);
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMinimumWidth(440);
    connect(list, &QTableWidget::cellClicked, this, [this](int row, int) { OnRowClicked(row); });

    group = new QGroupBox(QStringLiteral("スケール情報"), this);
    nameEdit = new QLineEdit(group);
    nameEdit->setObjectName(QStringLiteral("edit%1").arg(IDC_NAME));
    factorEdit = new QLineEdit(group);
    factorEdit->setObjectName(QStringLiteral("edit%1").arg(IDC_FACTOR));
    unitCombo = new QComboBox(group);
    unitCombo->setObjectName(QStringLiteral("combo%1").arg(IDC_UNIT));
    unitCombo->addItems(ScaleUnitChoices());
    intervalEdit = new QLineEdit(group);
    intervalEdit->setObjectName(QStringLiteral("edit%1").arg(IDC_INTERVAL));
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("名称"), nameEdit);
    form->addRow(QStringLiteral("倍率"), factorEdit);
    form->addRow(QStringLiteral("単位"), unitCombo);
    form->addRow(QStringLiteral("一目盛"), intervalEdit);

    activateButton = new QPushButton(QStringLiteral("有効"), this);
    deleteButton = new QPushButton(QStringLiteral("削除"), this);
    updateButton = new QPushButton(QStringLiteral("更新"), this);
    closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit field
    // would then click one of them.
    for (QPushButton* b : {activateButton, deleteButton, updateButton, closeButton})
        b->setAutoDefault(false);
    connect(activateButton, &QPushButton::clicked, this, &CScaleListDlg::OnActivate);
    connect(deleteButton, &QPushButton::clicked, this, &CScaleListDlg::OnDelete);
    connect(updateButton, &QPushButton::clicked, this, &CScaleListDlg::OnUpdate);
    connect(closeButton, &QPushButton::clicked, this, &CScaleListDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(activateButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(updateButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(group);
    layout->addLayout(buttons);

    FillList();
}

// Rebuilds all rows from the settings and leaves nothing selected, so ActionRow gives -1 until a
// row is picked again. The count is clamped to keep the loop inside the scales array.
void CScaleListDlg::FillList()
{
    list->clearSelection();
    list->setRowCount(0);
    const int count = std::clamp(property.ScaleCnt, 0, CSystemProperty::MAX_SCALES);
    list->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const ScaleRecord& s = property.scales[i];
        list->setItem(i, 0, Cell(i == property.ScaleActive ? QStringLiteral("*") : QString()));
        list->setItem(i, 1, Cell(s.name));
        // Display only: a factor of 0.12345678 reads 0.123457 here, while the settings keep the
        // exact value.
        list->setItem(i, 2, Cell(QString::asprintf("%.6f", s.factor)));
        list->setItem(i, 3, Cell(CSystemProperty::UnitText(s.unit)));
        list->setItem(i, 4, Cell(QString::number(s.interval)));
    }
    // After a refill no row is focused or selected, as in a freshly filled list.
    list->setCurrentCell(-1, -1);
}

// Qt tracks the current row and the selection separately, so a row can be current without being
// selected. Both are required, and the row must still lie within the used part of the table.
int CScaleListDlg::ActionRow() const
{
    const int row = list->currentRow();
    if (row < 0 || row >= property.ScaleCnt || row >= CSystemProperty::MAX_SCALES)
        return -1;
    if (!list->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return row;
}

// Makes the row current and selected without emitting cellClicked, so OnRowClicked does not run
// and the edit fields keep their text.
void CScaleListDlg::SelectRow(int row)
{
    list->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CScaleListDlg::OnRowClicked(int row)
{
    if (row < 0 || row >= property.ScaleCnt || row >= CSystemProperty::MAX_SCALES)
        return;
    const ScaleRecord& s = property.scales[row];
    nameEdit->setText(s.name);
    // The text and the exact factor are remembered together so that OnUpdate can tell an untouched
    // field from an edited one.
    shownFactorText = QString::asprintf("%.6f", s.factor);
    shownFactor = s.factor;
    factorEdit->setText(shownFactorText);
    // A stored unit with no entry in the combo box clears the choice to -1, which OnUpdate takes
    // as a sign to keep the stored unit.
    unitCombo->setCurrentIndex(s.unit >= 0 && s.unit < unitCombo->count() ? s.unit : -1);
    intervalEdit->setText(QString::number(s.interval));
}

void CScaleListDlg::OnActivate()
{
    const int row = ActionRow();
    if (row < 0)
        return;
    property.SetActiveScale(row);
    // The refill moves the asterisk to the newly active row.
    FillList();
    if (repaintOwner)
        repaintOwner();
}

void CScaleListDlg::OnDelete()
{
    const int row = ActionRow();
    if (row < 0)
        return;
    property.RemoveScale(row);
    // The count and the active index are read afresh, since removing a scale can change both.
    FillList();
    if (repaintOwner)
        repaintOwner();
}

// Writes the fields back to the selected row. A bad interval or factor brings a warning and falls
// back to the stored value, while the remaining fields are still saved; if both are bad, two
// warnings appear in turn.
void CScaleListDlg::OnUpdate()
{
    const int row = ActionRow();
    if (row < 0)
        return;
    // Starts from the stored interval, which stays in force when the text is empty or not a whole
    // number, such as 2.5.
    int interval = property.scales[row].interval;
    bool ok = false;
    const int typed = intervalEdit->text().trimmed().toInt(&ok);
    if (ok)
        interval = typed;
    else
        // The other fields are still taken over; the interval stays.
        Prompter().MessageBox(QStringLiteral("整数を入力してください。"), PB_OK, PI_WARNING);
    // A factor that is no positive number would silently turn every value
    // into 0 (or worse): it is refused and the stored one kept, like the interval.
    // A factor the user did not touch stays as it is, not as its six shown decimals.
    QString factorText = factorEdit->text();
    double factor = 0;
    // Both tests are needed. Say 1.000000 was shown and the row was then updated to 2.5: typing
    // 1.000000 again matches the remembered text, but the stored factor is now 2.5, so the text is
    // parsed as a new entry.
    if (factorText == shownFactorText && shownFactor == property.scales[row].factor) {
        // Seventeen significant digits are enough to restore any double exactly, so passing the
        // factor as text loses nothing.
        factorText = QString::fromStdString(FormatC("%.17g", shownFactor));
    } else if (!ParseDialogNumber(factorText, &factor) || !(factor > 0)) {
        Prompter().MessageBox(QStringLiteral("倍率には正の数値を入力してください。"), PB_OK, PI_WARNING);
        factorText = QString::fromStdString(FormatC("%.17g", property.scales[row].factor));
    }
    // No unit chosen (a stored unit outside the list): keep the stored one.
    const int unit = unitCombo->currentIndex() >= 0 ? unitCombo->currentIndex() : property.scales[row].unit;
    property.UpdateScale(row, nameEdit->text(), factorText, unit, interval);
    FillList();
    // FillList dropped the selection; restoring it lets the same row be updated again without
    // another click.
    SelectRow(row);
    if (repaintOwner)
        repaintOwner();
}
