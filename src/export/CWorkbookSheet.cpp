/*
 * Collects cells in memory by spreadsheet address and turns one or more such sheets into an xlsx
 * workbook. The setters and Merge parse one-based addresses such as "B3" into zero-based positions
 * and change only the cell map and the list of merged spans, so they can be called in any order
 * before writing. The write methods all end in FillBook, which receives a scratch path from the
 * save helper, passes cells and merges to libxlsxwriter, closes the book and then inspects the
 * resulting file. A refused address or merge is reported as false, a failed write as false with a
 * reason.
 */
#include "export/CWorkbookSheet.h"
#include "platform/CheckedSave.h"
#include "platform/FormatC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <xlsxwriter.h>

namespace {
// Both limits are counts, so they are compared with one-based numbers: row 1048576 and column XFD
// (24*676 + 6*26 + 4 = 16384) are the last ones accepted.
constexpr int MAX_ROWS = 1048576;
constexpr int MAX_COLUMNS = 16384;

// Bounds are inclusive, so sharing a single cell counts: A1:B2 and B2:C3 overlap, while A1:B2 and
// C1:D2 do not, because column 2 lies beyond column 1. Both spans must already be ordered first to
// last.
bool Overlaps(const CWorkbookSheet::Span& a, const CWorkbookSheet::Span& b)
{
    return a.firstRow <= b.lastRow && b.firstRow <= a.lastRow && a.firstColumn <= b.lastColumn &&
           b.firstColumn <= a.lastColumn;
}

// An unknown code becomes LXW_ALIGN_NONE, which FillBook treats as having no alignment at all.
uint8_t LxwAlign(int code)
{
    switch (code) {
    case CWorkbookSheet::HALIGN_LEFT: return LXW_ALIGN_LEFT;
    case CWorkbookSheet::HALIGN_CENTER: return LXW_ALIGN_CENTER;
    case CWorkbookSheet::HALIGN_RIGHT: return LXW_ALIGN_RIGHT;
    default: return LXW_ALIGN_NONE;
    }
}
}

// Accepts ASCII letters followed by digits and nothing else; "$A$1" is refused. The outputs are
// set only on success. "AB12" gives column 1*26 + 2 = 28 and row 12, stored as 27 and 11.
bool CWorkbookSheet::ParseAddress(const QString& address, int& row, int& column)
{
    int i = 0, col = 0;
    const int n = static_cast<int>(address.size());
    while (i < n && address[i].isLetter() && address[i].unicode() < 128) {
        col = col * 26 + (address[i].toUpper().unicode() - 'A' + 1);
        // Testing after each letter or digit, not at the end, keeps a very long address from
        // overflowing the sum.
        if (col > MAX_COLUMNS)
            return false;
        ++i;
    }
    // Refuses an address without letters, one without a row, and a row starting with zero, so "A0"
    // never becomes row -1.
    if (i == 0 || i == n || address[i] == u'0')
        return false;
    long r = 0;
    for (; i < n; ++i) {
        if (!address[i].isDigit() || address[i].unicode() >= 128)
            return false;
        r = r * 10 + (address[i].unicode() - '0');
        if (r > MAX_ROWS)
            return false;
    }
    row = static_cast<int>(r) - 1;
    column = col - 1;
    return true;
}

// Both ends are parsed before any cell is touched, so a bad address changes nothing. The corners
// may come in any order: "C3" to "A1" covers the same nine cells as "A1" to "C3".
template <typename Fn>
bool CWorkbookSheet::ForRange(const QString& first, const QString& last, Fn fn)
{
    int r1, c1, r2, c2;
    if (!ParseAddress(first, r1, c1) || !ParseAddress(last, r2, c2))
        return false;
    if (r1 > r2)
        std::swap(r1, r2);
    if (c1 > c2)
        std::swap(c1, c2);
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c)
            fn(cells[{r, c}]);
    // Indexing the map creates cells that did not exist, so setting only a format leaves an entry
    // that is later written as a formatted blank.
    return true;
}

// Replaces the content but keeps number format and alignment, as the other content setters do, so
// formatting may be set before or after the value.
bool CWorkbookSheet::SetValue(const QString& first, const QString& last, const QString& text)
{
    return ForRange(first, last, [&](Cell& c) {
        c.kind = Cell::TEXT;
        c.text = text;
    });
}

bool CWorkbookSheet::SetValue(const QString& first, const QString& last, double number)
{
    return ForRange(first, last, [&](Cell& c) {
        c.kind = Cell::NUMBER;
        c.number = number;
        c.text.clear();
    });
}

// The result is stored beside the formula text because nothing here evaluates it; the caller has
// to supply the matching number.
bool CWorkbookSheet::SetFormula(const QString& first, const QString& last, const QString& formula, double result)
{
    return ForRange(first, last, [&](Cell& c) {
        c.kind = Cell::FORMULA;
        c.text = formula;
        c.number = result;
    });
}

