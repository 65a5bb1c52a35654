// qlxbatch fuse and join, run as the separate program they are.
#include "compose/CMultiFocus.h"
#include "ComposeTestImages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
// Runs the qlxbatch program as a child process and judges it by its exit code, its error text and
// the files it leaves. RunBatch starts it and fills a RunResult, while Write, Read and Contents
// prepare and inspect files. The tests work in temporary folders of their own, so a file count or
// an existence check shows what a run has left there. The first fuse test compares the output with
// CMultiFocus called directly, and the join test compares the size with a known scene.
struct RunResult {
    int exitCode = -1;
    QString out, err;
};

// The arguments go to the program as a list and not through a shell, so names with spaces or
// Japanese characters need no quoting.
RunResult RunBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), args);
    // Waits up to two minutes. The result is also false when the program could not be started.
    EXPECT_TRUE(p.waitForFinished(120000));
    RunResult r;
    // QProcess gives a valid exit code only after a normal exit. A crash is turned into -1, which
    // the tests take as a failure.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The suffix of the path picks the encoder, so 焦点2.bmp is encoded as ".bmp". Encoding goes to
// memory and QFile does the writing, which keeps the non-ASCII path away from the image library.
// The result is true only when all bytes were accepted.
bool Write(const QString& path, const cv::Mat& m)
{
    std::vector<uchar> bytes;
    if (!cv::imencode("." + QFileInfo(path).suffix().toStdString(), m, bytes))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
                                               static_cast<qint64>(bytes.size());
}

// Returns an empty matrix when the file cannot be opened. The flag IMREAD_UNCHANGED keeps channels
// and depth as stored, so callers can check the type of what was written.
cv::Mat Read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // The matrix only wraps the bytes without copying them, so the array has to live until
    // decoding is done. The cast is needed because the constructor takes a non-const pointer,
    // while decoding just reads.
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
                        cv::IMREAD_UNCHANGED);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// A grey TIFF stored "white is zero", which readers must turn round; written
// by hand because the image library only writes "black is zero".
QByteArray MinIsWhiteTiff(const cv::Mat& grey)
{
    // The length is given because the literal contains zero bytes, and without it the array would
    // end at the first one. The header says little-endian and places the directory at offset 8,
    // directly behind itself.
    QByteArray t("II*\0\x08\0\0\0", 8);
    struct Tag {
        uint16_t id, type;
        uint32_t count, value;
    };
    const uint32_t pixels = static_cast<uint32_t>(grey.total());
    // TIFF wants the entries in ascending tag order. Tag 262 with value 0 declares that white is
    // zero. All rows form one uncompressed strip, so tag 278 is the full height and tag 279 the
    // pixel count. Tag 273, the strip's offset, is filled in while writing.
    const Tag tags[] = {{256, 4, 1, static_cast<uint32_t>(grey.cols)}, {257, 4, 1, static_cast<uint32_t>(grey.rows)},
                        {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 0}, {273, 4, 1, 0},
                        {277, 3, 1, 1}, {278, 4, 1, static_cast<uint32_t>(grey.rows)}, {279, 4, 1, pixels}};
    const uint16_t n = static_cast<uint16_t>(std::size(tags));
    // Header, entry count, entries and the offset of the next directory come before the pixels.
    // With nine entries that is 8 + 2 + 108 + 4 = 122.
    const uint32_t dataOffset = 8 + 2 + n * 12 + 4;
    t.append(reinterpret_cast<const char*>(&n), 2);
    for (Tag tag : tags) {
        if (tag.id == 273)
            tag.value = dataOffset;
        // The fields are appended one by one to make exactly 2 + 2 + 4 + 4 = 12 bytes an entry.
        // They go out in the machine's byte order, which has to be little-endian to agree with the
        // header. A 16-bit value such as the 8 of tag 258 then comes first in its four bytes, as
        // the format wants.
        t.append(reinterpret_cast<const char*>(&tag.id), 2);
        t.append(reinterpret_cast<const char*>(&tag.type), 2);
        t.append(reinterpret_cast<const char*>(&tag.count), 4);
        t.append(reinterpret_cast<const char*>(&tag.value), 4);
    }
    // A next-directory offset of zero ends the chain after this one image.
    t.append(QByteArray(4, '\0'));
    // Pixels are stored inverted to match tag 262, so grey 0 is written as 255 and a reader that
    // honours the tag gets 0 back.
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            t.append(static_cast<char>(255 - grey.at<uchar>(y, x)));
    return t;
}

