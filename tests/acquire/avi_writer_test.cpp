/*
 * Checks the AVI writer by writing known pictures and reading the files back with a strict reader,
 * ffprobe, ffmpeg and OpenCV. A test typically opens a writer, writes generated frames, closes it
 * and compares the decoded frames byte for byte with the ones kept. Further tests break the run on
 * purpose, with size limits, refused writes, full disks and copies taken in mid-recording, and
 * then demand a file that holds the frames accepted so far. The expected sizes come from the same
 * layout arithmetic: headers, an 8-byte chunk head for each frame, padded rows and the closing
 * indexes.
 */
#include "acquire/CAviWriter.h"
#include "files/SmallDisk.h"
#include "acquire/AviCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sys/resource.h>

namespace {
// Every channel depends on the seed and the position, so swapped frames, flipped rows and
// exchanged colours all show. Values wrap at 256: with seed 17 the pixel x = 2, y = 1 is blue 19,
// green 20, red 3 + 119 = 122. Seeds 256 apart give the same picture.
cv::Mat TestPattern(int width, int height, int seed)
{
    cv::Mat m(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x + seed), uchar(y * 3 + seed), uchar((x ^ y) + 7 * seed));
    return m;
}

// Hidden files are listed too, so a temporary with a leading dot would be noticed. Folders are not
// listed.
QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The largest difference of any one byte, so 0 means identical pictures. Both must have the same
// size and type.
double Diff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// The rate is text because ffprobe reports a fraction: 0.5 fps is "1/2".
struct FormatCase {
    int width, height;
    double fps;
    int frames;
    const char* rate;  // as ffprobe reports it
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << " at " << c.fps << " fps, " << c.frames << " frames";
}

// Test names may hold only letters, digits and underscores, so the frame rate with its decimal
// point stays out. Size and frame count must therefore differ between the cases.
std::string FormatName(const ::testing::TestParamInfo<FormatCase>& info)
{
    const FormatCase& c = info.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + std::to_string(c.frames) + "frames";
}

class AviFormat : public ::testing::TestWithParam<FormatCase> {};

// Every size and rate the recorder offers, plus odd widths that need row padding.
TEST_P(AviFormat, FfprobeAndAStrictReaderSeeTheSameFile)
{
    const FormatCase c = GetParam();
    QTemporaryDir dir;
    // A name outside ASCII also sends the path encoding through the writer, the reader and
    // ffprobe.
    const QString path = dir.filePath("録画.avi");
    CAviWriter w;
    QString error;
    ASSERT_TRUE(w.Open(path, c.width, c.height, c.fps, &error)) << error.toStdString();
    std::vector<cv::Mat> written;
    for (int i = 0; i < c.frames; ++i) {
        written.push_back(TestPattern(c.width, c.height, i * 17));
        ASSERT_EQ(w.WriteFrame(written.back(), &error), CAviWriter::WRITE_OK) << error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path)) << "the target appears only when complete";
    ASSERT_TRUE(w.Close(&error)) << error.toStdString();
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"録画.avi"}) << "no temporary left behind";
    // The finished file must be readable by other users. A temporary created with private
    // permissions would keep them through a rename.
    EXPECT_EQ(QFile(path).permissions() & QFile::ReadOther, QFile::ReadOther);

    const ProbeResult p = Probe(path);
    ASSERT_TRUE(p.ran);
    EXPECT_EQ(p.codec, "rawvideo");
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.rate, c.rate);
    EXPECT_EQ(p.frames, c.frames);
    EXPECT_EQ(p.decoded, c.frames);

    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    // With a single RIFF the main header, the stream header and the OpenDML header all give the
    // same count. They part ways once a recording spans several RIFFs.
    EXPECT_EQ(a.totalFrames, uint32_t(c.frames));
    EXPECT_EQ(a.streamLength, uint32_t(c.frames));
    EXPECT_EQ(a.odmlTotalFrames, uint32_t(c.frames));
    EXPECT_EQ(a.riffs.size(), 1u);
    // The header holds whole microseconds: 10 fps gives 100000, and 0.033333 fps gives 30000300
    // after rounding.
    EXPECT_EQ(a.microSecPerFrame, uint32_t(std::llround(1e6 / c.fps)));
    ASSERT_EQ(a.frames.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(Diff(a.frames[i], written[i]), 0) << "frame " << i;
}

