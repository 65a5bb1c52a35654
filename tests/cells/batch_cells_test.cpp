/*
 * Runs the built qlxbatch program with its cells command on one small image and compares exit
 * code, standard output and standard error. Results go to standard output as CSV and the threshold
 * used to standard error, so the two are checked apart. The fixture draws the known seven-blob
 * picture before each test, RunBatch starts the program and gathers what it wrote, and tables of
 * cases hold the arguments and the expected text.
 */
#include "cells/CellFixtures.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
struct BatchRun {
    // Stays -1 when the program crashes or does not finish in time, so neither can pass for
    // success.
    int exitCode = -1;
    QString out, err;
};

BatchRun RunBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), QStringList{"cells"} + args);
    BatchRun r;
    // Waits up to a minute. After a timeout the result goes back with -1 and empty texts, and the
    // test is already marked as failed.
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "qlxbatch did not finish";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class BatchCells : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SevenBlobs drawn as grey 220 objects on 30, so the automatic
        // threshold is 30.
        cv::Mat art = SevenBlobs();
        cv::Mat grey(art.size(), CV_8UC1, cv::Scalar(30));
        // The drawing serves as the mask: where it is 255 the picture becomes 220, elsewhere it
        // stays 30.
        grey.setTo(220, art);
        // The Japanese file name also tests that the path passes unharmed through the command line
        // and into the image reader.
        image = dir.filePath("細胞.bmp");
        ASSERT_TRUE(cv::imwrite(QFile::encodeName(image).toStdString(), grey));
    }
    QTemporaryDir dir;
    QString image;
};

struct OutputCase {
    const char* name;
    QStringList args;
    const char* threshold;
    const char* csv;
};

TEST_F(BatchCells, PrintsTheResultsAndTheThresholdUsed)
{
    // Blobs on the border, B3, B6 and B7, are dropped by default, and the largest left has 8
    // pixels, so the default minimum of 10 leaves nothing. B2 has its pixels at (7,1), (6,2),
    // (7,2), (8,2) and (8,3): x is 36 / 5 = 7.2 and y 10 / 5 = 2.0. For black objects, what
    // remains is the one-pixel hole in B4.
    const OutputCase cases[] = {
        {"defaults drop everything below 10 pixels", {}, "threshold 30\n", "No,X,Y,Area\n"},
        {"automatic, small areas",
         {"--auto", "--area", "1", "100"},
         "threshold 30\n",
         "No,X,Y,Area\n1,1.5,1.5,4.0\n2,7.2,2.0,5.0\n3,5.0,6.0,8.0\n4,8.5,6.5,2.0\n"},
        {"holes filled, at most two",
         {"--holes", "include", "--area", "1", "100", "--max-count", "2", "--level", "100"},
         "threshold 100\n",
         "No,X,Y,Area\n1,1.5,1.5,4.0\n2,7.2,2.0,5.0\n"},
        {"border contact kept, area 1 exactly",
         {"--border", "include", "--area", "1", "1"},
         "threshold 30\n",
         "No,X,Y,Area\n1,5.0,0.0,1.0\n2,11.0,8.0,1.0\n"},
        {"black objects", {"--target", "black", "--area", "0", "100"}, "threshold 30\n", "No,X,Y,Area\n1,5.0,6.0,1.0\n"},
        {"level 255 finds nothing", {"--level", "255", "--area", "0", "1000"}, "threshold 255\n", "No,X,Y,Area\n"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchRun r = RunBatch(c.args + QStringList{image});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromLatin1(c.csv));
        EXPECT_EQ(r.err, QString::fromLatin1(c.threshold));
    }
}

struct ErrorCase {
    QStringList args;  // "IMAGE" stands for the good image
    const char* says;  // part of the one line on standard error
};

TEST_F(BatchCells, BadInputGivesOneClearLineAndNoResults)
{
    // Starts with a bitmap's two letters but holds no image, so reading fails on the content and
    // not on a missing file.
    QFile damaged(dir.filePath("damaged.bmp"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("BM this is no bitmap");
    damaged.close();

    const ErrorCase cases[] = {
        {{}, "no IMAGE"},
        {{"--level", "abc", "IMAGE"}, "--level"},
        {{"--level", "256", "IMAGE"}, "--level"},
        {{"--level", "-1", "IMAGE"}, "--level"},
        {{"--level", "10", "--auto", "IMAGE"}, "together"},
        {{"--target", "red", "IMAGE"}, "--target"},
        {{"--border", "maybe", "IMAGE"}, "--border"},
        {{"--holes", "IMAGE"}, "--holes"},
        {{"--area", "5", "IMAGE"}, "--area"},
        {{"--area", "10", "5", "IMAGE"}, "MIN is larger"},
        {{"--area", "-1", "5", "IMAGE"}, "--area"},
        {{"--max-count", "100001", "IMAGE"}, "--max-count"},
        {{"--colour", "IMAGE"}, "unknown option"},
        {{"IMAGE", "IMAGE"}, "only one IMAGE"},
        {{dir.filePath("missing.bmp")}, "cannot read image"},
        {{damaged.fileName()}, "cannot read image"},
    };
    for (const ErrorCase& c : cases) {
        QStringList args = c.args;
        // The anchors make this match whole arguments, so a longer argument that contains the word
        // is left as it is.
        args.replaceInStrings(QRegularExpression("^IMAGE$"), image);
        SCOPED_TRACE(args.join(' ').toStdString());
        const BatchRun r = RunBatch(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.startsWith("qlxbatch: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}

TEST_F(BatchCells, ColourImagesAreConvertedToGrey)
{
    // Blue objects (grey 29) on black: level 28 finds them, level 29 does not.
    cv::Mat colour(SevenBlobs().size(), CV_8UC3, cv::Scalar(0, 0, 0));
    colour.setTo(cv::Scalar(255, 0, 0), SevenBlobs());
    const QString path = dir.filePath("colour.png");
    ASSERT_TRUE(cv::imwrite(QFile::encodeName(path).toStdString(), colour));
    // Pure blue gives 0.114 x 255 = 29.07, so grey 29. An object must be brighter than the level:
    // 28 gives the header and four blobs, 29 the header alone.
    EXPECT_EQ(RunBatch({"--level", "28", "--area", "1", "100", path}).out.count('\n'), 5);
    EXPECT_EQ(RunBatch({"--level", "29", "--area", "1", "100", path}).out.count('\n'), 1);
}
}
