/*
 * Checks the Excel exports by writing real workbooks and reading them back with an independent
 * reader, so an error in the writer cannot hide behind its own reading code. The cell tests take
 * blobs and the measurement tests a CImageMeasure store; both go through CExcelExport, which fills
 * a CWorkbookSheet, writes it under a dated name and asks the shell to open it. The recording
 * shell and scripted prompter of the fixture show what was opened and reported. The WorkbookSheet
 * tests use the sheet directly for addresses, merges, values and failed writes.
 */
#include "cells/CKepImageProc.h"
#include "cells/CellFixtures.h"
#include "common/WorkbookReader.h"
#include "common/CRecordingShell.h"
#include "common/CScriptedPrompter.h"
#include "export/CExcelExport.h"
#include "export/CWorkbookSheet.h"
#include "measure/CImageMeasure.h"
#include "settings/CSystemProperty.h"

#include <QDir>
#include <array>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// The sections are for positive, negative and zero values: 25.125 shows as 25.13, 25 as 25.0 and
// zero as 0. The negative section has no minus, so -12.5 shows as 12.5 while the stored value
// keeps its sign.
const QString kFormat = QStringLiteral("0.0#;0.0#;0");

QJsonObject CellOf(const QJsonObject& book, const QString& address)
{
    // An address that is not in the book gives an empty object and not an error; its type then
    // reads as an empty string and the helpers below fail on it.
    return book.value(QStringLiteral("cells")).toObject().value(address).toObject();
}

void ExpectText(const QJsonObject& book, const QString& address, const QString& text)
{
    const QJsonObject c = CellOf(book, address);
    EXPECT_EQ(c.value("type").toString(), "text") << address.toStdString();
    EXPECT_EQ(c.value("value").toString(), text) << address.toStdString();
}

void ExpectNumber(const QJsonObject& book, const QString& address, double value, const QString& format)
{
    const QJsonObject c = CellOf(book, address);
    EXPECT_EQ(c.value("type").toString(), "number") << address.toStdString();
    // The tolerance is relative above 1 and absolute below: 123456789.123 may be off by about
    // 0.0001, while an expected 0 allows only 1e-12.
    EXPECT_NEAR(c.value("value").toDouble(), value, 1e-12 * std::max(1.0, std::abs(value))) << address.toStdString();
    EXPECT_EQ(c.value("format").toString(), format) << address.toStdString();
}

// Rows 1 and 2 as every sheet has them.
void ExpectHeading(const QJsonObject& book, const QString& date, const QString& time)
{
    ExpectText(book, "A1", "日付");
    ExpectText(book, "B1", date);
    ExpectText(book, "A2", "時刻");
    ExpectText(book, "B2", time);
    // A merged range shows, and is aligned by, its top-left cell.
    for (const char* a : {"B1", "B2"})
        EXPECT_EQ(CellOf(book, a).value("align").toString(), "left") << a;
    const QJsonArray merges = book.value("merges").toArray();
    // The size is asserted because the next lines index the array. A failure ends this helper
    // only; the calling test goes on.
    ASSERT_EQ(merges.size(), 2);
    EXPECT_EQ(merges[0].toString(), "B1:C1");
    EXPECT_EQ(merges[1].toString(), "B2:C2");
}

CKepImageProc FourBlobs()
{
    // The tests rely on the order of the four blobs: blob i is expected in sheet row i + 4.
    CKepImageProc proc;
    proc.BlobExecute(SevenBlobs(), 0, 0, 0);  // B1, B2, B4, B5
    return proc;
}

// Each test gets its own folder, shell and prompter, so counts of files, openings and messages
// start at zero. The fixed moment has one-digit parts, which shows that heading and file name pad
// them with zeros.
class CellSheetExport : public ::testing::Test {
protected:
    QTemporaryDir folder;
    CRecordingShell shell;
    CScopedPrompter prompter;
    const QDateTime when{QDate(2026, 3, 5), QTime(9, 7, 3)};
};