// Rows are padded to a multiple of four bytes: width 321 has 963 bytes and takes 964, width 5 has
// 15 and takes 16, width 33 has 99 and takes 100. The last case closes a file without any frame,
// which must be valid as well.
INSTANTIATE_TEST_SUITE_P(, AviFormat,
                         ::testing::Values(FormatCase{320, 240, 10.0, 3, "10/1"}, FormatCase{640, 480, 5.0, 2, "5/1"},
                                           FormatCase{800, 600, 2.0, 2, "2/1"},
                                           FormatCase{1280, 1024, 1.0, 2, "1/1"},
                                           FormatCase{321, 7, 0.5, 4, "1/2"}, FormatCase{5, 3, 0.1, 1, "1/10"},
                                           FormatCase{33, 2, 0.033333, 2, "33333/1000000"},
                                           FormatCase{64, 48, 10.0, 0, "10/1"}),
                         FormatName);

TEST(AviWriter, OpenCvDecodesTheFramesTopRowFirstInBgr)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cv.avi");
    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 322, 240, 10.0));
    // The marks are not symmetric: a vertical flip would put red on top, a mirrored row would move
    // the green to the right, and a swap of red and blue would exchange top and bottom colours. A
    // row has 966 bytes, so padding is in play too.
    cv::Mat frame(240, 322, CV_8UC3, cv::Scalar(0, 0, 0));
    frame(cv::Rect(0, 0, 322, 40)).setTo(cv::Scalar(255, 0, 0));    // blue top
    frame(cv::Rect(0, 200, 322, 40)).setTo(cv::Scalar(0, 0, 255));  // red bottom
    frame(cv::Rect(0, 100, 20, 40)).setTo(cv::Scalar(0, 255, 0));   // green at the left
    ASSERT_EQ(w.WriteFrame(frame), CAviWriter::WRITE_OK);
    ASSERT_TRUE(w.Close());

    cv::VideoCapture cap(QFile::encodeName(path).toStdString(), cv::CAP_FFMPEG);
    ASSERT_TRUE(cap.isOpened());
    cv::Mat decoded;
    ASSERT_TRUE(cap.read(decoded));
    ASSERT_EQ(decoded.size(), frame.size());
    EXPECT_EQ(Diff(decoded, frame), 0);
    // A second read must fail, as the file holds exactly one frame.
    EXPECT_FALSE(cap.read(decoded));
}

TEST(AviWriter, GreyFramesAreWrittenAsColour)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("grey.avi");
    cv::Mat grey(10, 13, CV_8UC1);
    // The upper bound is exclusive, so the values run from 0 to 255. The odd width gives padded
    // rows after the conversion: 39 bytes become 40.
    cv::randu(grey, 0, 256);
    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 13, 10, 5.0));
    ASSERT_EQ(w.WriteFrame(grey), CAviWriter::WRITE_OK);
    ASSERT_TRUE(w.Close());
    const AviContents a = ReadAvi(path);
    ASSERT_EQ(a.frames.size(), 1u);
    cv::Mat expected;
    cv::cvtColor(grey, expected, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(Diff(a.frames[0], expected), 0);
}

TEST(AviWriter, RejectsFramesOfAnotherSizeOrFormat)
{
    QTemporaryDir dir;
    CAviWriter w;
    ASSERT_TRUE(w.Open(dir.filePath("a.avi"), 8, 8, 5.0));
    QString error;
    // Each picture breaks one rule. Rows come before columns in cv::Mat, so these are a width of
    // 9, a height of 7, 16-bit samples, a fourth channel and an empty picture.
    for (const cv::Mat& bad : {cv::Mat(8, 9, CV_8UC3), cv::Mat(7, 8, CV_8UC3), cv::Mat(8, 8, CV_16UC3),
                               cv::Mat(8, 8, CV_8UC4), cv::Mat()}) {
        error.clear();
        EXPECT_EQ(w.WriteFrame(bad, &error), CAviWriter::WRITE_FAILED);
        EXPECT_FALSE(error.isEmpty());
    }
    // Refused frames leave no trace: the count stays at zero and the writer can still complete a
    // valid file.
    EXPECT_EQ(w.FrameCount(), 0);
    ASSERT_TRUE(w.Close());
    EXPECT_TRUE(ReadAvi(dir.filePath("a.avi")).error.isEmpty());
}

