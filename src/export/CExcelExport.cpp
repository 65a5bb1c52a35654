/*
 * Fills workbook sheets with measurements or cell data, writes them as a new .xlsx file and asks
 * the desktop to open it. The measurement export makes two sheets, and the formulas of the summary
 * refer to cells of the item sheet, so both must keep item i in row i + 4 and each quantity in the
 * same column letter. Both exports read the clock once and pass that time to the heading and the
 * file name, then end in WriteAndOpen, which reports failures to the user and returns the outcome
 * as a code.
 */
#include "export/CExcelExport.h"

#include "cells/CCellMeasure.h"
#include "cells/CKepImageProc.h"
#include "export/CWorkbookSheet.h"
#include "measure/CImageMeasure.h"
#include "measure/CResultsTable.h"
#include "measure/CSummary.h"
#include "measure/MeasureItem.h"
#include "measure/MeasureValues.h"
#include "platform/CPrompter.h"
#include "platform/JapaneseReason.h"
#include "platform/CShell.h"
#include "settings/CLog.h"
#include "settings/CSystemProperty.h"

#include <QDir>
#include <algorithm>
#include <unistd.h>
#include <QFileInfo>
#include <QUrl>

namespace {
QString Cell(const char* column, int row) { return QString::fromLatin1(column) + QString::number(row); }
}

// Takes rows 1 and 2 of a sheet. The callers put their column titles in row 3 and their data from
// row 4 on, so another heading line would shift the rows that the summary formulas name.
void CExcelExport::FillHeading(CWorkbookSheet& sheet, const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    sheet.SetValue(QStringLiteral("A1"), QStringLiteral("A1"), QStringLiteral("日付"));
    sheet.SetHorizontalAlignment(QStringLiteral("B1"), QStringLiteral("C1"), CWorkbookSheet::HALIGN_LEFT);
    sheet.Merge(QStringLiteral("B1"), QStringLiteral("C1"));
    sheet.SetValue(QStringLiteral("B1"), QStringLiteral("C1"),
                   QString::asprintf("%04d/%02d/%02d", d.year(), d.month(), d.day()));
    sheet.SetValue(QStringLiteral("A2"), QStringLiteral("A2"), QStringLiteral("時刻"));
    sheet.SetHorizontalAlignment(QStringLiteral("B2"), QStringLiteral("C2"), CWorkbookSheet::HALIGN_LEFT);
    sheet.Merge(QStringLiteral("B2"), QStringLiteral("C2"));
    sheet.SetValue(QStringLiteral("B2"), QStringLiteral("C2"),
                   QString::asprintf("%02d:%02d:%02d", t.hour(), t.minute(), t.second()));
}

// Writes one row per blob: its number counted from 1, its point and its area. Lengths take the
// factor once and areas twice: with factor 0.5, the point (10, 20) and an area of 40 become 5, 10
// and 10. ColumnTitles has to supply at least four titles.
void CExcelExport::FillCellSheet(CWorkbookSheet& sheet, const CKepImageProc& blobs, double factor,
                                 const QString& unit, const QDateTime& now)
{
    FillHeading(sheet, now);
    const QStringList titles = CCellMeasure::ColumnTitles(unit);
    const char* columns[4] = {"A", "B", "C", "D"};
    for (int c = 0; c < 4; ++c)
        sheet.SetValue(Cell(columns[c], 3), Cell(columns[c], 3), titles[c]);

    const QString format = QString::fromLatin1(NUMBER_FORMAT);
    const int n = blobs.GetNumBlobs();
    for (int i = 0; i < n; ++i) {
        const int row = i + 4;
        const cv::Point2d p = blobs.GetBlobPoint(i);
        const double values[3] = {p.x * factor, p.y * factor, blobs.GetBlobArea(i) * factor * factor};
        sheet.SetValue(Cell("A", row), Cell("A", row), static_cast<double>(i + 1));
        for (int c = 0; c < 3; ++c) {
            const QString cell = Cell(columns[c + 1], row);
            sheet.SetNumberFormat(cell, cell, format);
            sheet.SetValue(cell, cell, values[c]);
        }
    }
}

