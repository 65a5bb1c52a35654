// Recording through the real main frame: the questions come before anything
// starts, and without a camera the picture on screen is recorded.
#include "acquire/CCameraService.h"
#include "LiveFixture.h"

#include "acquire/AviCheck.h"
#include "app/ui/CMainFrame.h"
#include "measure/UnsavedMeasurements.h"
#include "platform/CommandIds.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class RecordFrame : public LiveFixture {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        useMainFrame = true;
    }
    bool StartWith(int grabMode)
    {
        if (!Start(grabMode))
            return false;
        frame = qobject_cast<CMainFrame*>(app->mainWindow);
        return frame != nullptr;
    }
    QLabel* Field() const { return frame->findChild<QLabel*>(QStringLiteral("recordingField")); }
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

    QTemporaryDir dir;
    CMainFrame* frame = nullptr;
};
}

// 動画取込 over unsaved measurements asks before anything is prepared; with
// キャンセル no live display, no recording, no file, and the items stay.
TEST_F(RecordFrame, UnsavedMeasurementsAreAskedAboutBeforeTheRecordingStarts)
{
    ASSERT_TRUE(StartWith(1001));
    ASSERT_EQ(Live().liveState, LIVE_IDLE);
    ASSERT_EQ(app->document.measure.Add(ComputeLine, {5, 5}, {40, 30}), 1);
    const QString path = dir.filePath("asked.avi");
    CVideoRecorder& rec = app->cameras.videoRecorder;

    (*prompter)->AnswerFile(path);
    (*prompter)->answers.enqueue(PA_CANCEL);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    ASSERT_EQ((*prompter)->messages.size(), 1);
    EXPECT_EQ((*prompter)->messages[0].text, DiscardMeasurementsQuestion());
    EXPECT_EQ(Live().liveState, LIVE_IDLE);
    EXPECT_EQ(app->document.measure.count, 1);
    EXPECT_FALSE(rec.IsStartPending());
    EXPECT_FALSE(rec.recordStartEvent.IsSet());
    EXPECT_EQ(rec.recording, 0);
    EXPECT_EQ(Files(), QStringList());

    // OK: one question only, then live display and the recording.
    (*prompter)->messages.clear();
    (*prompter)->AnswerFile(path);
    (*prompter)->answers.enqueue(PA_OK);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    EXPECT_EQ((*prompter)->messages.size(), 1);
    EXPECT_NE(Live().liveState, LIVE_IDLE);
    EXPECT_EQ(app->document.measure.count, 0);
    ASSERT_TRUE(ProcessUntil([&] { return rec.framesWritten >= 2; }));
    ASSERT_TRUE(frame->ExecuteCommand(ID_CAMERA_STOP));
    ASSERT_TRUE(ProcessUntil([&] { return rec.recording == 0; }));
    EXPECT_TRUE(ReadAvi(path, false).error.isEmpty());
}

