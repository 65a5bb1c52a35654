/*
 * Builds the cell measurement dialog and carries settings from its controls to a run and the blobs
 * of that run back into the list, histogram and summary. The controls are only a view: a run reads
 * them into settings, and writing them back is kept apart from user edits by the writing flag. A
 * run configures blobProc, asks the main frame through sendToFrame to do the image work, and then
 * reads the blobs out of blobProc, so that call has to finish before the list is filled. Level
 * edits and row clicks go to the frame through the same callback, while saving works from blobProc
 * directly.
 */
#include "cells/ui/CBlobCtrlDlg.h"

#include "cells/CHistogram.h"
#include "cells/ui/CAreaHistogram.h"
#include "measure/CResultsTable.h"
#include "measure/CSummary.h"
#include "measure/MeasureValues.h"
#include "export/CExcelExport.h"
#include "image/ui/CUpDownCtrl.h"
#include "platform/CPrompter.h"
#include "settings/CSystemProperty.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The position of a label becomes its button id, and the ids are stored unchanged as the codes in
// CellSettings. With the labels 白, 黒 the second button has id 1, which is targetColor 1 (black).
// Reordering a label list would therefore change what a setting means. into must be a box layout,
// because the cast below is not checked.
QButtonGroup* RadioGroup(QWidget* parent, QLayout* into, const QStringList& labels)
{
    auto* group = new QButtonGroup(parent);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QRadioButton(labels[i], parent);
        group->addButton(b, i);
        row->addWidget(b);
    }
    row->addStretch(1);
    static_cast<QBoxLayout*>(into)->addLayout(row);
    return group;
}

// The validator keeps typing to digits but accepts an empty field and numbers of any length, so
// range and emptiness are checked when the field is read.
QLineEdit* DigitsEdit(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    e->setMaximumWidth(80);
    return e;
}

// The group is handed back through the pointer and belongs to the new box, so it lives as long as
// the box does.
QWidget* Labelled(QWidget* parent, const QString& label, QButtonGroup** group, const QStringList& choices)
{
    auto* box = new QGroupBox(label, parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(6, 2, 6, 2);
    *group = RadioGroup(box, v, choices);
    return box;
}

// Writes *ok only on failure, so the caller sets it to true beforehand and tests it afterwards;
// the 0 returned then is no reading. Empty text and numbers too large for an int fail in toInt and
// get the same message as a value outside low to high.
int ReadNumber(QLineEdit* e, int low, int high, bool* ok)
{
    bool good = false;
    const int v = e->text().trimmed().toInt(&good);
    if (!good || v < low || v > high) {
        Prompter().MessageBox(QString::fromUtf8("%1 から %2 までの整数を入力してください。").arg(low).arg(high),
                              PB_OK, PI_WARNING);
        e->setFocus();
        *ok = false;
        return 0;
    }
    return v;
}
}

