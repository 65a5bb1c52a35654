// qlxbatch on damaged, lying and odd inputs: one reader and one verdict for
// every subcommand, one line on standard error, no output, bounded memory.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tiffio.h>

namespace {
// An exitCode of -1 stands for a run that did not end by itself, which keeps a crash apart from
// the exit code 1 of a refused input.
struct RunResult {
    int exitCode = -1;
    QString out, err;
};

// Runs the program to its end and collects both output streams. A run that exceeds 30 seconds
// fails the test but is still cleaned up, so the remaining cases can go on.
RunResult RunBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), args);
    // A reader blocked on a FIFO or reading /dev/zero would end here.
    const bool finished = p.waitForFinished(30000);
    EXPECT_TRUE(finished) << args.join(QLatin1Char(' ')).toStdString();
    // The second wait lets the killed process finish before its status is read; it then counts as
    // crashed and gives -1.
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    RunResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Linux reports ru_maxrss in kilobytes, so 204800 gives 200. For RUSAGE_CHILDREN it is the peak of
// the largest child that has ended and been waited for, not a sum, and it also covers children of
// tests run earlier in this process.
long long ChildrenPeakMb()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss / 1024;
}

class BatchInput : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }

    // Writes the first keep bytes, or the whole vector by default, since min() caps SIZE_MAX at
    // its size. The file is closed when f goes out of scope, so its content is complete before a
    // child process opens it.
    QString Put(const char* name, const std::vector<uchar>& bytes, size_t keep = SIZE_MAX)
    {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(std::min(keep, bytes.size())));
        return f.fileName();
    }

    static cv::Mat Scene(int w, int h)
    {
        // cv::Mat takes rows before columns, hence h before w.
        cv::Mat m(h, w, CV_8UC3);
        cv::randu(m, 0, 255);
        cv::GaussianBlur(m, m, cv::Size(9, 9), 3);
        return m;
    }

    // The extension, with its dot, selects the encoder.
    static std::vector<uchar> Encoded(const char* ext, const cv::Mat& m)
    {
        std::vector<uchar> b;
        cv::imencode(ext, m, b);
        return b;
    }

    // The first SOF marker's height and width changed.
    static std::vector<uchar> JpegClaiming(std::vector<uchar> jpeg, int width, int height)
    {
        // Starts after the two-byte start-of-image marker, and the bound keeps i + 8, the last
        // byte written, inside the data. From the marker, two bytes of length and one of precision
        // follow, so the height is at offset 5 and the width at 7, high byte first: 30000 is
        // 0x7530, stored as 0x75, 0x30. Without such a marker the bytes come back unchanged.
        for (size_t i = 2; i + 9 < jpeg.size(); ++i)
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
                jpeg[i + 5] = uchar(height >> 8), jpeg[i + 6] = uchar(height);
                jpeg[i + 7] = uchar(width >> 8), jpeg[i + 8] = uchar(width);
                break;
            }
        return jpeg;
    }

    // A TIFF whose orientation tag holds 9 (only 1 to 8 exist).
    std::vector<uchar> TiffWithOrientation9(const cv::Mat& bgr)
    {
        const QByteArray name = QFile::encodeName(Path("o.tif"));
        TIFF* t = TIFFOpen(name.constData(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, bgr.cols);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, bgr.rows);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // libtiff refuses to set 9 itself, so a valid value is written to create the tag, and its
        // byte is changed in the finished file.
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTRIGHT);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bgr.rows);
        cv::Mat rgb;
        // OpenCV holds pixels as BGR, while the file is declared as RGB.
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        for (int y = 0; y < rgb.rows; ++y)
            TIFFWriteScanline(t, rgb.ptr<uchar>(y), static_cast<uint32_t>(y), 0);
        // Closing writes the directory that is searched below, so it must come before the file is
        // read back.
        TIFFClose(t);
        QFile f(QString::fromLocal8Bit(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        std::vector<uchar> b(all.begin(), all.end());
        QFile::remove(f.fileName());
        // Bytes 4 to 7 of the header hold the offset of the first directory, read here low byte
        // first. This relies on a little-endian machine, as libtiff writes in the machine's own
        // order by default.
        const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
        const int count = b[ifd] | b[ifd + 1] << 8;
        for (int i = 0; i < count; ++i) {
            // The directory is a two-byte count followed by 12-byte entries, so entry 3 begins at
            // ifd + 38. Within an entry the tag is at 0 and the value at 8.
            uchar* e = &b[ifd + 2 + 12 * i];
            if ((e[0] | e[1] << 8) == TIFFTAG_ORIENTATION) {
                // The value is a 16-bit number stored low byte first. Its high byte is already 0,
                // so one byte is enough.
                e[8] = 9;
                return b;
            }
        }
        // An empty result means that no entry was patched; the caller checks for it before using
        // the bytes.
        return {};
    }
};
}