TEST_F(CellSheetExport, WritesEveryCellMergeAlignmentAndFormat)
{
    const CKepImageProc proc = FourBlobs();
    ASSERT_EQ(proc.GetNumBlobs(), 4);
    CWorkbookSheet sheet;
    // Not 1, so that a missing factor, or one applied once too often, shows up: positions take f =
    // 0.5, areas f * f = 0.25.
    const double f = 0.5;
    CExcelExport::FillCellSheet(sheet, proc, f, QString::fromUtf8("\xCE\xBCm"), when);
    QString path;
    ASSERT_EQ(CExcelExport::WriteAndOpen(sheet, "Cells", when, folder.path(), &path), CExcelExport::EXPORT_OPENED);
    EXPECT_EQ(QFileInfo(path).fileName(), "Cells_20260305_090703.xlsx");
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened[0], QUrl::fromLocalFile(path));
    EXPECT_TRUE(prompter->messages.isEmpty());

    const QJsonObject book = ReadWorkbook(path);
    ExpectHeading(book, "2026/03/05", "09:07:03");
    ExpectText(book, "A3", "No");
    ExpectText(book, "B3", "X [μm]");
    ExpectText(book, "C3", "Y [μm]");
    ExpectText(book, "D3", "面積 [μm2]");
    for (int i = 0; i < 4; ++i) {
        // Rows 1 to 3 hold date, time and titles, so blob 0 goes to row 4 and the last of the four
        // to row 7.
        const QString r = QString::number(i + 4);
        const cv::Point2d p = proc.GetBlobPoint(i);
        ExpectNumber(book, "A" + r, i + 1, "General");
        ExpectNumber(book, "B" + r, p.x * f, kFormat);
        ExpectNumber(book, "C" + r, p.y * f, kFormat);
        ExpectNumber(book, "D" + r, proc.GetBlobArea(i) * f * f, kFormat);
    }
    EXPECT_EQ(book.value("max_row").toInt(), 7);
    // Four cells for date and time, four titles and four rows of four values: 24 in all.
    EXPECT_EQ(book.value("cells").toObject().size(), 4 + 4 + 4 * 4) << "no values beyond the sheet's content";
}

TEST_F(CellSheetExport, WithoutScalesTitlesReadPixAndZeroBlobsGiveTheHeadingsOnly)
{
    CKepImageProc none;
    CSystemProperty property;  // no scales
    QString path;
    // ExportCells takes the time itself, so the expected heading has to be derived from the file
    // name further down.
    ASSERT_EQ(CExcelExport::ExportCells(none, property, folder.path(), &path), CExcelExport::EXPORT_OPENED);
    const QJsonObject book = ReadWorkbook(path);
    ExpectText(book, "B3", "X [pix]");
    ExpectText(book, "C3", "Y [pix]");
    ExpectText(book, "D3", "面積 [pix2]");
    EXPECT_EQ(book.value("max_row").toInt(), 3);

    // One reading of the clock: the texts agree with the file's name.
    const QRegularExpression name("^Cells_(\\d{4})(\\d\\d)(\\d\\d)_(\\d\\d)(\\d\\d)(\\d\\d)(_\\d+)?\\.xlsx$");
    // The optional last group allows for the number added when the name is already taken. Two
    // readings of the clock could fall on either side of a second and make name and heading
    // disagree.
    const auto m = name.match(QFileInfo(path).fileName());
    ASSERT_TRUE(m.hasMatch()) << path.toStdString();
    ExpectHeading(book, m.captured(1) + "/" + m.captured(2) + "/" + m.captured(3),
                  m.captured(4) + ":" + m.captured(5) + ":" + m.captured(6));
}