// Writes seven sources in different formats and depths, and fuses the matching 8-bit colour images
// in this process as the reference. A reader that turned a file into anything but its stack entry
// would change the fused pixels.
TEST(BatchFuse, FusesFilesAsTheLibraryFusesImages)
{
    QTemporaryDir dir;
    // Flat patches shared by every source make the second pass read sources again.
    std::vector<cv::Mat> stack;
    cv::RNG rng(5);
    for (int i = 0; i < 7; ++i) {
        cv::Mat m = composetest::Noise(90, 70, 3, 40 + i);
        cv::GaussianBlur(m, m, cv::Size(5, 5), 0.3 + i * 0.4);
        // The patches lie at the same place in every source but have different colours. No source
        // has any contrast inside them, yet a wrong choice there still shows in the result.
        m(cv::Rect(0, 0, 30, 20)).setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
        m(cv::Rect(50, 40, 25, 20)).setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
        stack.push_back(m);
    }
    // What each file holds; the stack entry is what it must read as.
    std::vector<cv::Mat> stored(stack.size());
    // Besides returning the grey image to be stored, this replaces the stack entry with that grey
    // in three channels. It must therefore run before the reference is fused.
    auto greyOf = [&](int i) {
        cv::Mat g;
        cv::cvtColor(stack[i], g, cv::COLOR_BGR2GRAY);
        cv::cvtColor(g, stack[i], cv::COLOR_GRAY2BGR);
        return g;
    };
    stored[0] = stack[0];                        // compressed colour TIFF
    stored[1] = stack[1];                        // BMP
    stored[2] = greyOf(2);                       // grey PNG: grey in all channels
    // Multiplying by 257 repeats the byte in both halves: 200 becomes 51400, which is 200 * 256 +
    // 200. The upper byte is thus the original value.
    stack[3].convertTo(stored[3], CV_16UC3, 257);  // 16-bit TIFF: the upper 8 bits count
    cv::cvtColor(stack[4], stored[4], cv::COLOR_BGR2BGRA);  // alpha is dropped
    // Here pos[1] is the column. Alpha rises by 3 a column and wraps, so column 86 gets 258 - 256
    // = 2, and a reader that blended with alpha would change the colours.
    stored[4].forEach<cv::Vec4b>([](cv::Vec4b& p, const int* pos) { p[3] = static_cast<uchar>(pos[1] * 3); });
    stored[5] = greyOf(5);                       // grey TIFF
    const cv::Mat whiteIsZero = greyOf(6);

    const QStringList names = {QStringLiteral("焦点1.tif"), QStringLiteral("焦点2.bmp"), QStringLiteral("焦点3.png"),
                               QStringLiteral("焦点4.tiff"), QStringLiteral("焦点5.png"), QStringLiteral("焦点6.tif"),
                               QStringLiteral("焦点7.tif")};
    QStringList inputs;
    for (int i = 0; i < 7; ++i) {
        if (i == 6) {
            QFile f(dir.filePath(names[i]));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(MinIsWhiteTiff(whiteIsZero));
        } else {
            ASSERT_TRUE(Write(dir.filePath(names[i]), stored[i])) << i;
        }
        inputs << dir.filePath(names[i]);
    }
    // The pointers refer to the elements of stack, which must not be resized from here on.
    std::vector<const cv::Mat*> src;
    for (const cv::Mat& m : stack)
        src.push_back(&m);
    cv::Mat expected(70, 90, CV_8UC3);
    // The 2, 2 has to agree with what qlxbatch uses by itself, as the command line below names no
    // window.
    ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 7, 2, 2, &expected), 0);

    // Lossless outputs hold exactly the fused pixels.
    for (const QString& outName : {QStringLiteral("合成.tif"), QStringLiteral("合成.png"), QStringLiteral("合成.bmp")}) {
        const QString out = dir.filePath(outName);
        const RunResult r = RunBatch(QStringList{QStringLiteral("fuse"), QStringLiteral("--output"), out} + inputs);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        const cv::Mat written = Read(out);
        ASSERT_EQ(written.type(), CV_8UC3) << outName.toStdString();
        EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0.0) << outName.toStdString();
    }
    // This run uses the short option -o, the lossless ones above the long --output.
    const RunResult r = RunBatch(QStringList{QStringLiteral("fuse"), QStringLiteral("-o"), dir.filePath("合成.jpg")} + inputs);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const cv::Mat jpeg = Read(dir.filePath("合成.jpg"));
    EXPECT_EQ(jpeg.size(), expected.size());
    // Colour detail is subsampled in JPEG; brightness is kept closely.
    cv::Mat jpegGrey, expectedGrey;
    cv::cvtColor(jpeg, jpegGrey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(expected, expectedGrey, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::PSNR(jpegGrey, expectedGrey), 30.0);
    // Seven inputs, three lossless outputs and the JPEG make 11.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 11) << "no temporary file left behind";
}

