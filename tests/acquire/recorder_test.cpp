/*
 * Checks the video recorder at two levels: by direct calls that start, write and stop on the
 * test's own thread, and through the video thread, which takes its orders from start and stop
 * events. The fixture owns an application object, binds the recorder inside it, and supplies
 * scripted dialog answers, a temporary folder and a captured log. Tests on the thread put a
 * picture in the document, start through the record command, and poll the recorder's state, frame
 * count or log lines before they read the file back. Reading must wait until the recording state
 * is 0 again. The last tests run the whole application's start and shutdown instead of the
 * fixture.
 */
#include "acquire/CVideoRecorder.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "common/WaitFor.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "settings/CLog.h"
#include "acquire/AviCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
// Guards g_logLines, which the video thread's log lines reach while a test may be counting them.
std::mutex g_logMutex;
QStringList g_logLines;
// Keeps what follows the first tab and drops the last character, so only the message text is
// stored. A trailing blank in the message survives, and the texts passed to CountLog have to
// include it.
void CaptureLog(const QByteArray& line)
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    g_logLines << QString::fromUtf8(line).section('\t', 1).chopped(1);
}
// Counts whole lines that are equal to the text, not lines that contain it.
int CountLog(const QString& text)
{
    std::lock_guard<std::mutex> lk(g_logMutex);
    return int(g_logLines.count(text));
}

// Gives each channel its own slope in x and y, so a shifted crop, swapped channels or a flipped
// image changes the pixels. At x = 10, y = 20 the three channels are (10 + 60) / 3 = 23, (20 + 40)
// / 3 = 20 and (30 + 20) / 3 = 16. Larger sums wrap at 256: x = 639, y = 479 gives 692 in channel
// 0, stored as 180. The type must be an 8-bit one, since the pixels are addressed as bytes.
cv::Mat Pattern(int width, int height, int type)
{
    cv::Mat m(height, width, type);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uchar* p = m.ptr(y) + x * m.channels();
            for (int c = 0; c < m.channels(); ++c)
                p[c] = uchar((x * (c + 1) + y * (3 - c)) / 3);
        }
    return m;
}

// Hidden files are listed too, so a leftover working file with a leading dot would also fail the
// checks that compare this list.
QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs the recorder without InitInstance, so the fixture itself provides what the application
// start would: the image lock, and the video thread for the tests that ask for it.
class VideoRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        // LockImage and the recorder need this mutex as soon as a picture is set or a frame is
        // written.
        app.document.imageLock = std::make_unique<std::recursive_mutex>();
        {
            std::lock_guard<std::mutex> lk(g_logMutex);
            g_logLines.clear();
        }
        LogInstance().debugSink = CaptureLog;
    }
    void TearDown() override
    {
        // The thread ends before the log sink is taken away, so its last lines still have
        // somewhere to go. Events it left for the UI thread are then delivered while the
        // application and the prompter still exist. Tests that never called StartThread pass
        // through here as well.
        rec.StopThread(app.cameras.videoThread);
        QCoreApplication::processEvents();
        LogInstance().debugSink = nullptr;
    }
    void StartThread()
    {
        rec.StartThread(app.cameras.videoThread, &app.document);
        // Returning only once the loop reports itself running keeps a slow thread start out of
        // what the tests measure.
        ASSERT_TRUE(WaitFor([&] { return rec.threadRunning == 1; }));
    }
    void SetImage(const cv::Mat& m)
    {
        // The video thread may be reading the picture for a frame, so it is replaced only under
        // the image lock.
        auto lk = app.document.LockImage();
        ASSERT_TRUE(app.document.currentImage.FromMat(m));
    }
    // Records through the command, as the operator does; 1 when started.
    int Record(const QString& path)
    {
        p->AnswerFile(path);
        // The callback stands in for starting live display. It counts its calls, so a test can
        // tell that a refused or cancelled command never got that far, and its true lets the
        // recording go on.
        return rec.RecordCommand([this] { ++liveStarts; return true; });
    }
    // Start and stop requests are carried out later on the video thread, so a test waits here for
    // 1 before it relies on the recording and for 0 before it reads the file.
    void WaitRecording(int state) { ASSERT_TRUE(WaitFor([&] { return rec.recording == state; })); }

    CAppRoot app;
    // Refers into app, which therefore has to be declared first.
    CVideoRecorder& rec = app.cameras.videoRecorder;
    CScopedPrompter p;
    QTemporaryDir dir;
    int liveStarts = 0;
};
}

