// A recording whose program is killed: a child process records (the video
// thread of a real recorder) and is killed with SIGKILL at a random moment;
// ffmpeg then decodes all but at most the last 2 s of its frames, and the next
// start of the main frame offers to finish it and does.
//
// QLX_RECORDING_KILLS=N runs N kills (default 3), QLX_RECORDING_KILL_SEED
// picks their moments, QLX_RECORDING_KILL_SECONDS the span they fall in.
#include "acquire/AviCheck.h"
#include "acquire/CAviWriter.h"
#include "acquire/CRecordingJournal.h"
#include "acquire/CVideoRecorder.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "common/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr int WIDTH = 320, HEIGHT = 240;
constexpr double RATE = 10.0;
constexpr int64_t FRAME_CHUNK = 8 + int64_t(WIDTH) * 3 * HEIGHT;

// Picture number k: uniform rows whose values spell k, so that any decoded
// frame tells which picture it was.
cv::Mat Picture(int k)
{
    cv::Mat m(HEIGHT, WIDTH, CV_8UC3);
    for (int y = 0; y < HEIGHT; ++y)
        m.row(y).setTo(cv::Scalar(k & 0xFF, (k >> 8) & 0xFF, (y * 7 + k) & 0xFF));
    return m;
}
int PictureNumber(const cv::Mat& m)
{
    const cv::Vec3b p = m.at<cv::Vec3b>(0, 0);
    const int k = p[0] | p[1] << 8;
    return cv::norm(m, Picture(k), cv::NORM_INF) == 0 ? k : -1;
}

int EnvInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Starts this test program again as the recording child.
pid_t StartChild(const QString& target, const QString& journal)
{
    const QByteArray exe = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray t = QFile::encodeName(target), j = QFile::encodeName(journal);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QLX_RECORDING_CHILD_TARGET", t.constData(), 1);
        ::setenv("QLX_RECORDING_CHILD_JOURNAL", j.constData(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, 1);
        ::execl(exe.constData(), exe.constData(), "--gtest_also_run_disabled_tests",
                "--gtest_filter=RecordingKill.DISABLED_ChildRecordsUntilKilled", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

struct KillRow {
    int run;
    qint64 killedAtMs;  // after the file appeared
    double megabytes;
    int complete;       // complete frames in the file
    int decoded;        // by ffmpeg, as left
    int recovered;      // frames of the finished file
};
}

// The child: records the changing picture at 10 frames a second until killed
// (or, as a guard, for a minute).
TEST(RecordingKill, DISABLED_ChildRecordsUntilKilled)
{
    const QString target = qEnvironmentVariable("QLX_RECORDING_CHILD_TARGET");
    ASSERT_FALSE(target.isEmpty());
    CAppRoot app;
    app.document.imageLock = std::make_unique<std::recursive_mutex>();
    CVideoRecorder& rec = app.cameras.videoRecorder;
    rec.SetJournalFolder(qEnvironmentVariable("QLX_RECORDING_CHILD_JOURNAL"));
    rec.ApplySettings(0, 0);  // 10 frames a second, 320 x 240
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int k = 0; !stop; ++k) {
            {
                auto lk = app.document.LockImage();
                app.document.currentImage.FromMat(Picture(k));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    rec.StartThread(app.cameras.videoThread, &app.document);
    rec.SetFilePath(target);
    rec.recordStartEvent.Set();
    for (int i = 0; i < 600; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    feeder.join();
    rec.StopThread(app.cameras.videoThread);
}

TEST(RecordingKill, AKilledRecordingStaysReadableAndIsFinishedAtTheNextStart)
{
    const int runs = EnvInt("QLX_RECORDING_KILLS", 3);
    const int seed = EnvInt("QLX_RECORDING_KILL_SEED", 25);
    const double span = EnvInt("QLX_RECORDING_KILL_SECONDS", 3);
    std::mt19937 random(static_cast<unsigned>(seed));
    std::vector<KillRow> table;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        const QString home = FreshTestHome();
        QTemporaryDir dir;
        const QString target = dir.filePath("clip.avi");
        {
            QFile old(target);  // the old recording stays until the new one is finished
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old recording");
        }
        const QString partial = CAviWriter::PartialPathFor(target);
        // A moment in the run's share of the span, as a file size: kills land
        // in frames, in indexes and in header updates alike.
        std::uniform_real_distribution<double> at(span * run / runs, span * (run + 1) / runs);
        const int64_t killSize = CAviWriter::HEADER_BYTES + int64_t(at(random) * RATE * FRAME_CHUNK);

        const pid_t child = StartChild(target, CRecordingJournal::FolderIn(home));
        ASSERT_GT(child, 0);
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(partial); }));
        QElapsedTimer since;
        since.start();
        const bool reached = WaitFor([&] { return QFileInfo(partial).size() >= killSize; });
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(reached) << "the child stopped recording";
        ASSERT_TRUE(WIFSIGNALED(status));

        KillRow row{run, since.elapsed(), QFileInfo(partial).size() / 1e6, 0, 0, 0};
        {
            // Complete frames left, read as the finishing does (on a copy).
            const QString copy = dir.filePath("copy.avi");
            ASSERT_TRUE(QFile::copy(partial, copy));
            CAviWriter scan;
            ASSERT_TRUE(scan.Recover(copy, copy));
            row.complete = scan.FrameCount();
            scan.Discard();
            QFile::remove(copy);
        }
        const std::vector<cv::Mat> decoded = DecodeWithFfmpeg(partial, WIDTH, HEIGHT);
        row.decoded = int(decoded.size());
        int last = -1;
        for (size_t i = 0; i < decoded.size(); ++i) {
            const int k = PictureNumber(decoded[i]);
            ASSERT_GE(k, last) << "decoded frame " << i << " is not a picture recorded in order";
            last = k;
        }
        EXPECT_LE(row.decoded, row.complete);
        EXPECT_GE(row.decoded, row.complete - int(2 * RATE)) << "more than the last 2 s lost";
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), QByteArray("old recording"));
        }

        // The next start, through the main frame: asked, finished, told.
        {
            CScopedPrompter prompter;
            prompter->answers.enqueue(PA_OK);
            auto app = std::make_unique<CAppRoot>();
            app->document.imageLock = std::make_unique<std::recursive_mutex>();
            CMainFrame* frame = CreateMainFrame(*app, {"qlxmeasure"});
            ASSERT_TRUE(WaitFor([&] { return prompter->messages.size() >= 2; }));
            EXPECT_TRUE(prompter->messages[0].text.startsWith(QStringLiteral("前回の録画は途中で中断されています。")));
            EXPECT_TRUE(prompter->messages[0].text.contains(target));
            EXPECT_EQ(prompter->messages[0].buttons, int(PB_OKCANCEL));
            EXPECT_TRUE(prompter->messages[1].text.startsWith(QStringLiteral("中断された録画を完成しました。")))
                << prompter->messages[1].text.toStdString();
            delete frame;
        }
        EXPECT_EQ(FilesIn(dir.path()), QStringList{"clip.avi"});
        EXPECT_EQ(FilesIn(CRecordingJournal::FolderIn(home)), QStringList());
        const AviContents a = ReadAvi(target);
        ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
        row.recovered = int(a.frames.size());
        EXPECT_EQ(row.recovered, row.complete);
        EXPECT_EQ(Probe(target).decoded, row.complete);
        table.push_back(row);
    }
    std::printf("kill  after ms   file MB  complete  decoded  lost s  finished\n");
    for (const KillRow& r : table)
        std::printf("%4d  %8lld  %8.2f  %8d  %7d  %6.1f  %8d\n", r.run, static_cast<long long>(r.killedAtMs),
                    r.megabytes, r.complete, r.decoded, (r.complete - r.decoded) / RATE, r.recovered);
}

// An interrupted recording the operator does not want finished stays as it
// is, and is not asked about again.
TEST(RecordingKill, CancelLeavesTheFileAndAsksNoMore)
{
    const QString home = FreshTestHome();
    QTemporaryDir dir;
    const QString target = dir.filePath("left.avi");
    const QString journal = CRecordingJournal::FolderIn(home);
    // A recording whose process ends without closing it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        CAviWriter w;
        w.SetJournalFolder(journal);
        if (!w.Open(target, WIDTH, HEIGHT, RATE))
            ::_exit(1);
        for (int i = 0; i < 3; ++i)
            w.WriteFrame(Picture(i));
        w.Checkpoint();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QString partial = CAviWriter::PartialPathFor(target);
    ASSERT_EQ(CRecordingJournal::Interrupted(journal).size(), 1);
    const QByteArray left = [&] {
        QFile f(partial);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    for (int start = 0; start < 2; ++start) {
        CScopedPrompter prompter;
        prompter->answers.enqueue(PA_CANCEL);
        auto app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        CMainFrame* frame = CreateMainFrame(*app, {"qlxmeasure"});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(prompter->messages.size(), start == 0 ? 1 : 0) << "start " << start;
        delete frame;
    }
    QFile f(partial);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), left);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(DecodeWithFfmpeg(partial, WIDTH, HEIGHT).size(), 3u);
}