// Every case must end with a nonzero exit code and a single line on the error stream, and must
// leave the target file absent or unchanged.
TEST(BatchFuse, BadInputFailsWithOneLineAndWritesNothing)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.tif")), b = dir.filePath(QStringLiteral("b.tif"));
    const QString small = dir.filePath(QStringLiteral("small.tif")), bad = dir.filePath(QStringLiteral("bad.tif"));
    ASSERT_TRUE(Write(a, composetest::Noise(40, 30, 3, 1)));
    ASSERT_TRUE(Write(b, composetest::Noise(40, 30, 3, 2)));
    ASSERT_TRUE(Write(small, composetest::Noise(39, 30, 3, 3)));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("II*\0 this is not an image");
    }
    // Cut in half: the library's TIFF loses its directory (written last), the
    // hand-made one its pixels, the PNG its pixels.
    const QString cutTiff = dir.filePath(QStringLiteral("cut.tif")), cutPng = dir.filePath(QStringLiteral("cut.png"));
    const QString cutPixels = dir.filePath(QStringLiteral("cutpixels.tif"));
    ASSERT_TRUE(Write(cutTiff, composetest::Noise(40, 30, 3, 4)));
    ASSERT_TRUE(Write(cutPng, composetest::Noise(40, 30, 3, 4)));
    {
        QFile f(cutPixels);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(MinIsWhiteTiff(composetest::Noise(40, 30, 1, 4)));
    }
    for (const QString& cut : {cutTiff, cutPng, cutPixels}) {
        QFile f(cut);
        ASSERT_TRUE(f.resize(f.size() / 2));
    }
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    const QString kept = dir.filePath(QStringLiteral("kept.tif"));
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    // A valid image that is there before the run. The case that names it as output fails, and its
    // bytes must stay the same.
    ASSERT_TRUE(Write(kept, composetest::Noise(5, 5, 3, 9)));
    const QByteArray keptBytes = Contents(kept);

    // The same path 256 times, one more than the limit of 255. The files need not differ, as the
    // count alone must be refused.
    QStringList tooMany = {"--output", out};
    for (int i = 0; i < 256; ++i)
        tooMany << a;
    // The reason is looked for as a part of the error line. The target is the file that the failed
    // run must not create or, for the kept one, not touch.
    struct Case {
        const char* what;
        QStringList args;
        const char* reason;
        QString target;
    } cases[] = {
        {"more sources than an index byte holds", tooMany, "at most 255", out},
        {"missing input", {"--output", out, a, missing}, "no such file", out},
        {"unreadable input", {"--output", out, bad, a}, "not an image file", out},
        {"TIFF without its directory", {"--output", out, a, cutTiff}, "the TIFF file is damaged", out},
        {"TIFF without its pixels", {"--output", out, a, cutPixels}, "the TIFF file is truncated", out},
        {"truncated PNG", {"--output", out, a, cutPng}, "the PNG file is truncated", out},
        {"sizes differ", {"--output", out, a, small, b}, "sizes differ", out},
        {"one input", {"--output", out, a}, "at least two", out},
        {"no output", {a, b}, "no output", out},
        {"unknown output format", {"--output", dir.filePath(QStringLiteral("out.xyz")), a, b}, "unknown image format",
         dir.filePath(QStringLiteral("out.xyz"))},
        {"output folder missing", {"--output", dir.filePath(QStringLiteral("none/out.tif")), a, b}, "cannot write",
         dir.filePath(QStringLiteral("none/out.tif"))},
        {"existing output kept", {"--output", kept, a, small}, "sizes differ", kept},
        {"unknown option", {"--window", "3", "--output", out, a, b}, "unknown option", out},
    };
    for (const Case& c : cases) {
        const RunResult r = RunBatch(QStringList{QStringLiteral("fuse")} + c.args);
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("qlxbatch: "))) << c.what << ": " << r.err.toStdString();
        // One line break in the whole error text means one message, with no extra lines from the
        // image library.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.what << ": " << r.err.toStdString();
        if (c.target == kept)
            EXPECT_EQ(Contents(kept), keptBytes) << c.what;
        else
            EXPECT_FALSE(QFile::exists(c.target)) << c.what;
    }
    // The eight are a, b, small, bad, the three cut files and kept.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 8) << "no temporary file left behind";
}