bool CWorkbookSheet::SetNumberFormat(const QString& first, const QString& last, const QString& format)
{
    return ForRange(first, last, [&](Cell& c) { c.numberFormat = format; });
}

bool CWorkbookSheet::SetHorizontalAlignment(const QString& first, const QString& last, int alignment)
{
    return ForRange(first, last, [&](Cell& c) { c.horizontalAlignment = alignment; });
}

// Records the span without touching cells. A span that overlaps a recorded one is refused,
// including an exact repeat.
bool CWorkbookSheet::Merge(const QString& first, const QString& last)
{
    Span s;
    if (!ParseAddress(first, s.firstRow, s.firstColumn) || !ParseAddress(last, s.lastRow, s.lastColumn))
        return false;
    if (s.firstRow > s.lastRow)
        std::swap(s.firstRow, s.lastRow);
    if (s.firstColumn > s.lastColumn)
        std::swap(s.firstColumn, s.lastColumn);
    // Decided before the overlap test, so a single cell inside an existing merge also returns true
    // and adds nothing.
    if (s.firstRow == s.lastRow && s.firstColumn == s.lastColumn)
        return true;  // one cell: nothing to merge
    for (const Span& m : merges)
        if (Overlaps(m, s))
            return false;
    merges.push_back(s);
    return true;
}

// Returns a copy, and a default cell for a position never set; unlike the setters' indexing, find
// adds no entry.
CWorkbookSheet::Cell CWorkbookSheet::At(int row, int column) const
{
    auto it = cells.find({row, column});
    return it == cells.end() ? Cell() : it->second;
}

bool CWorkbookSheet::Write(const QString& path, QString* error) const { return WriteBook({this}, path, error); }

bool CWorkbookSheet::WriteBook(const std::vector<const CWorkbookSheet*>& sheets, const QString& path, QString* error)
{
    return SaveFileCheckedByName(
        path, [&sheets](const QString& scratch, QString& why) { return FillBook(sheets, scratch, why); }, error);
}

bool CWorkbookSheet::WriteNewBook(const std::vector<const CWorkbookSheet*>& sheets,
                                  const std::function<QString(int)>& nameFor, QString* path, QString* error)
{
    return SaveNewFileChecked(
        nameFor, [&sheets](const QString& scratch, QString& why) { return FillBook(sheets, scratch, why); }, path,
        error);
}

bool CWorkbookSheet::WriteNew(const std::function<QString(int)>& nameFor, QString* path, QString* error) const
{
    return WriteNewBook({this}, nameFor, path, error);
}

