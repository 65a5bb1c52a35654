// The workbook's second sheet "統計": its formulas, evaluated by LibreOffice
// over the first sheet's cells, give the figures the results pane shows.
#include "app/ui/CAppRoot.h"
#include "common/CRecordingShell.h"
#include "common/TestHome.h"
#include "export/CExcelExport.h"
#include "export/CWorkbookSheet.h"
#include "measure/CResultsTable.h"
#include "measure/MeasureValues.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Every formula is calculated on loading, whatever result the file holds.
const char* const kAlwaysRecalculate = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)";

// Tries the names in order, so soffice wins when both are installed. An empty result means neither
// was found; SetUp turns that into a skip, so CalculatedSummary starts the program without
// checking again.
QString Office()
{
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// Sheet 2 of the workbook as LibreOffice calculates it, one list of cells per
// row (values unformatted), from a profile of the test's own.
QList<QStringList> CalculatedSummary(const QString& workbook, const QString& work)
{
    const QString profile = QDir(work).filePath("profile");
    QDir().mkpath(profile + "/user");
    // The setting has to be in the profile before the process starts, because LibreOffice reads it
    // while starting up. Without it the results stored in the workbook could be shown instead of
    // calculated ones.
    QFile xcu(profile + "/user/registrymodifications.xcu");
    EXPECT_TRUE(xcu.open(QIODevice::WriteOnly));
    xcu.write(kAlwaysRecalculate);
    xcu.close();
    // A folder of its own, so that the search for *.csv below finds nothing but this conversion's
    // output.
    const QString out = QDir(work).filePath("out");
    QDir().mkpath(out);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(Office(), {"-env:UserInstallation=" + QString::fromUtf8(QUrl::fromLocalFile(profile).toEncoded()), "--headless",
                       "--norestore", "--convert-to",
                       // UTF-8, values as stored (not as shown), sheet 2 only.
                       "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,2", "--outdir",
                       out, workbook});
    // Waits up to three minutes. The result is also false when the process could not be started at
    // all.
    if (!p.waitForFinished(180000)) {
        p.kill();
        ADD_FAILURE() << "LibreOffice did not finish";
        return {};
    }
    const QStringList made = QDir(out).entryList({"*.csv"}, QDir::Files);
    // The file's name is not assumed; exactly one CSV must be there. The empty list returned
    // otherwise fails the caller's row count.
    if (made.size() != 1) {
        ADD_FAILURE() << "LibreOffice wrote " << made.join(",").toStdString() << ": "
                      << p.readAll().toStdString();
        return {};
    }
    QFile csv(QDir(out).filePath(made.first()));
    EXPECT_TRUE(csv.open(QIODevice::ReadOnly));
    QList<QStringList> rows;
    for (const QByteArray& line : csv.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QStringList cells;
        // A plain split is enough only while no cell holds a comma or a line break. Trimming the
        // line also drops a carriage return, and the quotes round text cells are removed.
        for (const QByteArray& c : line.trimmed().split(','))
            cells << QString::fromUtf8(c).remove('"');
        rows << cells;
    }
    return rows;
}

// The members are built before the test body runs, so the home folder and the shell exist before
// CAppRoot does and outlive it. A skip in SetUp keeps the body from running.
struct SummaryWorkbook : ::testing::Test {
    void SetUp() override
    {
        if (Office().isEmpty())
            GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
    }
    QString home = FreshTestHome();
    QTemporaryDir work;
    CRecordingShell shell;
};
}

