// Replacing files through the main frame: the question before an existing
// file is replaced, and a pair (data file and image) that changes together
// or not at all.
#include "app/WiredFrameFixture.h"
#include "files/FileWriters.h"
#include "files/SmallDisk.h"

#include "platform/CommandIds.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class FrameReplacing : public WiredFrameTest {
protected:
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        CreateFrame();
        QApplication::processEvents();
    }
    void Put(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};
}

TEST_F(FrameReplacing, CsvExportAsksBeforeReplacingAFile)
{
    app->document.measure.Add(ComputeLine, {10, 10}, {60, 10});
    const QString csv = dir.filePath(QStringLiteral("results.csv"));
    Put(csv, "kept");
    const QString question = QString::fromUtf8("このファイルは既に存在します。上書きしますか？");

    // キャンセル keeps the file.
    prompter->AnswerFile(csv);
    prompter->answers.enqueue(PA_CANCEL);
    ASSERT_TRUE(frame->ExecuteCommand(ID_MEASURE_EXPORT_CSV));
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, question);
    EXPECT_EQ(prompter->messages[0].buttons, PB_OKCANCEL);
    EXPECT_EQ(prompter->messages[0].icon, PI_QUESTION);
    EXPECT_EQ(Bytes(csv), QByteArray("kept"));

    // OK replaces it.
    prompter->AnswerFile(csv);
    prompter->answers.enqueue(PA_OK);
    ASSERT_TRUE(frame->ExecuteCommand(ID_MEASURE_EXPORT_CSV));
    ASSERT_EQ(prompter->messages.size(), 2);
    EXPECT_TRUE(Bytes(csv).startsWith("Date,"));

    // A new file is written without a question.
    const QString fresh = dir.filePath(QStringLiteral("fresh.csv"));
    prompter->AnswerFile(fresh);
    ASSERT_TRUE(frame->ExecuteCommand(ID_MEASURE_EXPORT_CSV));
    EXPECT_EQ(prompter->messages.size(), 2);
    EXPECT_TRUE(Bytes(fresh).startsWith("Date,"));
}

// The issue a nearly full disk made: the data file replaced, the image not.
// Now both files stay as they were, and the message says so; a new pair
// leaves no data file without its image.
TEST_F(FrameReplacing, APairOnAFullDiskChangesNeitherFile)
{
    CSmallDisk disk;
    if (!disk.IsTmpfs())
        GTEST_SKIP() << "needs a small tmpfs (run as root): the size-limit form forks, which a window cannot";
    auto show = [&](int side, int lines) {
        {
            auto lock = app->document.LockImage();
            app->document.currentImage.FromMat(cv::Mat(side, side, CV_8UC3, cv::Scalar(side, 1, 2)));
        }
        app->document.measure.Clear();
        for (int i = 0; i < lines; ++i)
            app->document.measure.Add(ComputeLine, {i, i}, {50 + i, 60});
    };
    const QString qlx = disk.Path(QStringLiteral("pair.qlx")), bmp = disk.Path(QStringLiteral("pair.bmp"));
    show(4, 1);
    prompter->AnswerFile(qlx);
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_IMAGE));
    ASSERT_TRUE(prompter->messages.isEmpty()) << prompter->messages[0].text.toStdString();
    const QByteArray oldQlx = Bytes(qlx), oldBmp = Bytes(bmp);
    ASSERT_FALSE(oldQlx.isEmpty());
    ASSERT_FALSE(oldBmp.isEmpty());

    // Room for a new data file, not for the new image (120 KB on a 64 KB disk).
    show(200, 2);
    for (const int command : {ID_FILE_SAVE_IMAGE, ID_FILE_SAVE_WITH_MEASURE}) {
        prompter->messages.clear();
        prompter->AnswerFile(qlx);
        prompter->answers.enqueue(PA_OK);  // replace the existing file
        ASSERT_TRUE(frame->ExecuteCommand(command));
        ASSERT_EQ(prompter->messages.size(), 2) << command;
        const QString told = prompter->messages[1].text;
        EXPECT_TRUE(told.startsWith(QStringLiteral("画像ファイルを保存できませんでした。"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("ディスクがいっぱいです"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("測定データファイルと画像ファイルはどちらも変更されていません。")))
            << told.toStdString();
        EXPECT_EQ(Bytes(qlx), oldQlx) << command;
        EXPECT_EQ(Bytes(bmp), oldBmp) << command;
        EXPECT_EQ(disk.Files(), (QStringList{QStringLiteral("pair.bmp"), QStringLiteral("pair.qlx")})) << command;
        EXPECT_TRUE(app->document.measure.modified);
    }

    // A new pair: nothing at all appears.
    prompter->messages.clear();
    prompter->AnswerFile(disk.Path(QStringLiteral("fresh.qlx")));
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_IMAGE));
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(disk.Files(), (QStringList{QStringLiteral("pair.bmp"), QStringLiteral("pair.qlx")}));
}