// The order matters: the widgets come first, then the empty summary and the initial settings are
// written into them, and the signals are connected last, so filling the fields triggers no
// handler.
CBlobCtrlDlg::CBlobCtrlDlg(CSystemProperty& sp, QWidget* parent) : QDialog(parent), systemProperty(sp)
{
    setWindowTitle(QString::fromUtf8("セル計測"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setModal(false);
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    top->addLayout(left);

    left->addWidget(Labelled(this, QString::fromUtf8("境界接触"), &borderGroup,
                             {QString::fromUtf8("対象外"), QString::fromUtf8("対象")}));
    left->addWidget(Labelled(this, QString::fromUtf8("計測対象色"), &colorGroup,
                             {QString::fromUtf8("白"), QString::fromUtf8("黒")}));
    left->addWidget(Labelled(this, QString::fromUtf8("塊中の穴"), &holesGroup,
                             {QString::fromUtf8("含めない"), QString::fromUtf8("含める")}));
    QWidget* scanBox = Labelled(this, QString::fromUtf8("スキャン方向"), &scanGroup,
                                {QString::fromUtf8("→↓"), QString::fromUtf8("→↑"), QString::fromUtf8("↓→"),
                                 QString::fromUtf8("↓←")});
    // Hidden but still in use: WriteControls checks one of its buttons and ReadControls reads it
    // back, so scanDirection passes through a run unchanged.
    scanBox->setVisible(false);  // always top to bottom
    left->addWidget(scanBox);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("最大計測数"), this), 0, 0);
    maxCountEdit = DigitsEdit(this);
    grid->addWidget(maxCountEdit, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("検出面積"), this), 1, 0);
    auto* area = new QHBoxLayout;
    areaMinEdit = DigitsEdit(this);
    areaMaxEdit = DigitsEdit(this);
    area->addWidget(areaMinEdit);
    area->addWidget(new QLabel(QString::fromUtf8("～"), this));
    area->addWidget(areaMaxEdit);
    grid->addLayout(area, 1, 1);
    left->addLayout(grid);

    auto* levelBox = new QGroupBox(QString::fromUtf8("計測感度レベル ( 0 ～ 255 ) ："), this);
    auto* lv = new QVBoxLayout(levelBox);
    levelModeGroup = RadioGroup(levelBox, lv, {QString::fromUtf8("自動"), QString::fromUtf8("マニュアル")});
    auto* levelRow = new QHBoxLayout;
    levelEdit = DigitsEdit(levelBox);
    levelSpin = new CUpDownCtrl(levelBox);
    levelSpin->SetBuddy(levelEdit);
    levelSpin->SetRange(0, 255);
    levelRow->addWidget(levelEdit);
    levelRow->addWidget(levelSpin);
    levelRow->addStretch(1);
    lv->addLayout(levelRow);
    levelSlider = new QSlider(Qt::Horizontal, levelBox);
    levelSlider->setRange(0, 255);
    levelSlider->setTickInterval(10);
    levelSlider->setTickPosition(QSlider::TicksBelow);
    lv->addWidget(levelSlider);
    left->addWidget(levelBox);

    auto* buttons = new QHBoxLayout;
    executeButton = new QPushButton(QString::fromUtf8("実　行"), this);
    executeButton->setMinimumHeight(40);
    saveButton = new QPushButton(QString::fromUtf8("保存"), this);
    saveButton->setMinimumHeight(40);
    // There is nothing to export until Execute has completed once.
    saveButton->setEnabled(false);
    buttons->addWidget(executeButton, 3);
    buttons->addWidget(saveButton, 1);
    left->addStretch(1);
    left->addLayout(buttons);

    results = new QTableWidget(this);
    results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results->setSelectionBehavior(QAbstractItemView::SelectRows);
    results->setSelectionMode(QAbstractItemView::SingleSelection);
    results->verticalHeader()->setVisible(false);
    results->setShowGrid(true);
    results->setMinimumWidth(300);
    top->addWidget(results, 1);

    auto* right = new QVBoxLayout;
    histogram = new CAreaHistogram(this);
    right->addWidget(histogram, 1);
    areaSummary = new QTableWidget(SUMMARY_LINES, 2, this);
    areaSummary->setObjectName(QStringLiteral("areaSummary"));
    areaSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    areaSummary->setSelectionMode(QAbstractItemView::NoSelection);
    areaSummary->verticalHeader()->setVisible(false);
    areaSummary->horizontalHeader()->setStretchLastSection(true);
    areaSummary->setFocusPolicy(Qt::NoFocus);
    const QStringList lines = SummaryTitles();
    // Both columns get their items here because ShowAreaSummary only changes the text of existing
    // items.
    for (int r = 0; r < SUMMARY_LINES; ++r) {
        areaSummary->setItem(r, 0, new QTableWidgetItem(lines[r]));
        areaSummary->setItem(r, 1, new QTableWidgetItem(QStringLiteral(" -- ")));
    }
    // Every line in view, no scrolling.
    const int rowHeight = areaSummary->fontMetrics().height() + 8;
    areaSummary->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    areaSummary->verticalHeader()->setDefaultSectionSize(rowHeight);
    areaSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    areaSummary->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    areaSummary->setFixedHeight(areaSummary->horizontalHeader()->sizeHint().height() + SUMMARY_LINES * rowHeight +
                                2 * areaSummary->frameWidth() + 2);
    right->addWidget(areaSummary);
    top->addLayout(right, 1);
    ShowAreaSummary({}, QStringLiteral("pix2"));

    // WriteControls sets the level text but not the slider position, hence the separate call after
    // it.
    WriteControls();
    levelSlider->setValue(settings.level);

    connect(levelModeGroup, &QButtonGroup::idClicked, this, [this](int) { OnLevelModeClicked(); });
    // Qt emits actionTriggered after moving sliderPosition but before updating value, so the new
    // level has to be taken from sliderPosition. The text change then runs OnLevelTextChanged,
    // which stores the level and tells the frame.
    connect(levelSlider, &QSlider::actionTriggered, this, [this](int action) {
        // Page steps and the thumb write the level; line steps leave the text alone.
        if (action == QAbstractSlider::SliderPageStepSub || action == QAbstractSlider::SliderPageStepAdd ||
            action == QAbstractSlider::SliderMove)
            levelEdit->setText(QString::number(levelSlider->sliderPosition()));
    });
    // Writes the final position when the thumb is let go. If the text already shows that number,
    // textChanged is not emitted and the frame gets no second message.
    connect(levelSlider, &QSlider::sliderReleased, this,
            [this] { levelEdit->setText(QString::number(levelSlider->value())); });
    connect(levelEdit, &QLineEdit::textChanged, this, [this] { OnLevelTextChanged(); });
    connect(executeButton, &QPushButton::clicked, this, &CBlobCtrlDlg::Execute);
    connect(saveButton, &QPushButton::clicked, this, &CBlobCtrlDlg::Save);
    connect(results, &QTableWidget::cellClicked, this, [this](int, int) { OnResultClicked(); });
    resize(1000, 440);
}