TEST_F(CellSheetExport, ScaleFactorConvertsPositionsOnceAndAreasTwice)
{
    const CKepImageProc proc = FourBlobs();
    CSystemProperty property;
    property.ScaleCnt = 1;
    // The factor 0.25 is the second field; the unit cm in the titles follows from this entry as
    // well.
    property.scales[0] = {2, 0.25, "x4", 10};
    QString path;
    ASSERT_EQ(CExcelExport::ExportCells(proc, property, folder.path(), &path), CExcelExport::EXPORT_OPENED);
    const QJsonObject book = ReadWorkbook(path);
    ExpectText(book, "B3", "X [cm]");
    ExpectText(book, "D3", "面積 [cm2]");
    // B2: centroid (7.2, 2.0), 5 pixels.
    ExpectNumber(book, "B5", 7.2 * 0.25, kFormat);
    // The second blob stands in row 5: x is 7.2 * 0.25 = 1.8 and y is 2.0 * 0.25 = 0.5.
    ExpectNumber(book, "C5", 0.5, kFormat);
    // An area takes the factor squared, 0.25 * 0.25 = 0.0625, so 5 pixels give 0.3125.
    ExpectNumber(book, "D5", 5 * 0.0625, kFormat);
}

TEST_F(CellSheetExport, ExportsInTheSameSecondGetTheirOwnFiles)
{
    CKepImageProc none;
    CWorkbookSheet sheet;
    CExcelExport::FillCellSheet(sheet, none, 1.0, "pix", when);
    QString first, second;
    // Both calls get the same moment and so the same first choice of name; the second has to move
    // on to the suffix _2 and leave the first file in place.
    ASSERT_EQ(CExcelExport::WriteAndOpen(sheet, "Cells", when, folder.path(), &first), CExcelExport::EXPORT_OPENED);
    ASSERT_EQ(CExcelExport::WriteAndOpen(sheet, "Cells", when, folder.path(), &second), CExcelExport::EXPORT_OPENED);
    EXPECT_NE(first, second);
    EXPECT_EQ(QFileInfo(second).fileName(), "Cells_20260305_090703_2.xlsx");
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary files left";
}

// Exports at the same moment from several threads: each workbook gets a
// name of its own; none is written over another.
TEST_F(CellSheetExport, SimultaneousExportsNeverShareAName)
{
    CKepImageProc blobs = FourBlobs();
    // One sheet is shared by all the writers, so WriteNew() must not change it.
    CWorkbookSheet sheet;
    CExcelExport::FillCellSheet(sheet, blobs, 1.0, "pix", when);
    constexpr int N = 8;
    std::array<QString, N> paths;
    // Each thread writes only its own element of paths and ok. That needs no lock because the
    // elements are separate objects; a std::vector<bool>, which packs its bits, would not do here.
    std::array<bool, N> ok{};
    std::vector<std::thread> writers;
    for (int i = 0; i < N; ++i)
        writers.emplace_back([&, i] {
            // The callback turns the number n into a candidate name. All threads start from the
            // same moment, so they compete for the same names, and choosing one and claiming it
            // must not come apart.
            ok[i] = sheet.WriteNew([&](int n) { return CExcelExport::WorkbookName(folder.path(), "Cells", when, n); },
                                   &paths[i]);
        });
    // The results may be read only after every thread has ended.
    for (std::thread& t : writers)
        t.join();
    QStringList names;
    for (int i = 0; i < N; ++i) {
        EXPECT_TRUE(ok[i]) << i;
        names << QFileInfo(paths[i]).fileName();
    }
    // Any name given out twice would make the list shorter than N.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), N);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), N) << "no scratch files left";
}

