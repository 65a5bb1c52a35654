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
    app->measure.AddLine({10, 10}, {60, 10});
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