// Without a callback the request is dropped and 0 returned, so the dialog also works before
// sendToFrame is set.
intptr_t CBlobCtrlDlg::Send(int notifyCode, intptr_t notifyArg) { return sendToFrame ? sendToFrame(notifyCode, notifyArg) : 0; }

void CBlobCtrlDlg::WriteControls()
{
    // setText emits textChanged even when called from code; the flag makes OnLevelTextChanged
    // ignore it, so showing the settings does not send CELL_LEVEL.
    writing = true;
    // button() returns null for an id the group does not have, so each code is clamped first: a
    // borderContact of 5 checks button 1. The settings themselves are not altered here.
    borderGroup->button(std::clamp(settings.borderContact, 0, 1))->setChecked(true);
    colorGroup->button(std::clamp(settings.targetColor, 0, 1))->setChecked(true);
    holesGroup->button(std::clamp(settings.holes, 0, 1))->setChecked(true);
    scanGroup->button(std::clamp(settings.scanDirection, 0, 3))->setChecked(true);
    levelModeGroup->button(std::clamp(settings.levelMode, 0, 1))->setChecked(true);
    maxCountEdit->setText(QString::number(settings.maxCount));
    areaMinEdit->setText(QString::number(settings.areaMin));
    areaMaxEdit->setText(QString::number(settings.areaMax));
    levelEdit->setText(QString::number(settings.level));
    // Checking a button from code does not emit idClicked, so OnLevelModeClicked does not run and
    // the level controls are enabled or disabled here.
    const bool manual = settings.levelMode == 1;
    levelEdit->setEnabled(manual);
    levelSpin->setEnabled(manual);
    levelSlider->setEnabled(manual);
    writing = false;
}

bool CBlobCtrlDlg::ReadControls()
{
    bool ok = true;
    // Works on a copy that replaces the settings only when every field is good, so a refused entry
    // leaves them all as they were. Each later field is read only while ok holds, which limits the
    // user to one message per attempt.
    CellSettings s = settings;
    s.borderContact = borderGroup->checkedId();
    s.targetColor = colorGroup->checkedId();
    s.holes = holesGroup->checkedId();
    s.scanDirection = scanGroup->checkedId();
    s.levelMode = levelModeGroup->checkedId();
    s.maxCount = ReadNumber(maxCountEdit, 0, CCellMeasure::MAX_COUNT_LIMIT, &ok);
    if (ok)
        s.areaMin = ReadNumber(areaMinEdit, 0, INT_MAX, &ok);
    if (ok)
        s.areaMax = ReadNumber(areaMaxEdit, 0, INT_MAX, &ok);
    // Checked in automatic mode too, although Execute then sends -1 in place of the level.
    if (ok)
        s.level = ReadNumber(levelEdit, 0, 255, &ok);
    if (ok)
        settings = s;
    return ok;
}

// The mode is stored at the click, unlike the other radio groups, which are read at the next run.
void CBlobCtrlDlg::OnLevelModeClicked()
{
    settings.levelMode = levelModeGroup->checkedId();
    const bool manual = settings.levelMode == 1;
    levelEdit->setEnabled(manual);
    levelSpin->setEnabled(manual);
    levelSlider->setEnabled(manual);
}

// Runs for typing, for slider moves that write the text, and when SetLevelFromRun calls it.
// Half-typed input is skipped: an empty field or 300 leaves the previous level in force.
void CBlobCtrlDlg::OnLevelTextChanged()
{
    if (writing || !levelSlider)
        return;
    bool ok = false;
    const int v = levelEdit->text().trimmed().toInt(&ok);
    if (!ok || v < 0 || v > 255)
        return;  // not passed on until the field holds a level
    settings.level = v;
    {
        // The slider follows the text silently, so its move cannot come back as another change.
        QSignalBlocker block(levelSlider);
        levelSlider->setValue(v);
    }
    Send(CELL_LEVEL, v);
}