TEST(AviWriter, PathsThatCannotBeCreatedAreRefusedAndCreateNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.avi"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    // Root may write into a folder without write permission. The probe finds that out by trying,
    // and the locked case is then skipped. The probe can leave a file behind, hence the removal.
    const bool rootIgnoresModes = QFile(dir.filePath("locked/probe")).open(QIODevice::WriteOnly);
    QFile::remove(dir.filePath("locked/probe"));

    struct Case {
        QString path;
        bool skip;
    } cases[] = {
        {dir.filePath("missing/sub/a.avi"), false},
        {dir.filePath("folder.avi"), false},
        {QString(), false},
        {dir.filePath("locked/a.avi"), rootIgnoresModes},
    };
    for (const Case& c : cases) {
        if (c.skip)
            continue;
        CAviWriter w;
        QString error;
        EXPECT_FALSE(w.Open(c.path, 64, 48, 5.0, &error)) << c.path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(w.IsOpen());
        // Closing a writer whose Open failed counts as success and must not create the target.
        EXPECT_TRUE(w.Close());  // nothing to complete, nothing created
    }
    EXPECT_EQ(FilesIn(dir.path()), QStringList());
    EXPECT_EQ(FilesIn(dir.filePath("locked")), QStringList());
    EXPECT_EQ(FilesIn(dir.filePath("folder.avi")), QStringList());
    // Write permission comes back so that the temporary folder can be cleaned up.
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(AviWriter, AnExistingFileStaysUntilTheNewOneIsComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.avi");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous recording");
    }
    // Opens the file again on each call, so it sees what is under the name at that moment.
    auto readAll = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    {
        // The inner scope destroys this writer without Close, which must throw away its partial
        // file and leave the old recording untouched.
        CAviWriter dropped;
        ASSERT_TRUE(dropped.Open(path, 16, 16, 5.0));
        ASSERT_EQ(dropped.WriteFrame(TestPattern(16, 16, 1)), CAviWriter::WRITE_OK);
        EXPECT_EQ(readAll(), QByteArray("previous recording"));
    }  // destroyed without Close: discarded
    EXPECT_EQ(readAll(), QByteArray("previous recording"));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"old.avi"});

    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 16, 16, 5.0));
    ASSERT_EQ(w.WriteFrame(TestPattern(16, 16, 2)), CAviWriter::WRITE_OK);
    ASSERT_TRUE(w.Close());
    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(a.frames.size(), 1u);
}

// Bytes of the indexes that close a RIFF of n frames: ix00, and for the first
// RIFF also idx1.
int64_t IndexBytes(int n, bool first) { return 32 + 8 * n + (first ? 8 + 16 * n : 0); }

TEST(AviWriter, StopsAtTheSizeLimitWithACompleteFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("limit.avi");
    // Rows of 300 bytes need no padding. Three frames take 3 * 30008 = 90024 bytes and their
    // indexes 32 + 24 + 8 + 48 = 112, so the limit is the headers plus 90136.
    const int frameBytes = 100 * 100 * 3;
    // Room for exactly three frames with their index entries.
    const int64_t limit = CAviWriter::HEADER_BYTES + 3 * (8 + frameBytes) + IndexBytes(3, true);
    CAviWriter w;
    w.SetSizeLimit(limit);
    ASSERT_TRUE(w.Open(path, 100, 100, 10.0));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(w.WriteFrame(TestPattern(100, 100, i)), CAviWriter::WRITE_OK) << i;
    QString error;
    // A fourth frame would need 30008 bytes and 24 more of index. The answer is WRITE_FULL and not
    // WRITE_FAILED, which tells a planned end from a disk error.
    EXPECT_EQ(w.WriteFrame(TestPattern(100, 100, 9), &error), CAviWriter::WRITE_FULL);
    EXPECT_FALSE(error.isEmpty());
    // ClosedSize foretells the size after Close, indexes included, and here it meets the limit to
    // the byte.
    EXPECT_EQ(w.ClosedSize(), limit);
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(QFileInfo(path).size(), limit);
    const ProbeResult p = Probe(path);
    EXPECT_EQ(p.frames, 3);
    EXPECT_EQ(p.decoded, 3);
}

TEST(AviWriter, EachRiffStaysBelowOneGibibyteAndTheFileHasNoCap)
{
    EXPECT_EQ(CAviWriter::RIFF_LIMIT, int64_t(1) << 30);
    CAviWriter w;
    QTemporaryDir dir;
    ASSERT_TRUE(w.Open(dir.filePath("a.avi"), 4, 4, 1.0));
    // Even without frames the two indexes have their fixed parts, 32 + 8 = 40 bytes after the
    // headers.
    EXPECT_EQ(w.ClosedSize(), CAviWriter::HEADER_BYTES + IndexBytes(0, true));
    EXPECT_EQ(w.RiffCount(), 1);
}