// Every damaged or lying input is refused by fuse, join and cells alike,
// each with one line naming the file and the reason, and nothing written.
TEST_F(BatchInput, DamagedInputsAreRefusedByEverySubcommand)
{
    const cv::Mat scene = Scene(160, 120);
    // A valid partner for fuse and join, so that a refusal can be due to the other input alone.
    const QString good = Put("good.png", Encoded(".png", scene));
    const std::vector<uchar> bmp = Encoded(".bmp", scene), jpg = Encoded(".jpg", scene);
    ASSERT_TRUE(QDir().mkdir(Path("folder.png")));
    // Nothing opens the FIFO for writing, so a program that simply opened it for reading would
    // block until RunBatch gives up.
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.png")).constData(), 0600), 0);

    struct Case {
        QString input;
        const char* reason;
    };
    // The pixels of the BMP alone take 160 x 120 x 3 = 57600 bytes, so even the 90 percent cut
    // loses some. The 5 percent JPEG is matched by a shorter reason, which leaves the rest of its
    // wording open. The two oversized JPEGs expect different refusals: one for the pixel limit,
    // one for a file too small for the size it claims.
    std::vector<Case> cases = {
        {Put("cut5.bmp", bmp, bmp.size() * 5 / 100), "the BMP file is truncated"},
        {Put("cut50.bmp", bmp, bmp.size() / 2), "the BMP file is truncated"},
        {Put("cut90.bmp", bmp, bmp.size() * 9 / 10), "the BMP file is truncated"},
        {Put("cut5.jpg", jpg, jpg.size() * 5 / 100), "the JPEG file"},
        {Put("cut50.jpg", jpg, jpg.size() / 2), "the JPEG file is truncated"},
        {Put("cut90.jpg", jpg, jpg.size() * 9 / 10), "the JPEG file is truncated"},
        {Put("huge.jpg", JpegClaiming(jpg, 30000, 30000)), "more than the limit"},
        {Put("huge20k.jpg", JpegClaiming(jpg, 16000, 16000)), "cannot hold an image of 16000 x 16000"},
        {Path("folder.png"), "is a directory"},
        {Path("pipe.png"), "is a FIFO, not a regular file"},
        {QStringLiteral("/dev/zero"), "is a device, not a regular file"},
        {Path("missing.png"), "no such file"},
    };
    const std::vector<uchar> orientation9 = TiffWithOrientation9(scene);
    ASSERT_FALSE(orientation9.empty());
    cases.push_back({Put("turned.tif", orientation9), "Bad value 9 for \"Orientation\" tag"});

    const QString out = Path("out.tif");
    for (const Case& c : cases) {
        const std::string what = QFileInfo(c.input).fileName().toStdString();
        // The bad input comes last, after a good one, so fuse and join must refuse the whole run
        // even though their first image is readable.
        const QStringList runs[] = {
            {QStringLiteral("fuse"), QStringLiteral("--output"), out, good, c.input},
            {QStringLiteral("join"), QStringLiteral("--output"), out, good, c.input},
            {QStringLiteral("cells"), c.input},
        };
        for (const QStringList& args : runs) {
            const RunResult r = RunBatch(args);
            const std::string run = args.first().toStdString() + " " + what;
            EXPECT_EQ(r.exitCode, 1) << run;
            // Exactly one newline, so a message that a decoding library printed on its own would
            // fail this too.
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << run << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("qlxbatch: "))) << run << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QFileInfo(c.input).fileName())) << run << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << run << ": " << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << run;
            EXPECT_FALSE(QFile::exists(out)) << run;
        }
    }
    // A header's claim costs no memory: no run came near the 2.7 GB of 30000 x 30000.
    EXPECT_LT(ChildrenPeakMb(), 400);
}