void CExcelExport::FillMeasureSheet(CWorkbookSheet& sheet, const CImageMeasure& store, double f,
                                    const QDateTime& now)
{
    FillHeading(sheet, now);
    const char* columns[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    const char* titles[8] = {"タイプ", "長さ", "幅", "高さ", "周囲長", "半径", "面積", "角度"};
    for (int c = 0; c < 8; ++c)
        sheet.SetValue(Cell(columns[c], 3), Cell(columns[c], 3), QString::fromUtf8(titles[c]));

    const QString format = QString::fromLatin1(NUMBER_FORMAT);
    // Keeps the loop inside the items array whatever count says.
    const int n = std::clamp(store.count, 0, MAX_MEASURE_ITEMS);
    for (int i = 0; i < n; ++i) {
        const MeasureItem& m = store.items[i];
        // B length, C width, D height, E perimeter, F radius, G area, H angle;
        // 0 where a value does not apply (and for a code no tool makes).
        const MeasureValues v = ItemValues(m, f);
        const int row = i + 4;
        sheet.SetValue(Cell("A", row), Cell("A", row), QString::fromUtf8(MeasureTypeName(m.type)));
        for (int c = 0; c < 7; ++c) {
            const QString cell = Cell(columns[c + 1], row);
            sheet.SetNumberFormat(cell, cell, format);
            // The zeros written for missing values do not distort the summary, because its ranges
            // leave those cells out.
            sheet.SetValue(cell, cell, v.has[c] ? v.value[c] : 0.0);
        }
    }
}

// Writes a column of statistics per quantity, using the same letters B to H as the item sheet.
// Each figure goes in as a formula over the item cells together with the result computed here, so
// the formula's ranges and the values given to CSummary must cover the same items.
void CExcelExport::FillSummarySheet(CWorkbookSheet& sheet, const CImageMeasure& store, double f, int decimals)
{
    sheet.name = QString::fromUtf8(SUMMARY_SHEET);
    const char* columns[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};
    const char* titles[7] = {"長さ", "幅", "高さ", "周囲長", "半径", "面積", "角度"};
    const QStringList lines = SummaryTitles();
    for (int line = 0; line < SUMMARY_LINES; ++line)
        sheet.SetValue(Cell("A", line + 2), Cell("A", line + 2), lines[line]);
    const int n = ClampDecimals(decimals);
    // 0 decimals give the format "0" and 2 give "0.00".
    const QString format = n == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(n, QLatin1Char('0'));
    // The sheet name goes into the formulas without quotes, so MEASURE_SHEET must stay a name that
    // needs none, and the item sheet must carry exactly this name.
    const QString data = QString::fromLatin1(MEASURE_SHEET) + QLatin1Char('!');
    for (int c = 0; c < 7; ++c) {
        const char* column = columns[c + 1];
        sheet.SetValue(Cell(column, 1), Cell(column, 1), QString::fromUtf8(titles[c]));
        const ResultColumn values = ResultColumnValues(store, f, c);
        const CSummary s = CSummary::Of(values.values);
        // The item rows (index + 4) that hold values, consecutive ones as one range.
        QStringList refs;
        // Items 0, 1, 2 and 5 in column B become two references, B4:B6 and B9, each with the sheet
        // prefix. j runs to the end of a consecutive stretch, and the next one starts behind it.
        for (size_t i = 0; i < values.items.size();) {
            size_t j = i;
            while (j + 1 < values.items.size() && values.items[j + 1] == values.items[j] + 1)
                ++j;
            const QString a = data + Cell(column, values.items[i] + 4);
            refs << (i == j ? a : a + QLatin1Char(':') + Cell(column, values.items[j] + 4));
            i = j + 1;
        }
        const QString over = refs.join(QLatin1Char(','));
        // present decides between formula and dashes. A column without values has no references,
        // and a formula with empty brackets would be invalid; the standard deviation has its own
        // condition. An empty column therefore shows dashes for the count too, not 0.
        struct Line {
            const char* function;
            double result;
            bool present;
        } figures[SUMMARY_LINES] = {{"COUNT", double(s.n), s.n > 0},       {"AVERAGE", s.mean, s.n > 0},
                                    {"STDEV", s.sd, s.HasSd()},             {"MIN", s.min, s.n > 0},
                                    {"MAX", s.max, s.n > 0}};
        for (int line = 0; line < SUMMARY_LINES; ++line) {
            const QString cell = Cell(column, line + 2);
            if (!figures[line].present) {
                sheet.SetValue(cell, cell, QStringLiteral(" -- "));
                continue;
            }
            sheet.SetFormula(cell, cell, QString::fromLatin1(figures[line].function) + '(' + over + ')',
                             figures[line].result);
            if (line > 0)
                sheet.SetNumberFormat(cell, cell, format);
        }
    }
}

QString CExcelExport::DefaultFolder()
{
    // One folder per user: the system's temporary folder is shared.
    return QDir::temp().filePath(QStringLiteral("QLXMeasure-export-%1").arg(getuid()));
}

// Makes the folder if nothing is there and then checks what is really in place, including a folder
// that existed before. error must not be null.
bool CExcelExport::PrepareFolder(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well.
    const bool create = !info.exists() && !info.isSymLink();
    if (create && !QDir().mkpath(folder)) {
        *error = QStringLiteral("フォルダを作成できません: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // A new QFileInfo, because the first one may still hold what it read before the folder was
    // made.
    const QFileInfo made(folder);
    // Someone else's folder, or a link planted in its place, is not used.
    if (!made.isDir() || made.isSymLink() || made.ownerId() != getuid()) {
        *error = QStringLiteral("フォルダを使用できません: %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // Only a folder made by this call gets its permissions set; those of an existing one stay as
    // they are.
    if (create)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

// n counts the attempts at a free name: 0 gives the plain stem, 1 adds "_2" and 2 adds "_3".
QString CExcelExport::WorkbookName(const QString& folder, const QString& kind, const QDateTime& now, int n)
{
    const QString stem = QStringLiteral("%1_%2").arg(kind, now.toString(QStringLiteral("yyyyMMdd_HHmmss")));
    return QDir(folder).filePath(n == 0 ? stem + QStringLiteral(".xlsx") : QStringLiteral("%1_%2.xlsx").arg(stem).arg(n + 1));
}

int CExcelExport::WriteAndOpen(const CWorkbookSheet& sheet, const QString& kind, const QDateTime& now,
                               const QString& folder, QString* path)
{
    return WriteAndOpen(std::vector<const CWorkbookSheet*>{&sheet}, kind, now, folder, path);
}

// An empty folderIn means the default folder. pathOut receives the file's path even when no
// program could open it, and an empty string when writing failed.
int CExcelExport::WriteAndOpen(const std::vector<const CWorkbookSheet*>& sheets, const QString& kind,
                               const QDateTime& now, const QString& folderIn, QString* pathOut)
{
    const QString folder = folderIn.isEmpty() ? DefaultFolder() : folderIn;
    QString error;
    QString path;
    // The name is taken when the finished workbook gets it, so two exports
    // in the same second never write one file.
    if (PrepareFolder(folder, &error) &&
        !CWorkbookSheet::WriteNewBook(sheets, [&](int n) { return WorkbookName(folder, kind, now, n); }, &path, &error))
        path.clear();
    if (pathOut)
        *pathOut = path;
    // An empty path is the one sign of failure, whether the folder was refused or the workbook
    // could not be written; error then holds the reason.
    if (path.isEmpty()) {
        Log(LogInstance(), LOG_INFO, "spreadsheet export failed: %s", error.toUtf8().constData());
        Prompter().MessageBox(QStringLiteral("Excelファイルを作成できませんでした。\n%1").arg(JapaneseReason(error)), PB_OK, PI_ERROR);
        return EXPORT_WRITE_FAILED;
    }
    Log(LogInstance(), LOG_INFO, "spreadsheet export written: %s", path.toUtf8().constData());
    // Holds its own copy of path, since the opener may report a failure after this function has
    // returned.
    const auto tell = [path] {
        Prompter().MessageBox(QStringLiteral("Excelファイルを開くアプリケーションが見つかりません。\n"
                                             "ファイルは次の場所に保存されています：\n%1")
                                  .arg(QDir::toNativeSeparators(path)),
                              PB_OK, PI_INFORMATION);
    };
    // The desktop's opener may start and only then find no program for it.
    const bool started = Shell().OpenUrl(QUrl::fromLocalFile(path), [path, tell](const QString& reason) {
        Log(LogInstance(), LOG_INFO, "spreadsheet export %s not opened: %s", path.toUtf8().constData(),
            reason.toUtf8().constData());
        tell();
    });
    // Covers an opener that did not start at all. A failure reported later only shows the message,
    // so EXPORT_OPENED means that opening was started, not that the workbook is on screen.
    if (!started) {
        tell();
        return EXPORT_NOT_OPENED;
    }
    return EXPORT_OPENED;
}

// Clears path first, so that a caller does not mistake an old value for a new file when there is
// nothing to export. That case returns without a message.
int CExcelExport::ExportMeasurements(const CImageMeasure& store, const CSystemProperty& property,
                                     const QString& folder, QString* path)
{
    if (path)
        path->clear();
    if (store.count < 1)
        return EXPORT_NOTHING;
    const QDateTime now = QDateTime::currentDateTime();
    CWorkbookSheet sheet, summary;
    sheet.name = QString::fromLatin1(MEASURE_SHEET);
    FillMeasureSheet(sheet, store, property.ConversionFactor(), now);
    // Has to get the same store and factor as the item sheet, or the results stored with the
    // formulas would differ from what the cells give.
    FillSummarySheet(summary, store, property.ConversionFactor(), property.DataAccuracy);
    return WriteAndOpen({&sheet, &summary}, QStringLiteral("Measure"), now, folder, path);
}

// Unlike the measurement export, this one does not stop at zero blobs: the workbook then holds the
// heading and the column titles only.
int CExcelExport::ExportCells(const CKepImageProc& blobs, const CSystemProperty& property, const QString& folder,
                              QString* path)
{
    // One reading of the clock for the texts and the file name.
    const QDateTime now = QDateTime::currentDateTime();
    CWorkbookSheet sheet;
    FillCellSheet(sheet, blobs, property.ConversionFactor(), property.ScaleUnitName(), now);
    return WriteAndOpen(sheet, QStringLiteral("Cells"), now, folder, path);
}