struct RiffCase {
    int width, height, frames;
    int framesPerRiff;  // the RIFF size is set to hold this many
    int riffs;          // expected
};

void PrintTo(const RiffCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << ", " << c.frames << " frames, " << c.framesPerRiff << " a RIFF";
}

std::string RiffName(const ::testing::TestParamInfo<RiffCase>& info)
{
    const RiffCase& c = info.param;
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + std::to_string(c.frames) + "frames";
}

class AviRiffs : public ::testing::TestWithParam<RiffCase> {};

// A recording past one RIFF goes on in AVIX RIFFs: ffprobe counts every frame,
// ffmpeg decodes the last one as written, an OpenDML reader finds every frame
// through the super index and an AVI 1.0 reader the first RIFF's.
TEST_P(AviRiffs, ARecordingSpansSeveralRiffs)
{
    const RiffCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("long.avi");
    // The size of a stored frame with its rows padded. At 33x7 that is 100 * 7 = 700 bytes, and
    // three frames to a RIFF give 24 + 3 * 708 + 56 = 2204 bytes as the RIFF size.
    const int64_t frameBytes = int64_t((c.width * 3 + 3) & ~3) * c.height;
    // The later RIFFs: header, frames, ix00; the first RIFF holds fewer
    // frames, as its headers and idx1 take room too.
    const int64_t riffSize = 24 + c.framesPerRiff * (8 + frameBytes) + IndexBytes(c.framesPerRiff, false);
    CAviWriter w;
    w.SetRiffSize(riffSize);
    ASSERT_TRUE(w.Open(path, c.width, c.height, 10.0));
    std::vector<cv::Mat> written;
    QString error;
    for (int i = 0; i < c.frames; ++i) {
        written.push_back(TestPattern(c.width, c.height, i * 5));
        ASSERT_EQ(w.WriteFrame(written.back(), &error), CAviWriter::WRITE_OK) << i << error.toStdString();
    }
    EXPECT_EQ(w.RiffCount(), c.riffs);
    // Taken before Close, to check that the promised size holds across several RIFFs with all
    // their headers and indexes.
    const int64_t expectedSize = w.ClosedSize();
    ASSERT_TRUE(w.Close(&error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), expectedSize);

    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_EQ(a.riffs.size(), size_t(c.riffs));
    // The first RIFF takes at least one frame, even when its headers alone
    // pass the RIFF size.
    EXPECT_LE(a.riffs[0].second,
              std::max(riffSize, CAviWriter::HEADER_BYTES + 8 + frameBytes + IndexBytes(1, true)));
    for (size_t k = 1; k < a.riffs.size(); ++k)
        EXPECT_LE(a.riffs[k].second, riffSize) << "RIFF " << k;
    EXPECT_EQ(a.streamLength, uint32_t(c.frames));
    EXPECT_EQ(a.odmlTotalFrames, uint32_t(c.frames));
    // A reader that knows only AVI 1.0 sees the first RIFF, so the main header must not promise
    // the frames of the later ones. The two checks that follow make sure that the recording really
    // went past the first RIFF.
    EXPECT_EQ(a.totalFrames, a.firstRiffFrames) << "the main header counts the first RIFF";
    EXPECT_GT(a.firstRiffFrames, 0u);
    EXPECT_LT(a.firstRiffFrames, uint32_t(c.frames));
    ASSERT_EQ(a.frames.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(Diff(a.frames[i], written[i]), 0) << "frame " << i;

    const ProbeResult p = Probe(path);
    ASSERT_TRUE(p.ran);
    EXPECT_EQ(p.frames, c.frames);
    EXPECT_EQ(p.decoded, c.frames);
    // ffmpeg's decoding of the last frame, as raw BGR.
    QProcess ff;
    // The filter counts frames from 0, so 40 frames ask for number 39. The comma is escaped
    // because a bare one would separate two filters.
    ff.start("ffmpeg", {"-v", "error", "-i", path, "-vf", QString("select=eq(n\\,%1)").arg(c.frames - 1),
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ASSERT_TRUE(ff.waitForFinished(120000));
    const QByteArray raw = ff.readAllStandardOutput();
    // Must hold before the matrix is made, which would otherwise read past the end of the output.
    // The raw output has no row padding: a width of 33 gives 99 bytes a row.
    ASSERT_EQ(raw.size(), qsizetype(c.width) * c.height * 3) << ff.readAllStandardError().constData();
    // Wraps the bytes without copying them, so raw has to outlive this matrix.
    const cv::Mat last(c.height, c.width, CV_8UC3, const_cast<char*>(raw.constData()));
    EXPECT_EQ(Diff(last, written.back()), 0);
}

// In the first case the first RIFF holds fewer than its 8 frames, so 40 frames need 6 RIFFs and
// not 5. In the last case each RIFF takes one frame, so 9 frames make 9 RIFFs.
INSTANTIATE_TEST_SUITE_P(, AviRiffs,
                         ::testing::Values(RiffCase{320, 240, 40, 8, 6},  // 230 kB frames, about 9 MB
                                           RiffCase{33, 7, 25, 3, 9},     // padded rows
                                           RiffCase{16, 16, 9, 1, 9}),    // one frame in each AVIX RIFF
                         RiffName);

// The super index has room for a fixed number of RIFFs; past that the
// recording ends as at a size limit, with a complete file.
TEST(AviWriter, AFullSuperIndexEndsTheRecordingWithACompleteFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.avi");
    CAviWriter w;
    // No frame fits into one byte, but a RIFF takes at least one frame, so each frame opens a new
    // RIFF and the super index fills up quickly.
    w.SetRiffSize(1);  // one frame in each RIFF
    ASSERT_TRUE(w.Open(path, 4, 2, 10.0));
    const cv::Mat frame = TestPattern(4, 2, 3);
    for (int i = 0; i < CAviWriter::SUPER_INDEX_ENTRIES; ++i)
        ASSERT_EQ(w.WriteFrame(frame), CAviWriter::WRITE_OK) << i;
    QString error;
    // The frame is refused before it opens another RIFF, so the RIFF count stays equal to the
    // number of entries.
    EXPECT_EQ(w.WriteFrame(frame, &error), CAviWriter::WRITE_FULL);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(w.RiffCount(), CAviWriter::SUPER_INDEX_ENTRIES);
    ASSERT_TRUE(w.Close());
    const AviContents a = ReadAvi(path, false);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(a.frames.size(), size_t(CAviWriter::SUPER_INDEX_ENTRIES));
    const ProbeResult p = Probe(path);
    EXPECT_EQ(p.decoded, CAviWriter::SUPER_INDEX_ENTRIES);
}

// A disk that refuses to grow (the process's file-size limit) in the middle of
// a frame: the frame is dropped, the file keeps the frames before it.
TEST(AviWriter, AWriteFailureKeepsTheFramesBeforeIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("full.avi");
    const int frameBytes = 200 * 200 * 3;
    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 200, 200, 10.0));

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Room for two whole frames and half of the third: 2 * 120008 + 60000 = 300016 bytes after the
    // headers. Only the soft limit changes, so it can be raised again afterwards.
    small.rlim_cur = CAviWriter::HEADER_BYTES + 2 * (8 + frameBytes) + frameBytes / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and judged after the limit is lifted. The limit covers the whole
    // process, and a fatal check inside the loop would return with it still in force.
    int results[3];
    QString error;
    for (int i = 0; i < 3; ++i)
        results[i] = w.WriteFrame(TestPattern(200, 200, i), &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(results[0], CAviWriter::WRITE_OK);
    EXPECT_EQ(results[1], CAviWriter::WRITE_OK);
    EXPECT_EQ(results[2], CAviWriter::WRITE_FAILED);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(w.FrameCount(), 2);
    // The limit is gone by now, so the indexes have room. The torn half of the third frame must
    // not disturb them.
    ASSERT_TRUE(w.Close(&error)) << error.toStdString();
    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(Diff(a.frames[1], TestPattern(200, 200, 1)), 0);
}

// The disk refuses to grow just as a RIFF is finished and the next begins:
// that frame is dropped, the file stays in its first RIFF, and once the disk
// takes data again the recording goes on into the next RIFF.
TEST(AviWriter, AWriteFailureBetweenRiffsLosesNothingBeforeIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("boundary.avi");
    const int frameBytes = 100 * 100 * 3;
    CAviWriter w;
    // The first RIFF holds exactly three frames: 3 * 30008 bytes of frames and 112 of indexes
    // after the headers. The fourth frame therefore has to begin a new RIFF.
    w.SetRiffSize(CAviWriter::HEADER_BYTES + 3 * (8 + frameBytes) + IndexBytes(3, true));
    ASSERT_TRUE(w.Open(path, 100, 100, 10.0));
    std::vector<cv::Mat> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(TestPattern(100, 100, i));
        ASSERT_EQ(w.WriteFrame(kept.back()), CAviWriter::WRITE_OK) << i;
    }
    ASSERT_EQ(w.RiffCount(), 1);

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // ClosedSize already counts the indexes that finish the first RIFF, so the failure falls on
    // the 10 bytes after them, too few for the header of another RIFF.
    small.rlim_cur = static_cast<rlim_t>(w.ClosedSize() + 10);  // the indexes fit, the next RIFF does not
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const int refused = w.WriteFrame(TestPattern(100, 100, 50), &error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(refused, CAviWriter::WRITE_FAILED);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(w.FrameCount(), 3);
    // The step into the next RIFF is taken back as a whole, so the count does not include a RIFF
    // that was only begun.
    EXPECT_EQ(w.RiffCount(), 1);

    // Another seed than the refused frame's, so that leftovers of the refused one would show in
    // the comparison.
    kept.push_back(TestPattern(100, 100, 60));
    ASSERT_EQ(w.WriteFrame(kept.back(), &error), CAviWriter::WRITE_OK) << error.toStdString();
    EXPECT_EQ(w.RiffCount(), 2);
    ASSERT_TRUE(w.Close(&error)) << error.toStdString();
    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(a.riffs.size(), 2u);
    EXPECT_EQ(a.firstRiffFrames, 3u);
    ASSERT_EQ(a.frames.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(Diff(a.frames[i], kept[i]), 0) << "frame " << i;
    EXPECT_EQ(Probe(path).decoded, 4);
}

// A real disk that fills up (a small tmpfs): however the space runs out,
// frames already written keep the room for the indexes that complete the
// file. The first case leaves the recording many frames whose indexes are
// larger than what is left in the file's last block when the disk is full.
TEST(AviWriter, AFullDiskStillGetsACompleteFile)
{
    // A before of -1 never equals the frame number, so in those cases the recording itself uses up
    // the disk. In the first case 300 frames of 32 bytes, chunk head included, need 32 + 2400 + 8
    // + 4800 = 7240 bytes of indexes, which must already be set aside when the rest is taken.
    struct Case {
        const char* what;
        int width, height;
        int before;     // frames written before the rest of the disk is taken
        int64_t riffSize;
    } cases[] = {
        {"filled from outside", 4, 2, 300, CAviWriter::RIFF_LIMIT},
        {"filled by the recording, small RIFFs", 16, 16, -1, 4000},
        {"filled by the recording", 40, 30, -1, CAviWriter::RIFF_LIMIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a disk filled by one case does not reach the next.
        CSmallDisk disk;
        if (!disk.IsTmpfs())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        const QString path = disk.Path("full.avi");
        CAviWriter w;
        w.SetRiffSize(c.riffSize);
        QString error;
        ASSERT_TRUE(w.Open(path, c.width, c.height, 10.0, &error)) << error.toStdString();
        std::vector<cv::Mat> written;
        int result = CAviWriter::WRITE_OK;
        // The bound is a guard against a disk that does not fill. Leaving the loop that way fails
        // the check on the result below.
        for (int i = 0; result == CAviWriter::WRITE_OK && i < 100000; ++i) {
            if (i == c.before)
                disk.Fill();
            cv::Mat frame = TestPattern(c.width, c.height, i);
            result = w.WriteFrame(frame, &error);
            // Only accepted frames are kept, so the finished file must match this list exactly.
            if (result == CAviWriter::WRITE_OK)
                written.push_back(frame);
        }
        EXPECT_EQ(result, CAviWriter::WRITE_FAILED);
        EXPECT_EQ(error, disk.ExpectedError());
        ASSERT_GT(written.size(), 0u);
        // Nothing has been freed on the disk, so Close succeeds only with the room that the writer
        // held back for its indexes.
        ASSERT_TRUE(w.Close(&error)) << error.toStdString();
        EXPECT_EQ(disk.Files(), QStringList{"full.avi"});
        const AviContents a = ReadAvi(path);
        ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        ASSERT_EQ(a.frames.size(), written.size());
        EXPECT_EQ(Diff(a.frames.back(), written.back()), 0);
        EXPECT_EQ(Probe(path).decoded, int(written.size()));
    }
}

// The number of frames between checkpoints and the number in a RIFF differ in some cases, so that
// checkpoints fall both inside and at the edges of RIFFs.
struct SnapshotCase {
    const char* name;
    int frames;
    int checkpointEvery;  // frames
    int framesPerRiff;    // 0: one RIFF
};

void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

class AviSnapshots : public ::testing::TestWithParam<SnapshotCase> {};

// The file being written as a killed program leaves it, after every frame and
// torn in the middle of every frame: ffmpeg decodes every frame up to the last
// checkpoint (and none wrongly), and Recover with Close completes it with every
// complete frame.
TEST_P(AviSnapshots, AFileLeftAtAnyMomentIsReadableAndRecovers)
{
    const SnapshotCase c = GetParam();
    const int w = 48, h = 30;
    const int64_t frameBytes = int64_t((w * 3 + 3) & ~3) * h;
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.avi");
    CAviWriter writer;
    if (c.framesPerRiff > 0)
        writer.SetRiffSize(24 + c.framesPerRiff * (8 + frameBytes) + IndexBytes(c.framesPerRiff, false));
    ASSERT_TRUE(writer.Open(path, w, h, 10.0));
    // The partial file keeps the .avi ending, and its name differs from the target, which appears
    // only with Close.
    EXPECT_EQ(writer.PartialPath(), dir.filePath("clip.recording.avi"));
    std::vector<cv::Mat> written;
    int checkpointed = 0;
    // The two numbers bound what a reader may find: indexed frames must be decoded, and no more
    // than the complete ones can be.
    struct Snapshot {
        QString file;
        int complete, indexed;
    };
    std::vector<Snapshot> snapshots;
    // Copies the file as it stands on disk. With cutAt above 0 the copy is cut inside the newest
    // frame, which is already in written, so one is taken off the complete count. With 0 the copy
    // stays whole.
    auto snap = [&](const QString& name, int64_t cutAt) {
        const QString copy = dir.filePath(name);
        EXPECT_TRUE(QFile::copy(writer.PartialPath(), copy));
        if (cutAt > 0) {
            EXPECT_TRUE(QFile::resize(copy, cutAt));
        }
        snapshots.push_back({copy, int(written.size()) - (cutAt > 0 ? 1 : 0), checkpointed});
    };
    for (int i = 0; i < c.frames; ++i) {
        const int riffsBefore = writer.RiffCount();
        // The next frame starts at this size as long as it stays in the same RIFF. The cut then
        // falls after its 8-byte chunk head and half of its 4320 bytes, so 2168 bytes further on.
        const int64_t sizeBefore = QFileInfo(writer.PartialPath()).size();
        written.push_back(TestPattern(w, h, i * 11));
        ASSERT_EQ(writer.WriteFrame(written.back()), CAviWriter::WRITE_OK) << i;
        // Torn half way through this frame (its headers untouched by it).
        if (writer.RiffCount() == riffsBefore)
            snap(QString("torn%1.avi").arg(i), sizeBefore + 8 + frameBytes / 2);
        if ((i + 1) % c.checkpointEvery == 0) {
            ASSERT_TRUE(writer.Checkpoint());
            // Frames are counted from 0, so a checkpoint after frame 1 covers two frames.
            checkpointed = i + 1;
        } else if (writer.RiffCount() != riffsBefore) {
            // Frame i opened the new RIFF, so the finished one before it ends with frame i - 1,
            // and i frames are indexed.
            checkpointed = i;  // a finished RIFF is indexed
        }
        // Taken after the checkpoint, unlike the torn copy, so both states around a checkpoint are
        // covered.
        snap(QString("after%1.avi").arg(i), 0);
    }
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(FilesIn(dir.path()).filter("recording"), QStringList());

    for (const Snapshot& s : snapshots) {
        SCOPED_TRACE(QFileInfo(s.file).fileName().toStdString());
        const std::vector<cv::Mat> decoded = DecodeWithFfmpeg(s.file, w, h);
        EXPECT_GE(int(decoded.size()), s.indexed);
        // Fatal, because the loop below uses the decoded count as an index into written.
        ASSERT_LE(int(decoded.size()), s.complete);
        for (size_t i = 0; i < decoded.size(); ++i)
            ASSERT_EQ(Diff(decoded[i], written[i]), 0) << "frame " << i;

        const QString target = s.file + ".done.avi";
        CAviWriter rescue;
        QString error;
        // Recovery must find the frames after the last index as well, and drop a torn one. For the
        // copy torn in frame 0 that leaves no frame, and the result is still a valid file.
        ASSERT_TRUE(rescue.Recover(s.file, target, &error)) << error.toStdString();
        EXPECT_EQ(rescue.FrameCount(), s.complete);
        ASSERT_TRUE(rescue.Close(&error)) << error.toStdString();
        // The interrupted file becomes the finished one, so nothing stays under its old name.
        EXPECT_FALSE(QFile::exists(s.file));
        const AviContents a = ReadAvi(target);
        ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        ASSERT_EQ(int(a.frames.size()), s.complete);
        EXPECT_EQ(a.streamLength, uint32_t(s.complete));
        for (int i = 0; i < s.complete; ++i)
            ASSERT_EQ(Diff(a.frames[i], written[i]), 0) << "frame " << i;
        // Compares addresses, which works because s refers to the element in the vector; the extra
        // probe runs for the last snapshot.
        if (&s == &snapshots.back()) {
            EXPECT_EQ(Probe(target).decoded, s.complete);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, AviSnapshots,
                         ::testing::Values(SnapshotCase{"OneRiff", 7, 2, 0},
                                           SnapshotCase{"SeveralRiffs", 8, 2, 3},
                                           SnapshotCase{"IndexEveryFrame", 5, 1, 2}),
                         [](const ::testing::TestParamInfo<SnapshotCase>& info) { return std::string(info.param.name); });

// The finished file of a checkpointed recording has one index per RIFF in its
// super index; the checkpoints' own indexes are left as JUNK.
TEST(AviWriter, CheckpointsLeaveOneIndexPerRiffInTheFinishedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("c.avi");
    CAviWriter w;
    ASSERT_TRUE(w.Open(path, 8, 8, 5.0));
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(w.WriteFrame(TestPattern(8, 8, i)), CAviWriter::WRITE_OK);
        ASSERT_TRUE(w.Checkpoint());
        // Were an index written here again, the JUNK count below would be 12 and not 6.
        ASSERT_TRUE(w.Checkpoint());  // nothing new: nothing written
    }
    ASSERT_TRUE(w.Close());
    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(a.frames.size(), 6u);
    const QByteArray b = Bytes(path);
    // Six checkpoints wrote six indexes that now read as JUNK, and Close added the one that
    // counts.
    EXPECT_EQ(b.count("ix00"), 1) << "the final index only";
    EXPECT_EQ(b.count("JUNK"), 6);
}

// What is not an interrupted recording of this program is refused and left
// as it is.
TEST(AviWriter, RecoverRefusesOtherFiles)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("other.avi");
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Long enough not to be refused for its length alone, but without any RIFF header.
        f.write(QByteArray(30000, 'x'));
    }
    CAviWriter w;
    QString error;
    EXPECT_FALSE(w.Recover(other, dir.filePath("t.avi"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(w.Recover(dir.filePath("missing.avi"), dir.filePath("t.avi"), &error));
    // Refusal must come before the first change: the file keeps its length, and no target is
    // created.
    EXPECT_EQ(QFileInfo(other).size(), 30000);
    EXPECT_FALSE(QFile::exists(dir.filePath("t.avi")));
}

// A recording that was written into its target (a folder that takes no new
// file) is finished where it is: indexed, nothing renamed, nothing beside it.
TEST(AviWriter, ARecordingInterruptedInPlaceIsFinishedInPlace)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("inplace.avi");
    std::vector<cv::Mat> written;
    {
        CAviWriter w;
        // The source writer is never closed. Its partial file is discarded at the end of the
        // scope, so the copy taken below is what remains in the folder.
        ASSERT_TRUE(w.Open(dir.filePath("source.avi"), 20, 10, 5.0));
        for (int i = 0; i < 4; ++i) {
            written.push_back(TestPattern(20, 10, i));
            ASSERT_EQ(w.WriteFrame(written.back()), CAviWriter::WRITE_OK);
        }
        // Indexes the first four frames. The fifth, written after this, can be found only from the
        // data itself.
        ASSERT_TRUE(w.Checkpoint());
        written.push_back(TestPattern(20, 10, 9));
        ASSERT_EQ(w.WriteFrame(written.back()), CAviWriter::WRITE_OK);  // after the last index
        ASSERT_TRUE(QFile::copy(w.PartialPath(), target));                 // as the kill left it
    }
    CAviWriter rescue;
    QString error;
    // The same path as source and target asks for the finish in place, without a rename.
    ASSERT_TRUE(rescue.Recover(target, target, &error)) << error.toStdString();
    EXPECT_TRUE(rescue.InPlace());
    ASSERT_TRUE(rescue.Close(&error)) << error.toStdString();
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"inplace.avi"});
    const AviContents a = ReadAvi(target);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    // All five frames are expected, the four indexed ones and the one after the checkpoint.
    ASSERT_EQ(a.frames.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(Diff(a.frames[i], written[i]), 0) << "frame " << i;
}
