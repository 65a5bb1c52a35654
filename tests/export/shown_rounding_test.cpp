// The number a person reads: every value the program writes as text must
// read as a spreadsheet shows the same value. LibreOffice (headless) turns a
// workbook of ours into CSV with each cell as shown, and every cell must
// equal the program's own text of that value at those decimals.
#include "export/CWorkbookSheet.h"
#include "measure/MeasureValues.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>

namespace {
// Halves at every decimal, what the last bit of a double hides, negatives,
// what rounds to zero, and values beyond 15 significant digits.
const double kValues[] = {
    0.45, 0.05, 2.675, 1.005, 1.25, 2.5, 0.5, 1.5, 8.345, 1.115, 0.125, 0.0005, 0.00005,
    15 * 0.1 * 0.1, 0.1 * 25, 0.1 + 0.2, 0.35, 99.995, 9.995, 4.35, 1.0000000000000002,
    -0.45, -0.05, -2.5, -1.005, -2.675, -0.04, -0.0004, -0.0,
    1234567.125, 2147483647.5, 4294967295.5, 123456789012.345, 12345678901234.566,
    100000000000000.5, 999999999999999.5, 4503599627370497.0, 9007199254740994.0, 1.8446744065119617e19,
    62.831853071795862, 314.15926535897933, 28.647889756541161, 0.0, 7.0, 1e-20,
};

QString Column(int c) { return QString(QChar('A' + c)); }
}

TEST(ShownRounding, EveryValueReadsAsTheSpreadsheetShowsIt)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (Debian's libreoffice-calc-nogui): the check is skipped";
    // LibreOffice takes its profile as a URL; a folder name without blanks
    // keeps that simple.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qlx-shown-XXXXXX"));
    ASSERT_TRUE(dir.isValid());

    // One row per value, one column per number of decimals the program offers.
    CWorkbookSheet sheet;
    const int rows = static_cast<int>(std::size(kValues));
    for (int r = 0; r < rows; ++r)
        for (int n = 0; n <= 4; ++n) {
            const QString cell = Column(n) + QString::number(r + 1);
            const QString format = n == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(n, QChar('0'));
            ASSERT_TRUE(sheet.SetNumberFormat(cell, cell, format));
            ASSERT_TRUE(sheet.SetValue(cell, cell, kValues[r]));
        }
    const QString book = dir.filePath(QStringLiteral("book.xlsx"));
    QString error;
    ASSERT_TRUE(sheet.Write(book, &error)) << error.toStdString();

    // A profile of the test's own, so parallel runs never share one.
    QProcess lo;
    lo.setProcessChannelMode(QProcess::MergedChannels);
    lo.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(dir.filePath("profile")).toString(QUrl::FullyEncoded),
                       QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                       QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true"),
                       QStringLiteral("--outdir"), dir.path(), book});
    ASSERT_TRUE(lo.waitForFinished(180000)) << "LibreOffice did not finish";
    const QString output = QString::fromUtf8(lo.readAll());
    QFile csv(dir.filePath(QStringLiteral("book.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "LibreOffice wrote no CSV: " << output.toStdString();
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), rows) << output.toStdString();
    for (int r = 0; r < rows; ++r) {
        const QList<QByteArray> shown = lines[r].trimmed().split(',');
        ASSERT_EQ(shown.size(), 5) << lines[r].toStdString();
        for (int n = 0; n <= 4; ++n)
            EXPECT_EQ(FormatValueC(kValues[r], n), shown[n].toStdString())
                << "value " << std::to_string(kValues[r]) << " (" << QString::number(kValues[r], 'g', 17).toStdString()
                << ") with " << n << " decimals";
    }
}
