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
struct RunResult {
    int exitCode = -1;
    QString out, err;
};

// Runs the program to its end and collects both streams. A crash gives -1, which also passes a
// plain "not zero" check, so the failure tests look at the error text as well.
RunResult RunBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), args);
    EXPECT_TRUE(p.waitForFinished(120000));
    RunResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Encodes in memory and writes through QFile, so the Japanese file names never pass through
// OpenCV's own path handling. The suffix picks the format: "焦点2.bmp" is encoded as ".bmp". A short
// write counts as failure.
bool Write(const QString& path, const cv::Mat& m)
{
    std::vector<uchar> bytes;
    if (!cv::imencode("." + QFileInfo(path).suffix().toStdString(), m, bytes))
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
                                               static_cast<qint64>(bytes.size());
}

// Gives an empty Mat when the file cannot be opened or decoded. IMREAD_UNCHANGED keeps the stored
// channels and depth, so a caller's check of type() tests the file itself and not a conversion.
cv::Mat Read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // The Mat merely wraps the bytes as a single row, so they must outlive the decoding; its
    // constructor takes a non-const pointer, hence the cast.
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data())),
                        cv::IMREAD_UNCHANGED);
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// Fuses the same four images through the program and through a direct library call and demands
// identical pixels.
TEST(BatchFuse, FusesFilesAsTheLibraryFusesImages)
{
    QTemporaryDir dir;
    // Flat patches shared by every source make the second pass read sources again.
    std::vector<cv::Mat> stack;
    cv::RNG rng(5);
    for (int i = 0; i < 4; ++i) {
        cv::Mat m = composetest::Noise(90, 70, 3, 40 + i);
        // Sigma runs 0.3, 0.8, 1.3, 1.8, so the sources differ in sharpness.
        cv::GaussianBlur(m, m, cv::Size(5, 5), 0.3 + i * 0.5);
        // Drawn after the blur, so the patches stay flat up to their edges. They lie at the same
        // place in each source but get separately drawn colours, so a different choice of source
        // there shows in the comparison. The upper bound of uniform is exclusive: 256 allows 255.
        m(cv::Rect(0, 0, 30, 20)).setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
        m(cv::Rect(50, 40, 25, 20)).setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
        stack.push_back(m);
    }
    // One source stored as a grey file takes part as a grey colour image.
    cv::Mat grey;
    cv::cvtColor(stack[2], grey, cv::COLOR_BGR2GRAY);
    // The library call gets the three-channel form of what the grey file holds, so both sides
    // start from equal pixels.
    cv::cvtColor(grey, stack[2], cv::COLOR_GRAY2BGR);

    // TIFF, BMP and PNG keep 8-bit pixels without loss here, which the exact comparison below
    // relies on.
    const QStringList names = {QStringLiteral("焦点1.tif"), QStringLiteral("焦点2.bmp"), QStringLiteral("焦点3.png"),
                               QStringLiteral("焦点4.tif")};
    QStringList args = {QStringLiteral("fuse"), QStringLiteral("--output"), dir.filePath(QStringLiteral("合成.tif"))};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Write(dir.filePath(names[i]), i == 2 ? grey : stack[i]));
        args << dir.filePath(names[i]);
    }
    const RunResult r = RunBatch(args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    std::vector<const cv::Mat*> src;
    // These point into stack, which must not grow or shrink until the fusion is done.
    for (const cv::Mat& m : stack)
        src.push_back(&m);
    // Mat takes rows first: 70 high, 90 wide.
    cv::Mat expected(70, 90, CV_8UC3);
    ASSERT_EQ(CMultiFocus::FusionMultiFocusImage(src.data(), 4, 2, 2, &expected), 0);
    const cv::Mat written = Read(dir.filePath(QStringLiteral("合成.tif")));
    ASSERT_EQ(written.type(), CV_8UC3);
    // NORM_INF is the largest single channel difference, so one deviating value is enough to fail.
    EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0.0);
    // Four sources and the fused output make five.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5) << "no temporary file left behind";
}

// Each case must end with a nonzero code, a single error line giving the reason, and its target
// path untouched.
TEST(BatchFuse, BadInputFailsWithOneLineAndWritesNothing)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.tif")), b = dir.filePath(QStringLiteral("b.tif"));
    const QString small = dir.filePath(QStringLiteral("small.tif")), bad = dir.filePath(QStringLiteral("bad.tif"));
    ASSERT_TRUE(Write(a, composetest::Noise(40, 30, 3, 1)));
    ASSERT_TRUE(Write(b, composetest::Noise(40, 30, 3, 2)));
    // One column narrower than the others, the smallest mismatch there is.
    ASSERT_TRUE(Write(small, composetest::Noise(39, 30, 3, 3)));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("II*\0 this is not an image");
    }
    const QString out = dir.filePath(QStringLiteral("out.tif"));
    const QString kept = dir.filePath(QStringLiteral("kept.tif"));
    const QString missing = dir.filePath(QStringLiteral("missing.tif"));
    ASSERT_TRUE(Write(kept, composetest::Noise(5, 5, 3, 9)));
    // Taken before the runs, to show later that a failed fuse leaves an existing output as it was.
    const QByteArray keptBytes = Contents(kept);

    struct Case {
        const char* what;
        QStringList args;
        const char* reason;
        // The path to look at afterwards: it must not exist, except for kept, which must still
        // hold its old bytes.
        QString target;
    } cases[] = {
        {"missing input", {"--output", out, a, missing}, "no such file", out},
        {"unreadable input", {"--output", out, bad, a}, "not a readable image", out},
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
        // Exactly one newline means one complete line, with no usage text or second message after
        // it.
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.what << ": " << r.err.toStdString();
        // Several cases share out, so a file left by one would make the later ones fail too.
        if (c.target == kept)
            EXPECT_EQ(Contents(kept), keptBytes) << c.what;
        else
            EXPECT_FALSE(QFile::exists(c.target)) << c.what;
    }
    // Only the files made above remain: a, b, small, bad and kept.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5) << "no temporary file left behind";
}

TEST(BatchJoin, JoinsOverlappingFilesAndRefusesUnrelatedOnes)
{
    QTemporaryDir dir;
    const cv::Mat scene = composetest::Scene(640, 420, 7);
    const QString left = dir.filePath(QStringLiteral("左.bmp")), right = dir.filePath(QStringLiteral("右.bmp"));
    ASSERT_TRUE(Write(left, scene(cv::Rect(0, 0, 400, 420))));
    // Left covers columns 0 to 399 and right 240 to 639, so they share 160 columns.
    ASSERT_TRUE(Write(right, scene(cv::Rect(240, 0, 400, 420))));
    const QString out = dir.filePath(QStringLiteral("連結.tif"));
    RunResult r = RunBatch({QStringLiteral("join"), QStringLiteral("--output"), out, left, right});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const cv::Mat joined = Read(out);
    ASSERT_FALSE(joined.empty());
    // A tenth of slack each way: 576 to 704 wide and 378 to 462 high. Only the size is checked,
    // not the joined pixels.
    EXPECT_NEAR(joined.cols, 640, 64);
    EXPECT_NEAR(joined.rows, 420, 42);

    const QString other = dir.filePath(QStringLiteral("other.bmp"));
    // As large as left, so the refusal cannot come from a difference in size.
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
        // No case may create out2, so one path serves them all.
        EXPECT_FALSE(QFile::exists(out2)) << c.what;
    }
}