// One picture and recording size, with a function that works out the expected frame independently
// of the recorder. sizeIndex is a row of the recorder's sizeTable.
struct GeometryCase {
    const char* name;
    int width, height, type;
    int sizeIndex;
    // The frame the recording must hold, from the image on screen.
    cv::Mat (*expected)(const cv::Mat& image);
};

// GoogleTest finds this by name and prints the case name; otherwise it would dump the bytes of the
// struct.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class VideoFrameGeometry : public VideoRecorder, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(VideoFrameGeometry, WritesTheImageOnScreenFittedToTheRecordingSize)
{
    const GeometryCase c = GetParam();
    cv::Mat image = Pattern(c.width, c.height, c.type);
    SetImage(image);
    rec.ApplySettings(1, c.sizeIndex);
    const QString path = dir.filePath("geometry.avi");
    rec.SetFilePath(path);
    // No thread runs in this test: start, write and stop are direct calls, so the file holds
    // exactly one frame.
    ASSERT_EQ(rec.StartRecording(), 1);
    EXPECT_EQ(rec.recordWidth, rec.sizeTable[c.sizeIndex].width);
    ASSERT_EQ(rec.WriteFrame(app.document), 1);
    ASSERT_TRUE(rec.StopRecording());
    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_EQ(a.frames.size(), 1u);
    const cv::Mat want = c.expected(image);
    // The sizes have to agree before the comparison, because cv::norm throws on matrices of
    // different size.
    ASSERT_EQ(a.frames[0].size(), want.size());
    EXPECT_EQ(cv::norm(a.frames[0], want, cv::NORM_INF), 0);
}