TEST(BatchJoin, JoinsOverlappingFilesAndRefusesUnrelatedOnes)
{
    QTemporaryDir dir;
    const cv::Mat scene = composetest::Scene(640, 420, 7);
    const QString left = dir.filePath(QStringLiteral("左.bmp")), right = dir.filePath(QStringLiteral("右.bmp"));
    // The left part covers columns 0 to 399 and the right one 240 to 639, so 160 columns are
    // common to both.
    ASSERT_TRUE(Write(left, scene(cv::Rect(0, 0, 400, 420))));
    ASSERT_TRUE(Write(right, scene(cv::Rect(240, 0, 400, 420))));
    const QString out = dir.filePath(QStringLiteral("連結.tif"));
    RunResult r = RunBatch({QStringLiteral("join"), QStringLiteral("--output"), out, left, right});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const cv::Mat joined = Read(out);
    ASSERT_FALSE(joined.empty());
    // The join need not hit the scene's size exactly, so a tenth of each side is allowed: 64 of
    // 640 and 42 of 420.
    EXPECT_NEAR(joined.cols, 640, 64);
    EXPECT_NEAR(joined.rows, 420, 42);

    const QString other = dir.filePath(QStringLiteral("other.bmp"));
    // Another seed gives a scene with other shapes and texture, so there is no true overlap to
    // find.
    ASSERT_TRUE(Write(other, composetest::Scene(400, 420, 12)));
    const QString out2 = dir.filePath(QStringLiteral("none.tif"));
    struct Case {
        const char* what;
        QStringList args;
        const char* reason;
    } cases[] = {
        {"unrelated images", {"--output", out2, left, other}, "no overlap found"},
        {"missing input", {"--output", out2, left, dir.filePath(QStringLiteral("gone.bmp"))}, "cannot read"},
        {"one input", {"--output", out2, left}, "at least two"},
    };
    for (const Case& c : cases) {
        r = RunBatch(QStringList{QStringLiteral("join")} + c.args);
        EXPECT_NE(r.exitCode, 0) << c.what;
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.what << ": " << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out2)) << c.what;
    }
}
