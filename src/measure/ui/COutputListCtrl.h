#pragma once
// The results list: one row per measurement item of the store, rebuilt from
// the store whenever it, the scale or the decimals change.
#include <QTableWidget>
#include <functional>

class CImageMeasure;
class CSystemProperty;

class COutputListCtrl : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int COLUMN_WIDTH = 80;

    explicit COutputListCtrl(QWidget* parent = nullptr);

    // Rows and columns anew from the store and the settings.
    void Rebuild(const CImageMeasure& store, const CSystemProperty& settings);
    // The store and settings the list shows from now on.
    void ListFrom(CImageMeasure& store, CSystemProperty& settings);
    // Rebuild from the store and settings listed (nothing before ListFrom).
    void Rebuild();

    // Rows that show items; the summary lines follow them.
    int ItemRows() const { return itemRows; }
    // Selected item rows, ascending.
    std::vector<int> SelectedRows() const;
    // Deletes the items of every selected row (ID_MEASURE_DELETE).
    void DeleteSelected();
    // Restyles the items of the selected rows through the display-settings dialog.
    void RestyleSelected();

    // Called after the store changed here, so the view repaints.
    std::function<void()> onItemsChanged;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int itemRows = 0;
    CImageMeasure* store = nullptr;
    CSystemProperty* settings = nullptr;
};