namespace {
// Recorded frames have three channels, so a grey picture is expected with its value repeated in
// each. A colour picture is passed through without copying its pixels.
cv::Mat Colour(const cv::Mat& m)
{
    cv::Mat out;
    if (m.channels() == 1)
        cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
    else
        out = m;
    return out;
}
// The comparison allows no difference at all, so the interpolation here has to match the
// recorder's exactly.
cv::Mat Resized(const cv::Mat& m, int w, int h)
{
    cv::Mat out;
    cv::resize(m, out, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    return Colour(out);
}
}

INSTANTIATE_TEST_SUITE_P(
    , VideoFrameGeometry,
    ::testing::Values(
        // The centred 4:3 band of an SXGA image is rows 32 to 991.
        GeometryCase{"SxgaToVgaUsesRows32To991", 1280, 1024, CV_8UC3, 1,
                     [](const cv::Mat& m) { return Resized(m(cv::Rect(0, 32, 1280, 960)), 640, 480); }},
        GeometryCase{"VgaAtVgaIsUnchanged", 640, 480, CV_8UC3, 1, [](const cv::Mat& m) { return Colour(m); }},
        GeometryCase{"GreyVgaAtVgaIsUnchangedInColour", 640, 480, CV_8UC1, 1,
                     [](const cv::Mat& m) { return Colour(m); }},
        GeometryCase{"SxgaAtSxgaIsUnchanged", 1280, 1024, CV_8UC3, 3, [](const cv::Mat& m) { return Colour(m); }},
        GeometryCase{"QxgaToSxgaScalesTheWhole4To3Image", 2048, 1536, CV_8UC3, 3,
                     [](const cv::Mat& m) { return Resized(m, 1280, 1024); }},
        GeometryCase{"OddBandOffsetTruncates", 101, 80, CV_8UC1, 0,
                     // d = 25 * 3 = 75, first row (80 - 75) / 2 = 2
                     [](const cv::Mat& m) { return Resized(m(cv::Rect(0, 2, 101, 75)), 320, 240); }},
        GeometryCase{"QvgaScaledUpToSvga", 320, 240, CV_8UC3, 2,
                     [](const cv::Mat& m) { return Resized(m, 800, 600); }},
        // Wider than 4:3: no band inside it; the whole image is letterboxed.
        GeometryCase{"WideImageIsLetterboxed", 1600, 900, CV_8UC3, 1,
                     [](const cv::Mat& m) {
                         // Fitting 1600 columns into 640 turns 900 rows into 360, which leaves
                         // (480 - 360) / 2 = 60 black rows above and below.
                         cv::Mat out(480, 640, CV_8UC3, cv::Scalar::all(0));
                         // A view into out, not a copy. The resize below already finds the right
                         // size and type there, so it writes straight into out.
                         cv::Mat inner = out(cv::Rect(0, 60, 640, 360));
                         cv::resize(m, inner, inner.size(), 0, 0, cv::INTER_LINEAR);
                         return out;
                     }}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

TEST_F(VideoRecorder, AnImageWithoutPixelsGivesABlackFrame)
{
    // Released without the image lock, since no video thread has been started here.
    app.document.currentImage.Release();
    rec.SetFilePath(dir.filePath("black.avi"));
    ASSERT_EQ(rec.StartRecording(), 1);
    ASSERT_EQ(rec.WriteFrame(app.document), 1);
    ASSERT_TRUE(rec.StopRecording());
    const AviContents a = ReadAvi(dir.filePath("black.avi"));
    ASSERT_EQ(a.frames.size(), 1u);
    // countNonZero accepts a single channel only, so the three channels are laid out as one.
    EXPECT_EQ(cv::countNonZero(a.frames[0].reshape(1)), 0);
}

TEST_F(VideoRecorder, RecordingAtTenFramesPerSecondWritesAboutOneFramePer100Ms)
{
    SetImage(Pattern(640, 480, CV_8UC3));
    rec.ApplySettings(0, 0);
    ASSERT_DOUBLE_EQ(rec.recordRate, 10.0);
    StartThread();
    const QString path = dir.filePath("rate.avi");
    QElapsedTimer timer;
    // Started before the command, so the elapsed time covers the whole recording and the upper
    // bound below cannot come out too small.
    timer.start();
    ASSERT_EQ(Record(path), 1);
    WaitRecording(1);
    ASSERT_TRUE(WaitFor([&] { return rec.framesWritten >= 10; }));
    rec.RequestStop();
    WaitRecording(0);
    const qint64 elapsed = timer.elapsed();

    const AviContents a = ReadAvi(path, false);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    // The frame count outlives the recording and must match what the file really holds.
    EXPECT_EQ(int(a.frames.size()), rec.framesWritten.load());
    // Never faster than the rate: a busy machine only makes it slower. The
    // stop writes one frame at once.
    EXPECT_LE(double(a.frames.size()), elapsed / 100.0 + 2) << "elapsed " << elapsed << " ms";
}

TEST_F(VideoRecorder, EveryEventDuringARecordingWritesOneFrameAtOnce)
{
    SetImage(Pattern(640, 480, CV_8UC3));
    StartThread();
    rec.ApplySettings(0, 0);
    // Set after ApplySettings, which would put the rate of the chosen table row back.
    rec.recordRate = 0.033333;  // 30 s between frames: only the events write
    const QString path = dir.filePath("events.avi");
    ASSERT_EQ(Record(path), 1);
    WaitRecording(1);
    // A second start while recording changes nothing but still writes a frame.
    rec.recordStartEvent.Set();
    // The second log line shows that the thread has taken the repeated start, so the stop cannot
    // overtake it.
    ASSERT_TRUE(WaitFor([] { return CountLog("VideoCtrl : Record Event Start ") == 2; }));
    EXPECT_EQ(rec.recording, 1);
    rec.RequestStop();
    WaitRecording(0);
    ASSERT_TRUE(WaitFor([] { return CountLog("VideoCtrl : Record Event Fin ") == 1; }));
    const AviContents a = ReadAvi(path, false);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    // One frame comes from the repeated start and one from the stop. The first start writes none
    // by itself, and the next timed frame would be 30 s away.
    EXPECT_EQ(a.frames.size(), 2u);
}

TEST_F(VideoRecorder, StoppingCompletesAFileFfprobeReadsWithTheImagePixels)
{
    const cv::Mat image = Pattern(640, 480, CV_8UC3);
    SetImage(image);
    rec.ApplySettings(1, 1);
    StartThread();
    // A name with Japanese characters and a blank has to reach both the file system and ffprobe
    // unchanged.
    const QString path = dir.filePath("録画 テスト.avi");
    ASSERT_EQ(Record(path), 1);
    EXPECT_EQ(liveStarts, 1);
    EXPECT_EQ(p->fileRequests.size(), 1);
    EXPECT_TRUE(p->fileRequests[0].save);
    EXPECT_EQ(p->fileRequests[0].defaultExt, "avi");
    EXPECT_EQ(p->fileRequests[0].initialName, "*.avi");
    EXPECT_EQ(p->fileRequests[0].filter, "AVI File (*.avi)|*.avi||");
    WaitRecording(1);
    ASSERT_TRUE(WaitFor([&] { return rec.framesWritten >= 2; }));
    rec.RequestStop();
    WaitRecording(0);
    EXPECT_TRUE(p->messages.isEmpty());

    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_GE(a.frames.size(), 2u);
    const ProbeResult probe = Probe(path);
    // Without this a missing ffprobe would show up as a row of wrong values.
    ASSERT_TRUE(probe.ran);
    EXPECT_EQ(probe.codec, "rawvideo");
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.height, 480);
    EXPECT_EQ(probe.rate, "5/1");
    EXPECT_EQ(probe.frames, int(a.frames.size()));
    EXPECT_EQ(probe.decoded, int(a.frames.size()));
    // The picture never changes during the recording and already has the recording size, so every
    // frame must equal it exactly.
    for (const cv::Mat& f : a.frames)
        EXPECT_EQ(cv::norm(f, image, cv::NORM_INF), 0);
    EXPECT_EQ(CountLog("Video Control Thread Run "), 1);
    EXPECT_EQ(CountLog("VideoCtrl : Record Event Start "), 1);
    EXPECT_EQ(CountLog("VideoCtrl : Record Event Fin "), 1);
}

TEST_F(VideoRecorder, AStopWhileIdleOnlyLogs)
{
    StartThread();
    rec.RequestStop();
    // An idle stop changes no state a test could wait for; the log line is the only sign that the
    // thread has handled it.
    ASSERT_TRUE(WaitFor([] { return CountLog("VideoCtrl : Record Event Fin ") == 1; }));
    EXPECT_EQ(rec.recording, 0);
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
}

TEST_F(VideoRecorder, StoppingLiveDisplayEndsTheRecording)
{
    rec.OnLiveStopped();  // idle: nothing to end
    // A stop event left set here would end the next recording as soon as it began.
    EXPECT_FALSE(rec.recordStopEvent.IsSet());
    StartThread();
    const QString path = dir.filePath("live.avi");
    ASSERT_EQ(Record(path), 1);
    WaitRecording(1);
    rec.OnLiveStopped();
    WaitRecording(0);
    EXPECT_TRUE(ReadAvi(path, false).error.isEmpty());
}

TEST_F(VideoRecorder, APathThatCannotBeCreatedIsReportedAndNothingStarts)
{
    StartThread();
    const QString path = dir.filePath("no such folder/clip.avi");
    // The command answers 1 when started, 0 when the operator backs out and -1 when the file
    // cannot be created.
    EXPECT_EQ(Record(path), -1);
    ASSERT_EQ(p->messages.size(), 1);
    EXPECT_TRUE(p->messages[0].text.startsWith(QStringLiteral("動画ファイルを作成できません。")))
        << p->messages[0].text.toStdString();
    EXPECT_TRUE(p->messages[0].text.contains(path));
    // The reason in the operator's language, as every other message gives it.
    EXPECT_TRUE(p->messages[0].text.contains(QString::fromUtf8("フォルダがありません")))
        << p->messages[0].text.toStdString();
    // The file is tried before live display is started, so a bad path leaves the camera alone.
    EXPECT_EQ(liveStarts, 0);
    EXPECT_FALSE(rec.recordStartEvent.IsSet());
    EXPECT_FALSE(rec.IsStartPending());
    EXPECT_EQ(rec.recording, 0);
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
    // Directories are listed here as well: the missing folder must not have been created on the
    // way.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(VideoRecorder, AStartOnTheThreadThatCannotCreateTheFileIsShownOnTheUiThread)
{
    StartThread();
    // Setting the path and the event directly goes round the command and its early check, so
    // creating the file fails on the video thread.
    rec.SetFilePath(dir.filePath("missing/clip.avi"));
    rec.recordStartEvent.Set();
    ASSERT_TRUE(WaitFor([&] { return !p->messages.isEmpty(); }));
    EXPECT_TRUE(p->messages[0].text.startsWith(QStringLiteral("動画ファイルを作成できません。")));
    EXPECT_EQ(rec.recording, 0);
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
}

TEST_F(VideoRecorder, AnExistingFileIsReplacedOnlyAfterTheQuestion)
{
    StartThread();
    const QString path = dir.filePath("old.avi");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    p->answers.enqueue(PA_CANCEL);
    EXPECT_EQ(Record(path), 0);
    ASSERT_EQ(p->messages.size(), 1);
    EXPECT_EQ(p->messages[0].text, QStringLiteral("このファイルは既に存在します。上書きしますか？"));
    EXPECT_EQ(p->messages[0].buttons, int(PB_OKCANCEL));
    EXPECT_EQ(p->messages[0].icon, int(PI_QUESTION));
    // Still the 7 bytes of "keep me": asking the question must neither truncate nor replace the
    // file.
    EXPECT_EQ(QFileInfo(path).size(), 7);
    EXPECT_FALSE(rec.IsStartPending());

    p->answers.enqueue(PA_OK);
    ASSERT_EQ(Record(path), 1);
    WaitRecording(1);
    rec.RequestStop();
    WaitRecording(0);
    const AviContents a = ReadAvi(path, false);
    EXPECT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    // The replacement leaves nothing beside the target, such as a working file or a backup.
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"old.avi"});
}

TEST_F(VideoRecorder, ACancelledFileDialogStartsNothing)
{
    StartThread();
    // No file answer was queued, so the dialog counts as cancelled and the callback must not run.
    EXPECT_EQ(rec.RecordCommand([this] { ++liveStarts; return true; }), 0);
    EXPECT_EQ(liveStarts, 0);
    EXPECT_FALSE(rec.recordStartEvent.IsSet());
}

TEST_F(VideoRecorder, TheSizeLimitEndsTheRecordingWithACompleteFileAndANotice)
{
    std::mutex m;
    QStringList notices;
    // The notice is called on the video thread, hence the mutex around the list here and in the
    // reads below.
    rec.SetNotice([&](const QString& text) {
        std::lock_guard<std::mutex> lk(m);
        notices << text;
    });
    rec.ApplySettings(0, 0);
    // Room for exactly three 320 x 240 frames. Each takes 8 + 230400 = 230408 bytes, and the two
    // parts that grow with the frame count take 32 + 24 = 56 and 8 + 48 = 56, which makes 691336
    // bytes beyond the header. A fourth frame cannot fit.
    rec.fileSizeLimit = CAviWriter::HEADER_BYTES + 3 * (8 + 320 * 240 * 3) + (32 + 3 * 8) + (8 + 3 * 16);
    StartThread();
    const QString path = dir.filePath("limit.avi");
    ASSERT_EQ(Record(path), 1);
    // Seeing the 1 first matters: the state is also 0 before the start, and waiting for 0 alone
    // would succeed at once.
    WaitRecording(1);
    WaitRecording(0);  // by itself
    // The notice follows the end of the recording on the video thread.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lk(m);
        return !notices.isEmpty();
    }));
    {
        std::lock_guard<std::mutex> lk(m);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(QStringLiteral("上限"))) << notices[0].toStdString();
        EXPECT_TRUE(notices[0].contains(path));
    }
    const ProbeResult probe = Probe(path);
    EXPECT_EQ(probe.frames, 3);
    EXPECT_EQ(probe.decoded, 3);
}

