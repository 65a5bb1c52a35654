#pragma once
// One worksheet filled the way the exports fill a spreadsheet: through ranges
// named by their first and last cell ("B1", "C1"), setting values, number
// formats, horizontal alignment and merges; then written out as a new .xlsx
// workbook. The content is kept in memory so the file is written in one go.
#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class CWorkbookSheet {
public:
    // Horizontal alignment codes as the exports pass them.
    enum HAlign { HALIGN_NONE = 0, HALIGN_GENERAL = 1, HALIGN_LEFT = 2, HALIGN_CENTER = 3, HALIGN_RIGHT = 4 };

    struct Cell {
        enum Kind { EMPTY, TEXT, NUMBER, FORMULA };
        Kind kind = EMPTY;
        QString text;       // the text, or the formula (without "=")
        double number = 0;  // the number, or the formula's result as computed here
        QString numberFormat;  // empty: the general format
        int horizontalAlignment = HALIGN_NONE;
    };

    // Each returns false, changing nothing, when an address is not a cell
    // address ("A1" ... "XFD1048576").
    bool SetValue(const QString& first, const QString& last, const QString& text);
    bool SetValue(const QString& first, const QString& last, double number);
    // A formula ("AVERAGE(Sheet1!B4:B9)") with its result as worked out
    // here, which a reader that does not calculate shows.
    bool SetFormula(const QString& first, const QString& last, const QString& formula, double result);
    bool SetNumberFormat(const QString& first, const QString& last, const QString& format);
    bool SetHorizontalAlignment(const QString& first, const QString& last, int alignment);
    // Merges the range into one cell (rows are merged too: the exports only
    // merge within a row).
    bool Merge(const QString& first, const QString& last);

    // Zero-based row and column of an address; false when it is none.
    static bool ParseAddress(const QString& address, int& row, int& column);

    // The cell at zero-based row and column (an empty one if never set).
    Cell At(int row, int column) const;
    struct Span {
        int firstRow, firstColumn, lastRow, lastColumn;
    };
    const std::vector<Span>& Merges() const { return merges; }

    // The sheet's name in the workbook; empty: "Sheet1", "Sheet2" by its place.
    QString name;

    // Writes a new workbook with this sheet as its only worksheet. The file
    // appears at path only when complete; on failure *error says why.
    bool Write(const QString& path, QString* error = nullptr) const;
    // The same with these sheets in this order.
    static bool WriteBook(const std::vector<const CWorkbookSheet*>& sheets, const QString& path,
                          QString* error = nullptr);
    // Writes a new workbook under the first of nameFor(0), nameFor(1), ...
    // that no file holds (two writers never take the same name); *path
    // receives it.
    bool WriteNew(const std::function<QString(int)>& nameFor, QString* path, QString* error = nullptr) const;
    static bool WriteNewBook(const std::vector<const CWorkbookSheet*>& sheets,
                             const std::function<QString(int)>& nameFor, QString* path, QString* error = nullptr);

private:
    static bool FillBook(const std::vector<const CWorkbookSheet*>& sheets, const QString& scratch, QString& why);
    template <typename Fn>
    bool ForRange(const QString& first, const QString& last, Fn fn);

    std::map<std::pair<int, int>, Cell> cells;  // (row, column)
    std::vector<Span> merges;
};
