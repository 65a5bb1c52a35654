/*
 * Fills a table from the measurement store and carries edits of its rows back to it. ListFrom
 * keeps pointers to the store and settings, and each rebuild rereads both. Item rows come first,
 * so a row number below itemRows doubles as the index of the item in the store; summary lines
 * follow. Deleting and restyling take their rows from SelectedRows, change the store and then call
 * onItemsChanged if it is set.
 */
#include "measure/ui/COutputListCtrl.h"

#include "measure/CImageMeasure.h"
#include "settings/CSystemProperty.h"
#include "platform/CommandIds.h"
#include "measure/CResultsTable.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/ui/CPopupMenu.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>
#include <set>

COutputListCtrl::COutputListCtrl(QWidget* parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
}

void COutputListCtrl::Rebuild(const CImageMeasure& store, const CSystemProperty& settings)
{
    clear();
    setRowCount(0);
    const QStringList headers = ResultHeaders(settings.ScaleUnitName());
    setColumnCount(static_cast<int>(headers.size()));
    setHorizontalHeaderLabels(headers);
    for (int c = 0; c < columnCount(); ++c)
        setColumnWidth(c, COLUMN_WIDTH);
    const auto rows = ResultRows(store, settings.ConversionFactor(), settings.DataAccuracy);
    const auto summary = settings.ResultSummary ? SummaryRows(store, settings.ConversionFactor(), settings.DataAccuracy)
                                                : std::vector<ResultRow>();
    // Marks where items end: with 3 items and 2 summary lines, itemRows is 3, items fill rows 0 to
    // 2 and the summary rows 3 and 4.
    itemRows = static_cast<int>(rows.size());
    setRowCount(static_cast<int>(rows.size() + summary.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < RESULT_COLUMNS; ++c) {
            auto* cell = new QTableWidgetItem(rows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
            cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            setItem(r, c, cell);
        }
    // Summary lines: set apart, and never selected, so deleting and
    // restyling only ever see items.
    QFont bold = font();
    bold.setBold(true);
    const QBrush shade = palette().alternateBase();
    for (int s = 0; s < static_cast<int>(summary.size()); ++s)
        for (int c = 0; c < RESULT_COLUMNS; ++c) {
            auto* cell = new QTableWidgetItem(summary[static_cast<size_t>(s)][static_cast<size_t>(c)]);
            cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // Without ItemIsSelectable a click cannot select the line.
            cell->setFlags(Qt::ItemIsEnabled);
            cell->setBackground(shade);
            if (c == 1)
                cell->setFont(bold);
            setItem(itemRows + s, c, cell);
        }
}

void COutputListCtrl::ListFrom(CImageMeasure& listed, CSystemProperty& sp)
{
    store = &listed;
    settings = &sp;
    Rebuild();
}

void COutputListCtrl::Rebuild()
{
    if (store && settings)
        Rebuild(*store, *settings);
}

std::vector<int> COutputListCtrl::SelectedRows() const
{
    // The set yields ascending, distinct rows; the callers rely on front() being the lowest.
    std::set<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (i.row() < itemRows)
            rows.insert(i.row());
    return {rows.begin(), rows.end()};
}

void COutputListCtrl::DeleteSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (!store || rows.empty())
        return;
    store->DeleteItems(rows.front(), rows);
    // Item indices shift after a delete, so the rows must be rebuilt before they are used as
    // indices again.
    Rebuild();
    if (onItemsChanged)
        onItemsChanged();
}

void COutputListCtrl::RestyleSelected()
{
    // The lowest selected item supplies the dialog's starting colour and width, and the result
    // goes to every selected item. As rows ascend, a first row at or past the store's count means
    // that no selected row has an item. The table is not rebuilt here.
    const std::vector<int> rows = SelectedRows();
    if (!store || rows.empty() || rows.front() >= store->count)
        return;
    const MeasureItem& first = store->items[rows.front()];
    MEASURE_COLOR colour = first.color;
    int width = first.lineWidth;
    if (!CShowPropertyDlg::Ask(this, colour, width, settings))
        return;
    for (int r : rows)
        if (r < store->count)
            store->SetItemStyle(r, colour, width);
    if (onItemsChanged)
        onItemsChanged();
}

void COutputListCtrl::mousePressEvent(QMouseEvent* event)
{
    // Right presses never reach the base class, so a multiple selection survives when the menu
    // opens on one of its rows.
    if (event->button() == Qt::RightButton) {
        // The row under the cursor joins the selection first, as a list does.
        const QModelIndex at = indexAt(event->position().toPoint());
        if (at.isValid() && !selectionModel()->isRowSelected(at.row(), QModelIndex()))
            selectRow(at.row());
        if (TrackPopupMenu(this, {{ID_MEASURE_DELETE, QString::fromUtf8("削除")}},
                           event->globalPosition().toPoint()) == ID_MEASURE_DELETE)
            DeleteSelected();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void COutputListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableWidget::mouseDoubleClickEvent(event);
    // Acts on the whole selection, not on the cell under the cursor.
    if (event->button() == Qt::LeftButton)
        RestyleSelected();
}