// A disk that refuses to grow mid-recording: the recording ends by itself,
// the frames written so far stay in a complete file and the operator is told.
TEST_F(VideoRecorder, AFullDiskEndsTheRecordingAndKeepsTheFramesWritten)
{
    // Everything in this test runs on one thread, so the notice arrives during the failing
    // WriteFrame and the list can be read afterwards without the mutex.
    std::mutex m;
    QStringList notices;
    rec.SetNotice([&](const QString& text) {
        std::lock_guard<std::mutex> lk(m);
        notices << text;
    });
    SetImage(Pattern(320, 240, CV_8UC3));
    rec.ApplySettings(0, 0);
    const QString path = dir.filePath("full.avi");
    rec.SetFilePath(path);
    ASSERT_EQ(rec.StartRecording(), 1);
    ASSERT_EQ(rec.WriteFrame(app.document), 1);
    ASSERT_EQ(rec.WriteFrame(app.document), 1);

    // A file size limit on the process plays the full disk. It applies to every file the process
    // writes, so the old limit is put back right after the one call, before any check can leave
    // the test.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error the
    // recorder can handle.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The two frames already written fit and the third, 230408 bytes, does not. The spare 1000
    // bytes leave room for what completes the file after the failure.
    small.rlim_cur = CAviWriter::HEADER_BYTES + 2 * (8 + 320 * 240 * 3) + 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int third = rec.WriteFrame(app.document);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(third, 0);
    // WriteFrame has ended the recording itself; no StopRecording is called here.
    EXPECT_EQ(rec.recording, 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("書き込めない"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("2 フレーム")));
    const AviContents a = ReadAvi(path, false);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(a.frames.size(), 2u);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"full.avi"});
}

