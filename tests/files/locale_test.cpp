// Files are written and read with a decimal point whatever the locale: the
// program's readers and writers, and the batch tool, run under de_DE (a comma
// locale) give the same bytes and values as under C.
#include "files/FileWriters.h"

#include "app/ui/CAppRoot.h"
#include "common/WorkbookReader.h"
#include "common/CScriptedPrompter.h"
#include "export/CExcelExport.h"

#include <QDateTime>
#include <opencv2/imgproc.hpp>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <clocale>
#include <string>

namespace {
// The name serves three ends: the folder the built locale is kept in, the argument of setlocale
// and the LC_ALL value of the child processes. All three must agree, because the C library looks
// up a folder of this name under LOCPATH.
constexpr const char* GERMAN = "de_DE.UTF-8";

// Builds the locale once into the build tree (beside and renamed, so test
// programs that run at the same time never see half of it).
QString LocaleFolder(std::string& why)
{
    const QString root = QStringLiteral(QLX_BINARY_DIR "/test-locales");
    const QString target = root + QLatin1Char('/') + QLatin1String(GERMAN);
    // LC_NUMERIC stands for the whole locale: the folder arrives under its final name by one
    // rename, so when this file is there the rest is too, and later runs skip the build.
    if (QFileInfo(target + QStringLiteral("/LC_NUMERIC")).exists())
        return root;
    QDir().mkpath(root);
    // The work folder lies inside root so that the rename below stays within one file system. Its
    // destructor removes whatever is left there, on the failure paths as well.
    QTemporaryDir work(root + QStringLiteral("/build-XXXXXX"));
    QProcess p;
    p.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
             work.filePath(QLatin1String(GERMAN))});
    // The exit code is not looked at; the presence of LC_NUMERIC decides whether the build worked.
    // A localedef that cannot be started also ends up here, with the reason in errorString.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
        !QFileInfo(work.filePath(QLatin1String(GERMAN) + QStringLiteral("/LC_NUMERIC"))).exists()) {
        why = "localedef could not build de_DE.UTF-8: " + p.errorString().toStdString() + " " +
              p.readAllStandardError().toStdString();
        return QString();
    }
    // Renaming onto a folder that already has files in it fails. When another test program placed
    // its build first, that is what happens, and its LC_NUMERIC then makes this a success too.
    if (::rename(QFile::encodeName(work.filePath(QLatin1String(GERMAN))).constData(),
                 QFile::encodeName(target).constData()) != 0 &&
        !QFileInfo(target + QStringLiteral("/LC_NUMERIC")).exists()) {
        why = "cannot place the built locale";
        return QString();
    }
    return root;
}

class CommaLocale : public ::testing::Test {
protected:
    QString locales;
    // Stays empty when SetUp skips before reading the locale. TearDown still runs then, and the
    // empty string tells it there is nothing to restore.
    std::string previous;
    QTemporaryDir dir;

    void SetUp() override
    {
        std::string why;
        locales = LocaleFolder(why);
        if (locales.isEmpty())
            GTEST_SKIP() << why;
        // Copied into a string at once, since later setlocale calls may overwrite the buffer that
        // the returned pointer refers to.
        previous = std::setlocale(LC_ALL, nullptr);
    }
    void TearDown() override
    {
        if (!previous.empty())
            std::setlocale(LC_ALL, previous.c_str());
    }
    // What QApplication does with LC_ALL=de_DE.UTF-8 in the environment.
    void German()
    {
        // LOCPATH is needed only while setlocale loads the data; the locale stays in force after
        // the variable is removed. The check of the decimal point makes sure that the comma really
        // applies, as otherwise the tests would pass without testing anything.
        qputenv("LOCPATH", QFile::encodeName(locales));
        ASSERT_NE(std::setlocale(LC_ALL, GERMAN), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        qunsetenv("LOCPATH");
    }
    void C() { std::setlocale(LC_ALL, "C"); }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // LC_ALL overrides LANG and the other LC_ variables, so the caller's own settings do not
    // matter. LOCPATH is given in both cases, which leaves LC_ALL as the one difference between
    // the two runs.
    QProcessEnvironment Environment(bool german) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), german ? QLatin1String(GERMAN) : QStringLiteral("C"));
        env.insert(QStringLiteral("LOCPATH"), locales);
        return env;
    }
    struct Run {
        int exitCode;
        QByteArray out, err;
    };
    Run Batch(const QStringList& args, bool german) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment(german));
        p.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        // A crash becomes -1000, so it cannot be taken for exit code 0.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1000, p.readAllStandardOutput(),
                p.readAllStandardError()};
    }
};

// The date and time lines differ between two runs a second apart.
QByteArray WithoutClock(QByteArray bytes)
{
    // Latin-1 maps each byte to one character and back, so binary files pass through unchanged
    // apart from the matches. For example, 12:34:56 becomes a single #.
    static const QRegularExpression clock(QStringLiteral("\\d{4}/\\d\\d/\\d\\d|\\d\\d:\\d\\d:\\d\\d"));
    return QString::fromLatin1(bytes).replace(clock, QStringLiteral("#")).toLatin1();
}
}