// libxlsxwriter writes straight into a file of its own and does not tell
// every failed write: it writes the scratch file beside the target (its own
// temporary files in the program's folder, not in the system's temporary
// folder), which is checked before it replaces anything.
bool CWorkbookSheet::FillBook(const std::vector<const CWorkbookSheet*>& sheets, const QString& scratch, QString& why)
{
    auto fail = [&](const QString& reason) {
        why = reason;
        return false;
    };
    const QByteArray tempName = QFile::encodeName(scratch);
    // The library's own temporary files: in the program's folder (a kill
    // leaves them there, not beside the user's files), else beside the target.
    const QString libraryFolder = LibraryScratchFolder();
    QByteArray tmpdir = QFile::encodeName(libraryFolder.isEmpty() ? QFileInfo(scratch).absolutePath() : libraryFolder);
    lxw_workbook_options options{};
    // The option holds a bare pointer, so tmpdir has to outlive the library's use of it, up to
    // workbook_close.
    options.tmpdir = tmpdir.data();

    // Numbers in the sheet's XML need a decimal point whatever the locale.
    CScopedCLocale cLocale;
    lxw_workbook* book = workbook_new_opt(tempName.constData(), &options);
    if (!book)
        return fail(QStringLiteral("cannot create the workbook"));

    // One library format per distinct pair of number format and alignment: a thousand cells with
    // "0.00" and right alignment share one. The formats belong to the book and are released when
    // it closes.
    std::map<std::pair<QString, int>, lxw_format*> formats;
    std::vector<QByteArray> formatTexts;  // kept alive until the workbook is closed
    size_t cellCount = 0;
    for (const CWorkbookSheet* s : sheets)
        cellCount += s->cells.size();
    formatTexts.reserve(cellCount);
    auto formatFor = [&](const Cell& c) -> lxw_format* {
        // Null means the default format, so plain cells add no format to the workbook.
        if (c.numberFormat.isEmpty() && LxwAlign(c.horizontalAlignment) == LXW_ALIGN_NONE)
            return nullptr;
        const auto key = std::make_pair(c.numberFormat, static_cast<int>(LxwAlign(c.horizontalAlignment)));
        auto it = formats.find(key);
        if (it != formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(book);
        if (!c.numberFormat.isEmpty()) {
            formatTexts.push_back(c.numberFormat.toUtf8());
            format_set_num_format(f, formatTexts.back().constData());
        }
        if (LxwAlign(c.horizontalAlignment) != LXW_ALIGN_NONE)
            format_set_align(f, LxwAlign(c.horizontalAlignment));
        formats[key] = f;
        return f;
    };
    auto writeCell = [&](lxw_worksheet* sheet, int row, int col, const Cell& c) -> lxw_error {
        lxw_format* f = formatFor(c);
        const auto r = static_cast<lxw_row_t>(row);
        const auto k = static_cast<lxw_col_t>(col);
        switch (c.kind) {
        case Cell::TEXT:
            if (!c.text.isEmpty())
                return worksheet_write_string(sheet, r, k, c.text.toUtf8().constData(), f);
            return worksheet_write_blank(sheet, r, k, f);
        case Cell::NUMBER: return worksheet_write_number(sheet, r, k, c.number, f);
        // The given result is stored as the formula's cached value, which a reader that does not
        // recalculate will show.
        case Cell::FORMULA: return worksheet_write_formula_num(sheet, r, k, c.text.toUtf8().constData(), f, c.number);
        default: return worksheet_write_blank(sheet, r, k, f);
        }
    };

    lxw_error status = LXW_NO_ERROR;
    std::vector<QByteArray> names;  // kept alive until the workbook is closed
    names.reserve(sheets.size());
    for (const CWorkbookSheet* s : sheets) {
        // After the first error no more sheets or cells are added, but control still reaches
        // workbook_close, which also frees the book.
        if (status != LXW_NO_ERROR)
            break;
        names.push_back(s->name.toUtf8());
        // A null name lets the library choose its default, such as Sheet1.
        lxw_worksheet* sheet = workbook_add_worksheet(book, s->name.isEmpty() ? nullptr : names.back().constData());
        if (!sheet) {
            status = LXW_ERROR_SHEETNAME_ALREADY_USED;
            break;
        }
        auto inMerge = [&](int row, int col) {
            for (const Span& m : s->merges)
                if (row >= m.firstRow && row <= m.lastRow && col >= m.firstColumn && col <= m.lastColumn)
                    return true;
            return false;
        };
        for (const auto& [pos, cell] : s->cells) {
            // Cells inside a merge are left to the loop below. With A1:C1 merged, a value stored
            // in B1 is therefore not written.
            if (status == LXW_NO_ERROR && !inMerge(pos.first, pos.second))
                status = writeCell(sheet, pos.first, pos.second, cell);
        }
        // A merged range shows its top-left cell; the others are blanks in its format.
        for (const Span& m : s->merges) {
            if (status != LXW_NO_ERROR)
                break;
            const Cell top = s->At(m.firstRow, m.firstColumn);
            status = worksheet_merge_range(sheet, static_cast<lxw_row_t>(m.firstRow),
                                           static_cast<lxw_col_t>(m.firstColumn), static_cast<lxw_row_t>(m.lastRow),
                                           static_cast<lxw_col_t>(m.lastColumn), "", formatFor(top));
            // The merge call has put an empty string in the top-left cell, so the real content
            // must be written after it. Text, number and formula all go through writeCell this
            // way.
            if (status == LXW_NO_ERROR && top.kind != Cell::EMPTY)
                status = writeCell(sheet, m.firstRow, m.firstColumn, top);
        }
    }

    // Cleared just before closing and copied right after, so that an older errno, or one set by a
    // later call, is not taken for the reason the close failed.
    errno = 0;
    const lxw_error closed = workbook_close(book);
    const int err = errno;
    // An earlier error is kept, since it came first; the result of closing counts only when
    // everything before it succeeded.
    if (status == LXW_NO_ERROR)
        status = closed;
    // The library names its own step; a full disk is said as every writer says it.
    if (status != LXW_NO_ERROR)
        return fail(err == ENOSPC || err == EDQUOT || err == EFBIG ? WriteErrorText(err)
                                                                   : QString::fromUtf8(lxw_strerror(status)));
    QFile written(scratch);
    if (!written.open(QIODevice::ReadOnly))
        return fail(written.errorString());
    const QByteArray bytes = written.readAll();
    // A whole zip archive ends with its end-of-central-directory record.
    const qsizetype eocd = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // That record takes at least 22 bytes, so a signature with fewer bytes from it to the end was
    // cut off: found at 1000 in a file of 1015 bytes, it leaves 15 and fails. Only the end of the
    // archive is tested, not its entries.
    if (eocd < 0 || bytes.size() - eocd < 22)
        return fail(QStringLiteral("the workbook was not written completely (disk full?)"));
    return true;
}