// A pair of selections and the indexes and rate that must be in force afterwards.
struct SettingsCase {
    int rate, size;
    int wantRateIndex, wantSizeIndex;
    double wantRate;
};

TEST(VideoSettings, OnlySelectionsInsideTheOfferedTablesAreTaken)
{
    // Both tables have rows 0 to 3, and the two selections are judged separately: {0, 4} takes
    // rate 0 but keeps size 1, and {-1, 2} keeps rate 1, 5 frames a second, but takes size 2.
    const SettingsCase cases[] = {
        {0, 3, 0, 3, 10.0}, {3, 0, 3, 0, 1.0},  {2, 2, 2, 2, 2.0},   {-1, 2, 1, 2, 5.0},
        {4, 1, 1, 1, 5.0},  {0, 4, 0, 1, 10.0}, {-1, -1, 1, 1, 5.0},
    };
    for (const SettingsCase& c : cases) {
        // A new recorder for each case, because a refused selection keeps the value before it,
        // which here has to be the default and not the last case's choice.
        CVideoRecorder rec;
        rec.ApplySettings(c.rate, c.size);
        EXPECT_EQ(rec.rateIndex, c.wantRateIndex) << c.rate << "," << c.size;
        EXPECT_EQ(rec.sizeIndex, c.wantSizeIndex) << c.rate << "," << c.size;
        EXPECT_DOUBLE_EQ(rec.recordRate, c.wantRate) << c.rate << "," << c.size;
    }
}

