// Opening a TIFF of several planes in the main window: the first plane is
// shown and the status bar of the frame says so, until the next picture.
#include "WiredFrameFixture.h"
#include "platform/CommandIds.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class FramePlanesTest : public WiredFrameTest {};

TEST_F(FramePlanesTest, TheStatusBarSaysWhichPlaneIsShown)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed (Debian's imagemagick): no multi-page TIFF to open";
    QTemporaryDir dir;
    const QString pages = dir.filePath(QStringLiteral("pages.tif"));
    QProcess magick;
    magick.start(convert, {"-size", "12x8", "xc:red", "xc:green", "xc:blue", "xc:white", "xc:black", pages});
    ASSERT_TRUE(magick.waitForFinished(60000) && magick.exitCode() == 0) << magick.readAllStandardError().toStdString();
    const QString single = WriteBmp(dir.filePath(QStringLiteral("one.bmp")), 10, 6, cv::Scalar(1, 2, 3));

    CreateFrame();
    prompter->AnswerFile(pages);
    View()->Dispatch(ID_FILE_OPEN_IMAGE);
    QApplication::processEvents();
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_EQ(app->document.currentImage.width, 12);
    const QString said = frame->MessageField()->text();
    EXPECT_TRUE(said.contains(QStringLiteral("(1 / 5)"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8("画像が 5 枚"))) << said.toStdString();

    // A picture of one plane says nothing of planes.
    prompter->AnswerFile(single);
    View()->Dispatch(ID_FILE_OPEN_IMAGE);
    QApplication::processEvents();
    EXPECT_EQ(app->document.currentImage.width, 10);
    EXPECT_FALSE(frame->MessageField()->text().contains(QStringLiteral("1 / 5")))
        << frame->MessageField()->text().toStdString();
}