// The system's temporary folder full, the export's folder with room: the
// workbook and the library's own temporary files go beside the target, so
// the export succeeds.
TEST_F(CellSheetExport, AFullTemporaryFolderDoesNotRefuseAnExportElsewhere)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to put a full disk over /tmp in a mount namespace of a child";
    // Outside /tmp, which the child covers.
    if (QStringLiteral(QLX_BINARY_DIR).startsWith(QStringLiteral("/tmp/")))
        GTEST_SKIP() << "the build folder lies under /tmp, which the test covers with a full disk";
    // Made under the build folder, because the child must still reach it once its /tmp is covered.
    QTemporaryDir outside(QStringLiteral(QLX_BINARY_DIR "/export-XXXXXX"));
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.path();
    // The mount is made in a child, so the test program keeps its own /tmp. The child leaves only
    // through _exit, which runs no destructors: otherwise it would remove temporary folders that
    // still belong to the parent, or go on to run the remaining tests.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The new namespace starts with the parent's mounts. Making them private first keeps the
        // small tmpfs from spreading back to the rest of the system.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", 0, "size=64k") != 0)
            ::_exit(100);
        QFile filler(QStringLiteral("/tmp/filler"));
        // Unbuffered, so that a write that finds the disk full fails at once and not at a later
        // flush.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            ::_exit(101);
        // Whole blocks fill most of the 64k; the single bytes after them take whatever a last
        // partial block left.
        while (filler.write(QByteArray(4096, 'x')) > 0) {
        }
        while (filler.write("x", 1) == 1) {
        }
        filler.close();
        qputenv("TMPDIR", "/tmp");
        CKepImageProc blobs = FourBlobs();
        CSystemProperty property;
        QString path;
        // The exit code carries the result to the parent: 0 for a written, non-empty workbook, 1
        // for a failed export, 100 or more when the full disk could not be set up, which skips the
        // test.
        const int rc = CExcelExport::ExportCells(blobs, property, target, &path);
        ::_exit(rc == CExcelExport::EXPORT_OPENED && QFileInfo(path).size() > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code to judge, so this comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) >= 100)
        GTEST_SKIP() << "no mount namespace here (" << WEXITSTATUS(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the export failed on the full /tmp";
    const QStringList written = QDir(target).entryList(QDir::Files | QDir::Hidden);
    // Exactly one file: the workbook is there and no temporary file stayed beside it.
    ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
    EXPECT_TRUE(written[0].startsWith("Cells_"));
}

TEST_F(CellSheetExport, NoApplicationToOpenItTellsWhereTheFileIs)
{
    // The shell now refuses to open anything. The workbook is kept all the same, and the one
    // message has to name its path.
    shell.accept = false;
    CKepImageProc none;
    CSystemProperty property;
    QString path;
    EXPECT_EQ(CExcelExport::ExportCells(none, property, folder.path(), &path), CExcelExport::EXPORT_NOT_OPENED);
    EXPECT_TRUE(QFile::exists(path));
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_TRUE(prompter->messages[0].text.contains(QDir::toNativeSeparators(path)));
}

TEST_F(CellSheetExport, AFolderThatCannotBeMadeIsReportedAndNothingIsOpened)
{
    // A file where the folder should be.
    const QString blocked = folder.filePath("blocked");
    // A plain file in the path makes creating the folder fail even for root, whom missing write
    // permission would not stop.
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    CKepImageProc none;
    CSystemProperty property;
    // Filled beforehand to show that a failed export clears the path and does not leave the caller
    // an old one.
    QString path = "unchanged";
    EXPECT_EQ(CExcelExport::ExportCells(none, property, blocked + "/sub", &path), CExcelExport::EXPORT_WRITE_FAILED);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].icon, PI_ERROR);
    EXPECT_TRUE(prompter->messages[0].text.startsWith("Excelファイルを作成できませんでした。"));
}

