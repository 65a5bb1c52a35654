/*
 * Runs the file and CSV commands of the app and checks what ends up on disk and in the document. A
 * test first puts a file name or a button answer into the scripted prompter, then runs a command,
 * then looks at the written files and at the requests and messages the prompter recorded. The
 * answers have to be in place before the command runs, since the dialogs are answered while it
 * runs. The files live in a temporary folder made anew for each test.
 */
#include "ToolsFixture.h"

#include "platform/CommandIds.h"
#include "common/CScriptedPrompter.h"
#include "export/CCsvExport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>

namespace {
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class PairFilesTest : public ToolsFixture {
protected:
    void SetUp() override
    {
        ToolsFixture::SetUp();
        // A fatal failure here keeps the test body from running, so no test works with an invalid
        // folder.
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    CScopedPrompter prompter;
    QTemporaryDir dir;
};

TEST_F(PairFilesTest, OpeningAQlxLoadsTheBitmapBesideItAndItsItems)
{
    CImageMeasure saved;
    saved.Add(ComputeLine, {1, 2}, {30, 40});
    saved.Add(ComputeRect, {5, 5}, {50, 60});
    ASSERT_EQ(saved.WriteMeasureFile(Path(QString::fromUtf8("標本a.qlx"))), 0);
    // cv::Mat takes rows first: 40 rows and 64 columns are read back as height 40 and width 64.
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(Path(QString::fromUtf8("標本a.bmp"))).toStdString(),
                            cv::Mat(40, 64, CV_8UC3, cv::Scalar(9, 8, 7))));
    // Three items against two in the file, so the count of 2 and the end point (30, 40) can only
    // come from the file.
    app->document.measure.Add(ComputeLine, {0, 0}, {1, 1});
    app->document.measure.Add(ComputeLine, {0, 0}, {2, 2});
    app->document.measure.Add(ComputeLine, {0, 0}, {3, 3});
    app->document.measure.modified = false;  // saved: opening asks nothing

    prompter->AnswerFile(Path(QString::fromUtf8("標本a.qlx")));
    ASSERT_TRUE(Run(ID_FILE_OPEN_IMAGE));
    EXPECT_EQ(app->document.currentImage.width, 64);
    EXPECT_EQ(app->document.currentImage.height, 40);
    ASSERT_EQ(app->document.measure.count, 2);
    EXPECT_EQ(app->document.measure.items[0].p2, (MeasurePoint{30, 40}));
    EXPECT_EQ(app->document.measure.items[1].type, MT_RECT);
}

TEST_F(PairFilesTest, SavingAsQlxWritesTheDataFileAndTheBitmap)
{
    app->document.measure.Add(ComputeLine, {3, 4}, {33, 44});
    prompter->AnswerFile(Path("b.qlx"));
    ASSERT_TRUE(Run(ID_FILE_SAVE_IMAGE));
    ASSERT_TRUE(QFileInfo::exists(Path("b.qlx")));
    ASSERT_TRUE(QFileInfo::exists(Path("b.bmp")));
    const cv::Mat bmp = cv::imread(QFile::encodeName(Path("b.bmp")).toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(bmp.cols, IMAGE_W);
    EXPECT_EQ(bmp.rows, IMAGE_H);
    CImageMeasure back;
    ASSERT_EQ(back.ReadMeasureFile(Path("b.qlx"), nullptr), CImageMeasure::READ_OK);
    ASSERT_EQ(back.count, 1);
    EXPECT_EQ(back.items[0].p1, (MeasurePoint{3, 4}));

    // The overwrite question concerns the chosen .qlx file.
    prompter->AnswerFile(Path("b.qlx"));
    // Answers the overwrite question. The messages are not cleared between the saves, so a single
    // one at the end also shows that the first save asked nothing.
    prompter->answers.enqueue(PA_CANCEL);
    Run(ID_FILE_SAVE_IMAGE);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, QString::fromUtf8("このファイルは既に存在します。上書きしますか？"));
}

TEST_F(PairFilesTest, TheCsvCommandWritesTheStoreWithTheActiveScale)
{
    app->systemProperty.scales[0] = {0, 0.5, QStringLiteral("half"), 10};
    app->systemProperty.ScaleCnt = 1;
    app->systemProperty.ScaleActive = 0;
    Run(ID_MEASURE_LENGTH);
    Click(10, 10);
    // 30 across and 40 down make the 50, and the active scale of 0.5 turns it into the 25.0 of the
    // row below.
    DoubleClick(40, 50);  // 50 pixels
    ASSERT_EQ(app->document.measure.count, 1);

    prompter->AnswerFile(Path(QString::fromUtf8("結果.csv")));
    ASSERT_TRUE(Run(ID_MEASURE_EXPORT_CSV));
    ASSERT_EQ(prompter->fileRequests.size(), 1);
    const FileDialogRequest& req = prompter->fileRequests[0];
    EXPECT_TRUE(req.save);
    EXPECT_EQ(req.defaultExt, "csv");
    EXPECT_EQ(req.initialName, "*.csv");
    EXPECT_EQ(req.filter, "CSV File (*.csv)|*.csv||");

    const QByteArray bytes = Bytes(Path(QString::fromUtf8("結果.csv")));
    // Splitting at the line feed leaves the carriage return on each line, hence the \r in the
    // expected texts.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("Date,"));
    EXPECT_EQ(lines[2], CCsvExport::ToCp932(QByteArray("No,タイプ,長さ,幅,高さ,周囲長,半径,面積,角度\r")));
    EXPECT_EQ(lines[3], CCsvExport::ToCp932(QByteArray("1,直線,25.0,,,,,,\r")));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(PairFilesTest, CsvCommandAsksNothingWithoutItemsAndReportsAFailedWrite)
{
    Run(ID_MEASURE_EXPORT_CSV);
    EXPECT_TRUE(prompter->fileRequests.isEmpty());

    app->document.measure.Add(ComputeLine, {0, 0}, {10, 0});
    const QString path = Path("missing-folder/out.csv");
    prompter->AnswerFile(path);
    Run(ID_MEASURE_EXPORT_CSV);
    EXPECT_FALSE(QFileInfo::exists(path));
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_TRUE(prompter->messages[0].text.contains(QStringLiteral("out.csv")));

    // A cancelled dialog writes nothing and says nothing.
    prompter->messages.clear();
    // No file name is prepared now; a leftover one would fail again and leave a message.
    Run(ID_MEASURE_EXPORT_CSV);
    EXPECT_TRUE(prompter->messages.isEmpty());
}
