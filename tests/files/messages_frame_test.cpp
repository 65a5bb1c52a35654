// What the operator reads when a file cannot be read or written, through the
// main frame: the reasons inside the Japanese messages are Japanese.
#include "app/WiredFrameFixture.h"
#include "files/SmallDisk.h"

#include "platform/CommandIds.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class FrameMessages : public WiredFrameTest {
protected:
    // The base set-up comes first because CreateFrame builds on it. The events are run once so
    // that start-up work is done before a test sends its command.
    void SetUp() override
    {
        WiredFrameTest::SetUp();
        CreateFrame();
        QApplication::processEvents();
    }
    // An empty string when nothing was said, so a missing message fails the expectation instead of
    // calling last() on an empty list.
    QString LastMessage() { return prompter->messages.isEmpty() ? QString() : prompter->messages.last().text; }
    QTemporaryDir dir;
};
}

TEST_F(FrameMessages, AnUnreadableImageIsExplainedInJapanese)
{
    const QString whole = WriteBmp(dir.filePath(QStringLiteral("whole.bmp")), 40, 30, cv::Scalar(1, 2, 3));
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The good file only supplies bytes. Its first half still begins like a BMP, so the reader
    // gets past the format check and runs out of data; the plain text fails at the format check
    // itself.
    const QByteArray bytes = in.readAll();
    struct Case {
        const char* file;
        QByteArray content;
        const char* says;
    } cases[] = {
        {"cut.bmp", bytes.left(bytes.size() / 2), "BMP ファイルが途中で切れています"},
        {"text.bmp", QByteArray("just some text, not a picture"), "画像ファイル（BMP、PNG、JPEG、TIFF）ではありません"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.file));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        // Closed before the command, so that the frame reads the full content and not what is
        // still buffered.
        out.close();
        prompter->messages.clear();
        prompter->AnswerFile(path);
        // The command counts as executed even though the load fails; the failure shows only in the
        // message.
        ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_OPEN_IMAGE));
        ASSERT_EQ(prompter->messages.size(), 1) << c.file;
        EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("画像ファイルを読み込めませんでした。"))) << c.file;
        EXPECT_TRUE(LastMessage().contains(QString::fromUtf8(c.says))) << LastMessage().toStdString();
        EXPECT_FALSE(LastMessage().contains(QStringLiteral("truncated")) ||
                     LastMessage().contains(QStringLiteral("not an image")))
            << LastMessage().toStdString();
    }
}

TEST_F(FrameMessages, AFullDiskIsSaidInJapanese)
{
    CSmallDisk disk;
    if (!disk.IsTmpfs())
        GTEST_SKIP() << "needs a small tmpfs (run as root): the size-limit form forks, which a window cannot";
    {
        // The lock covers just the change of the image and is released at the end of the block,
        // before the save command runs.
        auto lock = app->document.LockImage();
        app->document.currentImage.FromMat(cv::Mat(200, 200, CV_8UC3, cv::Scalar(5, 6, 7)));
    }
    // Filled last, so that the save itself is what meets the full disk.
    disk.Fill();
    prompter->AnswerFile(disk.Path(QStringLiteral("a.bmp")));
    ASSERT_TRUE(frame->ExecuteCommand(ID_FILE_SAVE_IMAGE));
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("画像ファイルを保存できませんでした。")));
    EXPECT_TRUE(LastMessage().contains(QStringLiteral("ディスクがいっぱいです"))) << LastMessage().toStdString();
    EXPECT_FALSE(LastMessage().contains(QStringLiteral("disk full"))) << LastMessage().toStdString();
    // A failed save of a new file must not leave a partial one behind.
    EXPECT_FALSE(QFile::exists(disk.Path(QStringLiteral("a.bmp"))));
}