// With no camera the record command is offered and records the picture on
// screen at the chosen rate, following it when another picture is opened.
TEST_F(RecordFrame, WithoutACameraThePictureOnScreenIsRecorded)
{
    ASSERT_TRUE(StartWith(0));
    ASSERT_EQ(Live().liveState, LIVE_NO_CAMERA);
    const cv::Mat first(480, 640, CV_8UC3, cv::Scalar(30, 140, 220));
    const cv::Mat second(480, 640, CV_8UC3, cv::Scalar(200, 60, 10));
    const QString a = dir.filePath("first.bmp"), b = dir.filePath("second.bmp");
    ASSERT_TRUE(cv::imwrite(a.toStdString(), first));
    ASSERT_TRUE(cv::imwrite(b.toStdString(), second));
    View().OpenImageFile(a);

    CVideoRecorder& rec = app->cameras.videoRecorder;
    rec.ApplySettings(0, 1);  // 10 frames a second, VGA
    ASSERT_TRUE(frame->QueryCommand(ID_VIDEO_RECORD).enabled);
    const QString path = dir.filePath("still.avi");
    (*prompter)->AnswerFile(path);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
    EXPECT_TRUE((*prompter)->messages.isEmpty());
    EXPECT_EQ(Live().liveState, LIVE_NO_CAMERA);
    ASSERT_TRUE(ProcessUntil([&] { return rec.framesWritten >= 3 && Field()->isVisible(); }));
    View().OpenImageFile(b);
    const int atSwitch = rec.framesWritten;
    ASSERT_TRUE(ProcessUntil([&] { return rec.framesWritten >= atSwitch + 3; }));
    ASSERT_TRUE(frame->QueryCommand(ID_VIDEO_STOP).enabled);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_STOP));
    ASSERT_TRUE(ProcessUntil([&] { return rec.recording == 0; }));

    const AviContents avi = ReadAvi(path);
    ASSERT_TRUE(avi.error.isEmpty()) << avi.error.toStdString();
    ASSERT_GE(avi.frames.size(), 6u);
    // Every frame is one of the two pictures, never black: the first ones
    // the first picture, the last ones the second.
    for (size_t i = 0; i < avi.frames.size(); ++i) {
        const bool isFirst = cv::norm(avi.frames[i], first, cv::NORM_INF) == 0;
        const bool isSecond = cv::norm(avi.frames[i], second, cv::NORM_INF) == 0;
        EXPECT_TRUE(isFirst || isSecond) << "frame " << i;
    }
    EXPECT_EQ(cv::norm(avi.frames.front(), first, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(avi.frames.back(), second, cv::NORM_INF), 0);
    EXPECT_EQ(Probe(path).rate, "10/1");
}

// A folder that takes no new file, holding a target the operator may write
// (as another user, or read-only for this one): the recording goes into the
// target itself, after the question, and nothing else appears there.
TEST_F(RecordFrame, AFolderWhereOnlyTheTargetIsWritableGetsTheRecordingInPlace)
{
    ASSERT_TRUE(StartWith(0));
    constexpr uid_t NOBODY = 65534;
    const bool root = ::geteuid() == 0;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString folder = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + "/old.avi";
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old recording");
    }
    const QByteArray f = QFile::encodeName(folder), t = QFile::encodeName(target);
    if (root) {
        ASSERT_EQ(::chown(t.constData(), NOBODY, NOBODY), 0);
    }
    // Locked for this block only, whatever fails inside it.
    struct Locked {
        bool root;
        QByteArray folder;
        Locked(bool r, const QByteArray& f) : root(r), folder(f)
        {
            if (root)
                locked = ::setegid(NOBODY) == 0 && ::seteuid(NOBODY) == 0;
            else
                locked = ::chmod(folder.constData(), 0555) == 0;
        }
        ~Locked()
        {
            if (root) {
                (void)::seteuid(0);
                (void)::setegid(0);
            } else {
                ::chmod(folder.constData(), 0755);
            }
        }
        bool locked = false;
    };
    CVideoRecorder& rec = app->cameras.videoRecorder;
    int frames = 0;
    {
        Locked lock(root, f);
        ASSERT_TRUE(lock.locked);
        ASSERT_NE(::eaccess(f.constData(), W_OK), 0) << "the folder must refuse new files";
        (*prompter)->AnswerFile(target);
        (*prompter)->answers.enqueue(PA_OK);
        ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_RECORD));
        ASSERT_EQ((*prompter)->messages.size(), 1);
        EXPECT_EQ((*prompter)->messages[0].text, QStringLiteral("このファイルは既に存在します。上書きしますか？"));
        ASSERT_TRUE(ProcessUntil([&] { return rec.framesWritten >= 3; }))
            << (*prompter)->messages.back().text.toStdString();
        ASSERT_TRUE(frame->ExecuteCommand(ID_VIDEO_STOP));
        ASSERT_TRUE(ProcessUntil([&] { return rec.recording == 0; }));
        frames = rec.framesWritten;
    }
    EXPECT_EQ((*prompter)->messages.size(), 1) << (*prompter)->messages.back().text.toStdString();
    EXPECT_GE(frames, 3);
    const AviContents a = ReadAvi(target, false);
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    EXPECT_EQ(int(a.frames.size()), frames);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"old.avi"});
}