TEST_F(CellSheetExport, ALinkInPlaceOfTheFolderIsNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString link = folder.filePath("link");
    // The link leads to an existing, writable folder, so the export would succeed if it followed
    // it; the refusal is for the link itself.
    ASSERT_TRUE(QFile::link(elsewhere.path(), link));
    CKepImageProc none;
    CSystemProperty property;
    EXPECT_EQ(CExcelExport::ExportCells(none, property, link), CExcelExport::EXPORT_WRITE_FAILED);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(prompter->messages.size(), 1);

    // A folder made for the export is the user's alone.
    const QString made = folder.filePath("new/sub");
    // Neither new nor new/sub exists yet, so the export has to make both levels.
    EXPECT_EQ(CExcelExport::ExportCells(none, property, made), CExcelExport::EXPORT_OPENED);
    const QFile::Permissions p = QFile::permissions(made);
    EXPECT_TRUE(p.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The mask holds all group and other bits, so a single one of them fails the check.
    EXPECT_FALSE(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther));

    const QString mine = CExcelExport::DefaultFolder();
    EXPECT_TRUE(mine.startsWith(QDir::tempPath()));
    // The user id at the end gives each user a separate folder within a shared temporary folder.
    EXPECT_TRUE(mine.endsWith(QString::number(getuid())));
}

// Row and column count from zero, so A1 is 0, 0. They mean nothing when valid is false.
struct AddressCase {
    const char* text;
    bool valid;
    int row, column;
};

TEST(WorkbookSheet, AddressesAreColumnLettersAndARowNumber)
{
    // Letters count in base 26 with A as 1: AA is 26 + 1 = 27, index 26, and XFD is 24 * 676 + 6 *
    // 26 + 4 = 16384, index 16383. XFD1048576 is the last cell of a sheet, so XFE1 and A1048577
    // are each one step outside. Lower case is accepted; a leading zero, row 0 and the full-width
    // letter are not.
    const AddressCase cases[] = {
        {"A1", true, 0, 0},          {"C1", true, 0, 2},      {"H6", true, 5, 7},
        {"AA10", true, 9, 26},       {"b2", true, 1, 1},      {"XFD1048576", true, 1048575, 16383},
        {"XFE1", false, 0, 0},       {"A1048577", false, 0, 0}, {"A0", false, 0, 0},
        {"A01", false, 0, 0},        {"1A", false, 0, 0},     {"A", false, 0, 0},
        {"", false, 0, 0},           {"A1B", false, 0, 0},    {"Ａ1", false, 0, 0},
    };
    for (const AddressCase& c : cases) {
        int row = -1, column = -1;
        EXPECT_EQ(CWorkbookSheet::ParseAddress(QString::fromUtf8(c.text), row, column), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(row, c.row) << c.text;
            EXPECT_EQ(column, c.column) << c.text;
        }
    }
}

TEST(WorkbookSheet, BadAddressesAndOverlappingMergesChangeNothing)
{
    CWorkbookSheet sheet;
    // Only the first corner is bad. A1, the valid one, must stay empty too, so both addresses are
    // checked before anything is stored.
    EXPECT_FALSE(sheet.SetValue("A0", "A1", "x"));
    EXPECT_EQ(sheet.At(0, 0).kind, CWorkbookSheet::Cell::EMPTY);
    EXPECT_TRUE(sheet.Merge("B1", "C1"));
    // The ranges share C1; the refused merge must leave the first one as it was.
    EXPECT_FALSE(sheet.Merge("C1", "D1"));
    EXPECT_EQ(sheet.Merges().size(), 1u);
}

TEST(WorkbookSheet, NumbersKeepSignAndPrecisionAndAFailedWriteLeavesNoFile)
{
    QTemporaryDir folder;
    CWorkbookSheet sheet;
    // 25.125 and 1/3 have more decimals than the format shows, so a writer that rounded to the
    // displayed text would fail.
    const double values[] = {25.0, 25.125, -12.5, 0.0, 1.0 / 3.0, 123456789.123};
    for (int i = 0; i < 6; ++i) {
        const QString a = "B" + QString::number(i + 1);
        // The format is set before the value, so setting a value must not reset it.
        sheet.SetNumberFormat(a, a, kFormat);
        sheet.SetValue(a, a, values[i]);
    }
    sheet.SetValue("A1", "A1", "テキスト");
    const QString path = folder.filePath("日本語の名前.xlsx");
    QString error;
    ASSERT_TRUE(sheet.Write(path, &error)) << error.toStdString();
    const QJsonObject book = ReadWorkbook(path);
    for (int i = 0; i < 6; ++i)
        ExpectNumber(book, "B" + QString::number(i + 1), values[i], kFormat);
    ExpectText(book, "A1", "テキスト");

    // Write() does not create a missing folder; it fails, fills in the error text and leaves
    // nothing behind.
    EXPECT_FALSE(sheet.Write(folder.filePath("missing/x.xlsx"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath("missing/x.xlsx")));
}
}