TEST_F(CommaLocale, SettingsKeepTheirFactors)
{
    {
        QFile f(Path(QStringLiteral("QLXMeasure.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written with points before the locale changes. A reader bound to the comma locale would
        // stop at the point and take 0.500000 as 0.
        f.write("[SYSTEM]\nScaleCnt=2\nScaleName0=a\nScaleMag0=0.500000\nScaleName1=b\nScaleMag1=0.0001234567\n");
    }
    German();
    CSystemProperty p;
    p.folder = dir.path() + QLatin1Char('/');
    p.Load(QStringLiteral("QLXMeasure.ini"));
    EXPECT_DOUBLE_EQ(p.scales[0].factor, 0.5);
    EXPECT_DOUBLE_EQ(p.scales[1].factor, 0.0001234567);
    p.Save(QStringLiteral("QLXMeasure.ini"));
    const QByteArray saved = Bytes(Path(QStringLiteral("QLXMeasure.ini")));
    EXPECT_TRUE(saved.contains("ScaleMag0=0.500000\n")) << saved.toStdString();
    // Saving keeps six decimals, so 0.0001234567 comes back as 0.000123, while the value read
    // above had all its digits.
    EXPECT_TRUE(saved.contains("ScaleMag1=0.000123\n")) << saved.toStdString();
}

// The application's own start and exit: the calibration survives.
TEST_F(CommaLocale, TheApplicationKeepsTheCalibrationAcrossARun)
{
    const QByteArray oldHome = qgetenv("QLX_HOME");
    qputenv("QLX_HOME", QFile::encodeName(dir.path()));
    const QString ini = Path(QStringLiteral("QLXMeasure.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SYSTEM]\nGrabMode=0\nScaleCnt=1\nScaleUnit0=0\nScaleMag0=0.500000\nScaleName0=x10\n");
    }
    // Set before the application object exists, so that both the load and the save on exit run
    // under the comma.
    German();
    CScopedPrompter prompter;
    {
        CAppRoot app;
        app.systemProperty.Load(QStringLiteral("QLXMeasure.ini"));
        EXPECT_DOUBLE_EQ(app.systemProperty.ConversionFactor(), 0.5);
        app.ExitInstance();
    }
    EXPECT_TRUE(Bytes(ini).contains("ScaleMag0=0.500000")) << Bytes(ini).toStdString();
    EXPECT_TRUE(prompter.prompter.messages.isEmpty());
    qputenv("QLX_HOME", oldHome);
}

// Every writer of the table gives the same file under both locales, and
// what is written reads back as it was.
TEST_F(CommaLocale, WritersGiveTheSameBytes)
{
    for (const Writer& w : WRITERS) {
        if (QLatin1String(w.file).endsWith(QLatin1String(".xlsx")))
            continue;  // zip time stamps differ; read back below
        QString error;
        // The round before left the German locale set, so each round has to go back to C first.
        C();
        const QString inC = Path(QStringLiteral("c-") + QLatin1String(w.file));
        ASSERT_TRUE(w.write(inC, 1, error)) << w.name << ": " << error.toStdString();
        German();
        const QString inGerman = Path(QStringLiteral("de-") + QLatin1String(w.file));
        ASSERT_TRUE(w.write(inGerman, 1, error)) << w.name << ": " << error.toStdString();
        EXPECT_EQ(WithoutClock(Bytes(inGerman)), WithoutClock(Bytes(inC))) << w.name;
    }

    // The loop leaves the German locale in force, so this file is both written and read under the
    // comma.
    auto store = Lines(3);
    // The points are 7 and 3 apart, a distance of about 7.615773, so a lost fraction would show in
    // the comparison.
    store->Add(ComputeCircleAroundCenter, {10, 10}, {17, 13});
    const QString qlx = Path(QStringLiteral("read.qlx"));
    ASSERT_EQ(store->WriteMeasureFile(qlx), 0);
    CImageMeasure back;
    ASSERT_EQ(back.ReadMeasureFile(qlx), CImageMeasure::READ_OK);
    ASSERT_EQ(back.count, store->count);
    for (int i = 0; i < store->count; ++i) {
        // Rounding to six decimals is off by at most 0.0000005, which is within the tolerance.
        EXPECT_NEAR(back.items[i].length, store->items[i].length, 1e-6) << i;  // six decimals
        EXPECT_NEAR(back.items[i].area, store->items[i].area, 1e-6) << i;
    }
}

TEST_F(CommaLocale, WorkbookNumbersReadBack)
{
    auto store = Lines(2);
    CWorkbookSheet sheet;
    CExcelExport::FillMeasureSheet(sheet, *store, 0.5, QDateTime::currentDateTime());
    // A known value with a fraction and more than three whole digits, so that a decimal comma or a
    // grouping mark would both show.
    sheet.SetValue(QStringLiteral("J1"), QStringLiteral("J1"), 1234.5678);
    German();
    const QString path = Path(QStringLiteral("m.xlsx"));
    QString error;
    ASSERT_TRUE(sheet.Write(path, &error)) << error.toStdString();
    // Reading is done under C, so a difference found below comes from the writing.
    C();
    const QJsonObject book = ReadWorkbook(path);
    const QJsonObject cells = book.value(QStringLiteral("cells")).toObject();
    const QJsonObject j1 = cells.value(QStringLiteral("J1")).toObject();
    EXPECT_EQ(j1.value(QStringLiteral("type")).toString(), QStringLiteral("number"));
    EXPECT_DOUBLE_EQ(j1.value(QStringLiteral("value")).toDouble(), 1234.5678);
    int numbers = 0;
    // Every number cell written comes back as that number.
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        int row = 0, column = 0;
        ASSERT_TRUE(CWorkbookSheet::ParseAddress(it.key(), row, column)) << it.key().toStdString();
        const CWorkbookSheet::Cell written = sheet.At(row, column);
        if (written.kind != CWorkbookSheet::Cell::NUMBER)
            continue;
        ++numbers;
        EXPECT_EQ(it.value().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("number"))
            << it.key().toStdString();
        EXPECT_DOUBLE_EQ(it.value().toObject().value(QStringLiteral("value")).toDouble(), written.number)
            << it.key().toStdString();
    }
    // J1 counts as one, so at least two numbers from the filled sheet must have been compared as
    // well; a loop that met no number cells would otherwise pass.
    EXPECT_GT(numbers, 2);
}

// The batch tool sets its locale from the environment like any Qt program:
// its arguments and its output are the same under both.
TEST_F(CommaLocale, BatchToolArgumentsAndOutput)
{
    const QString qlx = Path(QStringLiteral("in.qlx"));
    auto store = Lines(5);
    store->Add(ComputeCircleAroundCenter, {40, 40}, {49, 47});
    ASSERT_EQ(store->WriteMeasureFile(qlx), 0);
    const Run c = Batch({QStringLiteral("csv"), QStringLiteral("--factor"), QStringLiteral("0.5"), qlx,
                         Path(QStringLiteral("c.csv"))},
                        false);
    // Same arguments as the run before except for the output file. A parser bound to the locale
    // would read 0.5 as 0 here and the two CSV files would differ.
    const Run de = Batch({QStringLiteral("csv"), QStringLiteral("--factor"), QStringLiteral("0.5"), qlx,
                          Path(QStringLiteral("de.csv"))},
                         true);
    ASSERT_EQ(c.exitCode, 0) << c.err.toStdString();
    ASSERT_EQ(de.exitCode, 0) << de.err.toStdString();
    EXPECT_EQ(WithoutClock(Bytes(Path(QStringLiteral("de.csv")))), WithoutClock(Bytes(Path(QStringLiteral("c.csv")))));
    // A comma is no decimal separator on the command line, in any locale.
    const Run comma = Batch({QStringLiteral("csv"), QStringLiteral("--factor"), QStringLiteral("0,5"), qlx,
                             Path(QStringLiteral("comma.csv"))},
                            true);
    EXPECT_NE(comma.exitCode, 0);

    // Two white shapes on black, a disc of radius 11 and a rectangle of 23 by 17, kept apart from
    // each other. Level 128 lies between the two grey values, and the upper area limit of 100000
    // exceeds the 10800 pixels of the whole image.
    CImageMem cells;
    cells.Create(120, 90, 8, 1);
    cells.image->setTo(cv::Scalar::all(0));
    cv::circle(*cells.image, {30, 30}, 11, cv::Scalar::all(255), -1);
    cv::rectangle(*cells.image, cv::Rect(70, 40, 23, 17), cv::Scalar::all(255), -1);
    const QString image = Path(QStringLiteral("cells.bmp"));
    ASSERT_TRUE(cells.SaveChecked(image));
    const QStringList args{QStringLiteral("cells"), QStringLiteral("--level"), QStringLiteral("128"),
                           QStringLiteral("--area"),  QStringLiteral("0"),     QStringLiteral("100000"), image};
    const Run cellsC = Batch(args, false);
    const Run cellsDe = Batch(args, true);
    ASSERT_EQ(cellsC.exitCode, 0) << cellsC.err.toStdString();
    EXPECT_EQ(cellsDe.exitCode, 0) << cellsDe.err.toStdString();
    EXPECT_EQ(cellsDe.out, cellsC.out);
    // Equal output proves something about the separator only if a number with a decimal point was
    // printed at all.
    EXPECT_TRUE(cellsC.out.contains('.')) << cellsC.out.toStdString();
}
