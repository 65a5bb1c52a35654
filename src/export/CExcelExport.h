#pragma once
// The spreadsheet exports: the results of the last cell measurement and the
// measurement items of the current image, each as a new workbook written to
// a temporary folder and opened with the desktop's default application, so
// the operator sees it and saves it where they want.
#include <QDateTime>
#include <QString>
#include <vector>

class CImageMeasure;
class CKepImageProc;
class CSystemProperty;
class CWorkbookSheet;

class CExcelExport {
public:
    enum Result {
        EXPORT_OPENED = 1,        // written and handed to an application
        EXPORT_NOTHING = 0,       // nothing to export
        EXPORT_WRITE_FAILED = -1, // the workbook could not be written (message shown)
        EXPORT_NOT_OPENED = -2,   // written, but no application took it (message with its place)
    };

    static constexpr const char* NUMBER_FORMAT = "0.0#;0.0#;0";
    // The measurement sheet's name, as the summary's formulas name it.
    static constexpr const char* MEASURE_SHEET = "Sheet1";
    static constexpr const char* SUMMARY_SHEET = "統計";

    // Rows 1 and 2: date and time texts in merged B:C, left aligned.
    static void FillHeading(CWorkbookSheet& sheet, const QDateTime& now);
    // The cell sheet: No, X, Y, area per blob, by factor f and unit name.
    static void FillCellSheet(CWorkbookSheet& sheet, const CKepImageProc& blobs, double factor,
                              const QString& unit, const QDateTime& now);

    // The measurement sheet: type name and B to H per item, by factor f.
    static void FillMeasureSheet(CWorkbookSheet& sheet, const CImageMeasure& store, double factor,
                                 const QDateTime& now);

    // The second sheet "統計": per value column B to H of the measurement
    // sheet, n, mean, sample standard deviation, minimum and maximum as
    // formulas over the cells of the items that have the value (so they
    // follow edits there), shown with the chosen decimals; " -- " where a
    // column has no values, and for the deviation of one value.
    static void FillSummarySheet(CWorkbookSheet& sheet, const CImageMeasure& store, double factor, int decimals);

    // Where the workbooks go: a folder of the user's under the system's temporary folder.
    static QString DefaultFolder();
    // Creates the folder when missing (owner-only access); false (and *error)
    // when it cannot be made or is not a folder of this user's.
    static bool PrepareFolder(const QString& folder, QString* error);
    // The n-th choice of name in folder from the kind and the date and time
    // ("Cells_20261218_101530.xlsx", then "_2" and so on when taken).
    static QString WorkbookName(const QString& folder, const QString& kind, const QDateTime& now, int n);

    // Writes the sheet as a new workbook in folder (DefaultFolder() when
    // empty) and opens it; failures are told to the user. *path receives the
    // file written.
    static int WriteAndOpen(const CWorkbookSheet& sheet, const QString& kind, const QDateTime& now,
                            const QString& folder = QString(), QString* path = nullptr);
    static int WriteAndOpen(const std::vector<const CWorkbookSheet*>& sheets, const QString& kind,
                            const QDateTime& now, const QString& folder = QString(), QString* path = nullptr);

    // ID_MEASURE_EXPORT_EXCEL: the store's items with the active scale;
    // EXPORT_NOTHING (no file, no message) when the store is empty.
    static int ExportMeasurements(const CImageMeasure& store, const CSystemProperty& property,
                                  const QString& folder = QString(), QString* path = nullptr);

    // The dialog's 保存: the last run's blobs with the active scale.
    static int ExportCells(const CKepImageProc& blobs, const CSystemProperty& property,
                           const QString& folder = QString(), QString* path = nullptr);
};