namespace {
// Adds nothing to the fixture; it only gives the measurement tests a suite name of their own.
class MeasureSheetExport : public CellSheetExport {};

QJsonObject ExportStore(const CImageMeasure& store, const CSystemProperty& property, const QString& folder,
                        CRecordingShell& shell)
{
    QString path;
    EXPECT_EQ(CExcelExport::ExportMeasurements(store, property, folder, &path), CExcelExport::EXPORT_OPENED);
    // value() gives an empty URL when nothing was opened, so the check fails cleanly where an
    // index of -1 would be out of range.
    EXPECT_EQ(shell.opened.value(shell.opened.size() - 1), QUrl::fromLocalFile(path));
    return ReadWorkbook(path);
}

// Values B to H of one row, with the number format on each.
void ExpectRow(const QJsonObject& book, int row, const char* type, const std::array<double, 7>& values)
{
    const QString r = QString::number(row);
    ExpectText(book, "A" + r, QString::fromUtf8(type));
    const char* columns = "BCDEFGH";
    // All seven columns are compared, so a value written in a column that does not belong to the
    // type fails, as zero is expected there.
    for (int c = 0; c < 7; ++c)
        ExpectNumber(book, QString(QChar(columns[c])) + r, values[static_cast<size_t>(c)], kFormat);
}

TEST_F(MeasureSheetExport, LineCircleAndAngleFillRowsFourToSixWithZerosElsewhere)
{
    CImageMeasure store;
    // Sides of 30 and 40 give 50, which the factor 0.5 turns into the 25 expected in row 4.
    ASSERT_EQ(store.Add(ComputeLine, {10, 10}, {40, 50}), 1);           // 50 pixels
    // The second point is 3 and 4 away from the centre, so the radius is 5 and the sheet shows
    // 2.5.
    ASSERT_EQ(store.Add(ComputeCircleAroundCenter, {100, 100}, {103, 104}), 1); // radius 5
    ASSERT_EQ(store.Add(ComputeAngle, {10, 0}, {0, 0}, {0, 10}), 1);       // 90 degrees
    CSystemProperty property;
    property.ScaleCnt = 1;
    property.scales[0] = {0, 0.5, "x20", 10};
    const QJsonObject book = ExportStore(store, property, folder.path(), shell);

    ExpectText(book, "A1", "日付");
    EXPECT_EQ(book.value("merges").toArray().size(), 2);
    const char* titles[] = {"タイプ", "長さ", "幅", "高さ", "周囲長", "半径", "面積", "角度"};
    for (int c = 0; c < 8; ++c)
        ExpectText(book, QString(QChar('A' + c)) + "3", QString::fromUtf8(titles[c]));

    // The circle's expected values come from the store, so this checks their scaling and place in
    // the sheet, not the geometry: circumference times 0.5, area times 0.5 squared.
    const MeasureItem& circle = store.items[1];
    ExpectRow(book, 4, "直線", {25.0, 0, 0, 0, 0, 0, 0});
    ExpectRow(book, 5, "円", {0, 0, 0, circle.circumference * 0.5, 2.5, circle.area * 0.25, 0});
    ExpectRow(book, 6, "角度", {0, 0, 0, 0, 0, 0, store.items[2].value});
    EXPECT_NEAR(store.items[2].value, 90.0, 1e-5) << "angles are never scaled";
    EXPECT_EQ(book.value("max_row").toInt(), 6);
}

TEST_F(MeasureSheetExport, EveryOtherTypeWritesItsColumns)
{
    CImageMeasure store;
    // The width is 20 - 50 = -30 and is expected with its sign; the height is 60 - 40 = 20.
    ASSERT_EQ(store.Add(ComputeRect, {50, 40}, {20, 60}), 1);  // drawn right to left
    ASSERT_EQ(store.Add(ComputeEllipse, {0, 0}, {20, 20}, {0, 10}), 1);
    const MeasurePoint poly[] = {{0, 0}, {10, 0}, {10, 10}};
    ASSERT_EQ(store.Add(ComputePolygon, poly, 3), 1);
    ASSERT_EQ(store.Add(ComputeInterval, {0, 0}, {0, 10}, {20, 0}), 1);
    ASSERT_EQ(store.Add(ComputePerpendicular, {0, 0}, {10, 0}, {5, 7}), 1);
    // Add() is bypassed here: the slot at count is filled first and count raised afterwards. The
    // ellipse's circumference and area are copied along, so row 9 is compared with the fields of
    // item 5 and only the radius is set to a known 2.
    store.items[store.count] = store.items[1];  // a circle of the code no tool makes
    store.items[store.count].type = MT_CIRCLE_ALT;
    store.items[store.count].radius = 2;
    store.count++;
    store.items[store.count] = store.items[0];
    store.items[store.count].type = 7;  // unknown: no name, zeros
    store.count++;
    CSystemProperty property;  // no scale: f = 1
    const QJsonObject book = ExportStore(store, property, folder.path(), shell);

    const MeasureItem* it = store.items;
    ExpectRow(book, 4, "四角形", {0, -30, 20, it[0].perimeter, 0, it[0].area, 0});
    // The stored angle is in radians and the sheet shows degrees. The digits of the factor matter:
    // it differs from 180/pi by about 1e-6, so an exact 180/pi would move 45 degrees by nearly
    // 8e-7, far beyond what ExpectNumber allows.
    ExpectRow(book, 5, "楕円", {0, 0, 0, it[1].perimeter, 0, it[1].area, it[1].angle * 57.295780490442965});
    EXPECT_NEAR(it[1].angle * 57.295780490442965, 45.0, 1e-6);
    ExpectRow(book, 6, "多角形", {0, 0, 0, it[2].perimeter, 0, it[2].area, 0});
    ExpectRow(book, 7, "間隔", {it[3].value, 0, 0, 0, 0, 0, 0});
    // The base line lies along y = 0 and the third point at y = 7, so the distance is 7.
    ExpectRow(book, 8, "垂直線", {7.0, 0, 0, 0, 0, 0, 0});
    ExpectRow(book, 9, "円", {0, 0, 0, it[5].circumference, 2, it[5].area, 0});
    // The name cell has no value at all, which is not the same as an empty text; the seven numbers
    // are still written as zeros.
    EXPECT_FALSE(CellOf(book, "A10").contains("value")) << "an unknown type has no name";
    for (const char* c : {"B10", "C10", "D10", "E10", "F10", "G10", "H10"})
        ExpectNumber(book, c, 0.0, kFormat);
}

TEST_F(MeasureSheetExport, AnEmptyStoreDoesNothing)
{
    CImageMeasure store;
    store.items[0].type = MT_LINE;  // a stale slot beyond count is no item
    CSystemProperty property;
    QString path = "unchanged";
    // An empty store is no failure: the result is EXPORT_NOTHING, without a message, a file or an
    // opening, though the path is cleared as after a failed write.
    EXPECT_EQ(CExcelExport::ExportMeasurements(store, property, folder.path(), &path), CExcelExport::EXPORT_NOTHING);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}
}