void CBlobCtrlDlg::Execute()
{
    if (!ReadControls())
        return;
    // Must precede the request, since the labelling takes its limits, count and scan mode from
    // blobProc. The area limits are in scale units and are converted with the current factor.
    CCellMeasure::Configure(blobProc, settings, systemProperty.ConversionFactor());
    // The call returns only when the frame is done, so blobProc can be read on the next line.
    Send(CELL_EXECUTE, settings.levelMode == 1 ? settings.level : -1);
    FillResults();
    saveButton->setEnabled(true);
}

// The level is stored first because WriteControls takes the text from the settings. That write is
// muted by the writing flag, so OnLevelTextChanged is called by hand afterwards to pass the level
// on once.
void CBlobCtrlDlg::SetLevelFromRun(int level)
{
    settings.level = level;
    {
        QSignalBlocker block(levelSlider);
        levelSlider->setValue(level);
    }
    WriteControls();
    OnLevelTextChanged();
}

void CBlobCtrlDlg::FillResults()
{
    // clear() removes items and titles but keeps the table's dimensions, so the rows are dropped
    // separately.
    results->clear();
    results->setRowCount(0);
    const CSystemProperty& sp = systemProperty;
    const std::vector<CellRow> rows = CCellMeasure::Rows(blobProc, sp.ConversionFactor());
    const QStringList titles = CCellMeasure::ColumnTitles(sp.ScaleUnitName());
    results->setColumnCount(static_cast<int>(titles.size()));
    results->setHorizontalHeaderLabels(titles);
    results->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    const int n = static_cast<int>(rows.size());
    // A 300 pixel wide list with 10 rows gives (300 - 36) / 3 - 1 = 87 per value column; with 20
    // rows the scroll bar takes 22 more and it is 242 / 3 - 1 = 79.
    const int w = CCellMeasure::ValueColumnWidth(results->width(), n);
    results->setColumnWidth(0, 36);
    for (int c = 1; c < results->columnCount(); ++c)
        results->setColumnWidth(c, w);
    results->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const QStringList texts = CCellMeasure::RowTexts(rows[static_cast<size_t>(r)]);
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignCenter);
            results->setItem(r, static_cast<int>(c), item);
        }
    }
    // Taken from the same rows as the list, so histogram and summary are in the same scale units.
    std::vector<double> areas;
    areas.reserve(rows.size());
    for (const CellRow& row : rows)
        areas.push_back(row.area);
    ShowAreaSummary(areas, sp.ScaleUnitName() + QStringLiteral("2"));
    // Shows the numbers as they were understood: 007 typed as the maximum count now reads 7.
    WriteControls();
}

// Also called with no areas, when every value shows the dashes. The SD has its own condition, so
// it can be missing while the mean is shown.
void CBlobCtrlDlg::ShowAreaSummary(const std::vector<double>& areas, const QString& unit)
{
    histogram->SetHistogram(CHistogram::Of(areas), unit);
    areaSummary->setHorizontalHeaderLabels({QString(), QStringLiteral("面積 [%1]").arg(unit)});
    const CSummary s = CSummary::Of(areas);
    // One decimal, as the list shows the areas.
    const QString none = QStringLiteral(" -- ");
    const QString texts[SUMMARY_LINES] = {
        s.n > 0 ? QString::number(s.n) : none, s.n > 0 ? FormatValue(s.mean, 1) : none,
        s.HasSd() ? FormatValue(s.sd, 1) : none, s.n > 0 ? FormatValue(s.min, 1) : none,
        s.n > 0 ? FormatValue(s.max, 1) : none};
    for (int r = 0; r < SUMMARY_LINES; ++r)
        areaSummary->item(r, 1)->setText(texts[r]);
}

void CBlobCtrlDlg::OnResultClicked()
{
    // Ctrl+click can deselect the row while it stays current, so the selection is tested as well;
    // a deselecting click sends nothing. The row counts from 0, one less than the number listed in
    // it.
    const int row = results->currentRow();
    if (row >= 0 && results->selectionModel()->isRowSelected(row, QModelIndex()))
        Send(CELL_SELECT_ROW, row);
}

// Exports the blobs of the last run; settings edited since then have no effect on them until
// Execute runs again.
void CBlobCtrlDlg::Save()
{
    CExcelExport::ExportCells(blobProc, systemProperty);
}

void CBlobCtrlDlg::reject()
{
    // Sent first, so the frame is told before the dialog is hidden. The settings and blobs are not
    // cleared here.
    Send(CELL_CANCEL, 0);
    QDialog::reject();
}