TEST_F(SummaryWorkbook, FormulasCalculatedByLibreOfficeEqualThePanesFigures)
{
    CAppRoot app;
    CSystemProperty& sp = app.systemProperty;
    sp.ResultSummary = 1;
    sp.DataAccuracy = 3;
    sp.scales[0] = {0, 0.37, QStringLiteral("obj"), 10};
    sp.ScaleCnt = 1;
    CImageMeasure& m = app.document.measure;
    // The three lines have whole pixel lengths, 5, 10 and 13 (3-4-5, 6-8-10, 5-12-13).
    m.Add(ComputeLine, {0, 0}, {3, 4});
    m.Add(ComputeRect, {0, 0}, {40, 30});
    m.Add(ComputeLine, {10, 10}, {16, 18});
    m.Add(ComputeCircleAroundCenter, {50, 50}, {60, 50});
    // The second corner lies above and to the left of the first, so the differences are negative:
    // -6 and -3.
    m.Add(ComputeRect, {10, 10}, {4, 7});
    m.Add(ComputeLine, {0, 0}, {5, 12});
    m.Add(ComputeAngle, {10, 0}, {0, 0}, {0, 10});
    m.Add(ComputeEllipse, {100, 100}, {130, 100}, {100, 110});
    COutputWnd pane{app.document.measure, app.systemProperty};
    pane.Rebuild();
    COutputListCtrl* list = pane.List();
    // The summary lines follow the item rows in the list, so the number of item rows is the index
    // of the first summary line.
    const int first = list->ItemRows();
    ASSERT_EQ(list->rowCount(), first + SUMMARY_LINES);

    // Through the export the program runs, and once more with every stored
    // result wrong, so only a calculation from the first sheet can match.
    QString exported;
    ASSERT_EQ(CExcelExport::ExportMeasurements(m, sp, work.filePath("export"), &exported),
              CExcelExport::EXPORT_OPENED);
    CWorkbookSheet data, summary;
    // The formulas refer to the first sheet by name, so this rebuilt sheet must carry the name the
    // export uses.
    data.name = QString::fromLatin1(CExcelExport::MEASURE_SHEET);
    CExcelExport::FillMeasureSheet(data, m, sp.ConversionFactor(), QDateTime::currentDateTime());
    CExcelExport::FillSummarySheet(summary, m, sp.ConversionFactor(), sp.DataAccuracy);
    CWorkbookSheet wrong = summary;
    int formulas = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const CWorkbookSheet::Cell cell = summary.At(r, c);
            if (cell.kind != CWorkbookSheet::Cell::FORMULA)
                continue;
            ++formulas;
            EXPECT_TRUE(cell.text.contains("Sheet1!")) << cell.text.toStdString();
            // At counts from zero, addresses count rows from one: r = 1, c = 2 is "C2".
            const QString address = QString(QChar('A' + c)) + QString::number(r + 1);
            wrong.SetFormula(address, address, cell.text, -12345);
        }
    // Without this the loop would pass even if the summary held no formulas.
    EXPECT_GT(formulas, 20);
    const QString tampered = work.filePath("tampered.xlsx");
    ASSERT_TRUE(CWorkbookSheet::WriteBook({&data, &wrong}, tampered));

    for (const QString& book : {exported, tampered}) {
        SCOPED_TRACE(book.toStdString());
        // A new folder for each book; in a shared one the second run would find two CSV files.
        QTemporaryDir run;
        const QList<QStringList> rows = CalculatedSummary(book, run.path());
        ASSERT_EQ(rows.size(), 1 + SUMMARY_LINES);
        EXPECT_EQ(rows[0].mid(1, 7), (QStringList{"長さ", "幅", "高さ", "周囲長", "半径", "面積", "角度"}));
        for (int line = 0; line < SUMMARY_LINES; ++line) {
            const QStringList& row = rows[line + 1];
            ASSERT_EQ(row.size(), 8) << row.join(",").toStdString();
            // The label is in list column 1 and sheet column 0. Figure c is in list column 2 + c
            // and sheet column c + 1.
            EXPECT_EQ(row[0], list->item(first + line, 1)->text());
            for (int c = 0; c < 7; ++c) {
                const QString shown = list->item(first + line, 2 + c)->text();
                SCOPED_TRACE(testing::Message() << "line " << line << ", column " << c << ": pane " << shown.toStdString()
                                                << ", LibreOffice " << row[c + 1].toStdString());
                if (shown == " -- ") {
                    EXPECT_EQ(row[c + 1].trimmed(), "--");
                    continue;
                }
                // An error text in a cell, such as #DIV/0!, does not parse as a number and ends
                // the test here.
                bool number = false;
                const double calculated = row[c + 1].toDouble(&number);
                ASSERT_TRUE(number);
                // The CSV holds unrounded values, so the rounding happens here, with the program's
                // own FormatValue. The first summary line is compared as a plain number instead,
                // so 3 reads "3" without added decimals.
                EXPECT_EQ(line == 0 ? QString::number(calculated) : FormatValue(calculated, sp.DataAccuracy), shown);
            }
        }
    }
}