TEST(VideoSettings, EachRunStartsAtFiveFramesPerSecondAndVga)
{
    CVideoRecorder rec;
    EXPECT_EQ(rec.rateIndex, 1);
    EXPECT_EQ(rec.sizeIndex, 1);
    EXPECT_DOUBLE_EQ(rec.recordRate, rec.rateTable[1].rate);
    EXPECT_EQ(rec.rateCount, 4);
    EXPECT_EQ(rec.sizeCount, 4);
    EXPECT_EQ(rec.threadRunning, 0);
    EXPECT_EQ(rec.recording, 0);
}

TEST(VideoControlLoop, WithoutAnApplicationReturnsAtOnce)
{
    CVideoRecorder rec;
    // Called on the test's own thread, so a loop that did not return would hang the test.
    EXPECT_EQ(rec.VideoControlLoop(nullptr), 0);
    EXPECT_EQ(rec.threadRunning, 0);
}

// Quitting the program mid-recording: the shutdown's stop event reaches the
// thread while it records, and the file is complete before the thread ends.
TEST(VideoShutdown, QuittingWhileRecordingCompletesTheFile)
{
    FreshTestHome();
    // Declared outside the application's block, so its messages can still be checked after the
    // application is gone.
    CScopedPrompter p;
    QTemporaryDir dir;
    const QString path = dir.filePath("quit.avi");
    {
        // This test does not use the fixture, so it empties the log itself; lines of earlier tests
        // would spoil the count below.
        std::lock_guard<std::mutex> lk(g_logMutex);
        g_logLines.clear();
    }
    LogInstance().debugSink = CaptureLog;
    {
        CAppRoot app;
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(app.cameras.videoThread.joinable());
        ASSERT_TRUE(WaitFor([&] { return app.cameras.videoRecorder.threadRunning == 1; }));
        {
            auto lk = app.document.LockImage();
            app.document.currentImage.FromMat(Pattern(1280, 1024, CV_8UC3));
        }
        app.cameras.videoRecorder.ApplySettings(0, 1);
        p->AnswerFile(path);
        ASSERT_EQ(app.cameras.videoRecorder.RecordCommand(), 1);
        ASSERT_TRUE(WaitFor([&] { return app.cameras.videoRecorder.framesWritten >= 2; }));
        // Called with the recording still running and no stop requested by the test.
        app.ExitInstance();
        EXPECT_EQ(app.cameras.videoRecorder.threadRunning, 0);
        EXPECT_EQ(app.cameras.videoRecorder.recording, 0);
        EXPECT_FALSE(app.cameras.videoThread.joinable());
        // The lock may go only after the thread has ended, because the thread takes the picture
        // under it for its frames.
        EXPECT_FALSE(app.document.imageLock);
    }
    // Removed only after the application has been destroyed, so the thread's last line is in the
    // list.
    LogInstance().debugSink = nullptr;
    EXPECT_EQ(CountLog("Video Control Thread Stop ( 1 ) "), 1);
    const AviContents a = ReadAvi(path);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_GE(a.frames.size(), 1u);
    // The frame total stored in the file has to agree with the frames found, which shows that the
    // file was completed and not just cut off.
    EXPECT_EQ(a.totalFrames, a.frames.size());
    const ProbeResult probe = Probe(path);
    EXPECT_EQ(probe.codec, "rawvideo");
    EXPECT_EQ(probe.width, 640);
    EXPECT_EQ(probe.height, 480);
    EXPECT_EQ(probe.rate, "10/1");
    EXPECT_EQ(probe.frames, int(a.frames.size()));
    EXPECT_EQ(probe.decoded, int(a.frames.size()));
    EXPECT_TRUE(p->messages.isEmpty());
}

TEST(VideoShutdown, AnApplicationThatNeverRanItsShutdownStillStopsTheThread)
{
    FreshTestHome();
    auto app = std::make_unique<CAppRoot>();
    ASSERT_TRUE(app->InitInstance());
    // Waits for the loop to be running, so the destructor meets a live thread and not one that is
    // still starting.
    ASSERT_TRUE(WaitFor([&] { return app->cameras.videoRecorder.threadRunning == 1; }));
    app.reset();  // std::terminate on a thread still joinable
}