TEST_F(BatchInput, PixelLimitIsTheCallersToSet)
{
    // 50 x 40 is 2000 pixels, so 1999 must refuse the image and 2000 must accept it: the limit
    // itself is still allowed.
    const QString a = Put("a.png", Encoded(".png", Scene(50, 40)));
    const QString b = Put("b.png", Encoded(".png", Scene(50, 40)));
    const QString out = Path("out.png");
    RunResult r = RunBatch({QStringLiteral("fuse"), QStringLiteral("--max-pixels"), QStringLiteral("1999"),
                            QStringLiteral("--output"), out, a, b});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("the image is 50 x 40 pixels, more than the limit of 1999"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    r = RunBatch({QStringLiteral("cells"), QStringLiteral("--max-pixels"), QStringLiteral("1999"), a});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("more than the limit of 1999"))) << r.err.toStdString();
    r = RunBatch({QStringLiteral("fuse"), QStringLiteral("--max-pixels"), QStringLiteral("lots"),
                  QStringLiteral("--output"), out, a, b});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("--max-pixels needs a whole number"))) << r.err.toStdString();
    // The output did not exist after the first refusal, so finding it now shows that an accepted
    // run writes it.
    r = RunBatch({QStringLiteral("fuse"), QStringLiteral("--max-pixels"), QStringLiteral("2000"),
                  QStringLiteral("--output"), out, a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
}

// join takes at most as many images as the join dialog holds.
TEST_F(BatchInput, JoinRefusesMoreThanTwentyInputs)
{
    const QString a = Put("a.png", Encoded(".png", Scene(40, 30)));
    const QString out = Path("out.png");
    QStringList args = {QStringLiteral("join"), QStringLiteral("--output"), out};
    // The same file 21 times is enough, since the number of arguments is what counts.
    for (int i = 0; i < 21; ++i)
        args << a;
    const RunResult r = RunBatch(args);
    EXPECT_EQ(r.exitCode, 1);
    // The whole text is compared, so nothing else may appear on standard error.
    EXPECT_EQ(r.err, QStringLiteral("qlxbatch: at most 20 images can be joined\n"));
    EXPECT_FALSE(QFile::exists(out));
}

// csv reads only a regular data file: a FIFO does not block, a device does not grow.
TEST_F(BatchInput, CsvRefusesAnythingButARegularFile)
{
    ASSERT_TRUE(QDir().mkdir(Path("folder.qlx")));
    ASSERT_EQ(mkfifo(QFile::encodeName(Path("pipe.qlx")).constData(), 0600), 0);
    const struct {
        QString input;
        const char* reason;
    } cases[] = {
        {Path("pipe.qlx"), "is a FIFO, not a regular file"},
        {QStringLiteral("/dev/zero"), "is a device, not a regular file"},
        {Path("folder.qlx"), "is a directory"},
        {Path("missing.qlx"), "no such file"},
    };
    const QString out = Path("out.csv");
    for (const auto& c : cases) {
        // csv takes its output as the second plain argument, without the --output used by fuse and
        // join.
        const RunResult r = RunBatch({QStringLiteral("csv"), c.input, out});
        EXPECT_EQ(r.exitCode, 1) << c.input.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.reason))) << c.input.toStdString() << ": " << r.err.toStdString();
        // The cases share one output path, so this is checked after each run, before the next
        // could hide a stray file.
        EXPECT_FALSE(QFile::exists(out));
    }
}
