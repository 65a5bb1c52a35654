#include "acquire/CVideoRecorder.h"

#include "acquire/CRecordingJournal.h"
#include "image/CSharedImage.h"
#include "platform/CProgramFolder.h"
#include "platform/JapaneseReason.h"
#include "platform/CPrompter.h"
#include "settings/CLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <opencv2/imgproc.hpp>

namespace {
// Settings are stored as positions in these tables, so the order of the rows matters: position 1
// is 5 frames per second here and 640x480 below, which the defaults in the header match.
const VideoRate RATES[] = {{10.0, "10"}, {5.0, "5"},   {2.0, "2"},     {1.0, "1"},
                           {0.5, "1/2"}, {0.2, "1/5"}, {0.1, "1/10"}, {0.033333, "1/30"}};
const VideoSize SIZES[] = {{320, 240, "QVGA(320x240)"},
                           {640, 480, "VGA(640x480)"},
                           {800, 600, "SVGA(800x600)"},
                           {1280, 1024, "SXGA(1280x1024)"}};

// 8-bit, as the AVI frames are.
cv::Mat To8Bit(const cv::Mat& m)
{
    // The result shares its pixels with m; nothing is copied for an image that is 8-bit already.
    if (m.depth() == CV_8U)
        return m;
    cv::Mat out;
    // A 16-bit value is divided by 256: 256 becomes 1, and 65535 gives about 255.996, which rounds
    // up and is saturated to 255. Other depths are not scaled, only rounded and cut to 0..255.
    m.convertTo(out, CV_8U, m.depth() == CV_16U ? 1.0 / 256.0 : 1.0);
    return out;
}
}

CVideoRecorder::CVideoRecorder()
{
    for (int i = 0; i < TABLE_SIZE; ++i) {
        // Rows beyond the source tables become zeros with an empty label: with TABLE_SIZE 10 these
        // are rate rows 8 and 9 and size rows 4 to 9.
        rateTable[i] = i < int(std::size(RATES)) ? RATES[i] : VideoRate{0.0, ""};
        sizeTable[i] = i < int(std::size(SIZES)) ? SIZES[i] : VideoSize{0, 0, ""};
    }
}

// Stops no thread. The video control thread works on this object, so StopThread has to come before
// destruction.
CVideoRecorder::~CVideoRecorder() = default;

QString CVideoRecorder::FilePath() const
{
    std::lock_guard<std::mutex> lk(stateLock);
    return filePath;
}

void CVideoRecorder::SetFilePath(const QString& path)
{
    std::lock_guard<std::mutex> lk(stateLock);
    filePath = path;
}

// Takes stateLock itself, and the mutex is not recursive: a caller that already holds it would
// deadlock. StartRecording and PrepareRecording therefore call this outside their own locked
// blocks.
QString CVideoRecorder::JournalFolder() const
{
    {
        std::lock_guard<std::mutex> lk(stateLock);
        if (!journalFolder.isEmpty())
            return journalFolder;
    }
    return CRecordingJournal::FolderIn(ProgramFolder());
}

void CVideoRecorder::SetJournalFolder(const QString& folder)
{
    std::lock_guard<std::mutex> lk(stateLock);
    journalFolder = folder;
}

void CVideoRecorder::SetNotice(std::function<void(const QString&)> fn)
{
    std::lock_guard<std::mutex> lk(stateLock);
    notice = std::move(fn);
}

QString CVideoRecorder::CreateErrorText(const QString& path, const QString& reason)
{
    // Both texts go into one arg call, so a "%2" that happens to be in the path is not taken for a
    // placeholder.
    return QStringLiteral("動画ファイルを作成できません。\n%1\n(%2)").arg(path, JapaneseReason(reason));
}

// Called without stateLock held. The handler is copied under the lock and run after its release,
// so it may itself call methods that lock. With neither a handler nor an application object the
// text is dropped.
void CVideoRecorder::Notify(const QString& text)
{
    std::function<void(const QString&)> fn;
    {
        std::lock_guard<std::mutex> lk(stateLock);
        fn = notice;
    }
    if (fn) {
        fn(text);
        return;
    }
    // Worker threads never show windows: the application's thread does.
    if (QCoreApplication* qapp = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            qapp, [text] { Prompter().MessageBox(text, PB_OK, PI_WARNING); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- video thread

int CVideoRecorder::VideoControlLoop(CSharedImage* app)
{
    if (!app)
        return 0;
    threadRunning = 1;
    Log(LogInstance(), LOG_INFO, "Video Control Thread Run ");
    // The position in this list is the number tested below: 0 ends the thread, 1 starts a
    // recording, 2 stops one. Any other result, such as a timeout, just begins the next round.
    const std::vector<CAutoEvent*> events = {&threadStopEvent, &recordStartEvent, &recordStopEvent};
    int result = 0;
    for (;;) {
        int which;
        if (recording) {
            // The file's own rate, so pacing and header always agree.
            const long interval = static_cast<long>(1000.0 / (writer ? writer->Rate() : recordRate.load()));
            // This wait is the frame clock: 5 frames per second give 200 ms, 1/30 gives 30000 ms.
            // An event cuts the wait short, and one more frame is still written before that event
            // is handled.
            which = CAutoEvent::WaitAny(events, interval);
            result = WriteFrame(*app);
        } else {
            which = CAutoEvent::WaitAny(events, 100);
        }
        if (which == 0)
            break;
        if (which == 1) {
            Log(LogInstance(), LOG_INFO, "VideoCtrl : Record Event Start ");
            result = StartRecording();
            recordStartEvent.Reset();
        } else if (which == 2) {
            // The recording may have ended by itself in WriteFrame just above, or never have
            // begun; the request is then only used up.
            if (recording)
                StopRecording();
            recordStopEvent.Reset();
            Log(LogInstance(), LOG_INFO, "VideoCtrl : Record Event Fin ");
        }
    }
    // The file is completed before threadRunning drops to 0, so the polling in StopThread also
    // waits for this work.
    if (recording)
        StopRecording();
    {
        // A start prepared but never taken leaves nothing behind.
        std::lock_guard<std::mutex> lk(stateLock);
        pendingWriter.reset();
    }
    // A signal left set would end the loop at once if the thread were started again.
    threadStopEvent.Reset();
    Log(LogInstance(), LOG_INFO, "Video Control Thread Stop ( %d ) ", result);
    threadRunning = 0;
    return 1;
}

int CVideoRecorder::StartRecording()
{
    if (recording)
        return 0;
    std::unique_ptr<CAviWriter> prepared;
    QString path;
    {
        std::lock_guard<std::mutex> lk(stateLock);
        // The move empties pendingWriter, so a prepared file can be taken only once. The path is
        // read under the same lock and so belongs to that file.
        prepared = std::move(pendingWriter);
        path = filePath;
    }
    // Without a prepared file one is opened here from the current settings. This runs on the video
    // thread, so a failure is reported through Notify rather than by an error returned to a
    // dialog.
    if (!prepared) {
        const int index = std::clamp(sizeIndex.load(), 0, sizeCount - 1);
        prepared = std::make_unique<CAviWriter>();
        prepared->SetSizeLimit(fileSizeLimit);
        prepared->SetJournalFolder(JournalFolder());
        QString why;
        if (!prepared->Open(path, sizeTable[index].width, sizeTable[index].height, recordRate, &why)) {
            Log(LogInstance(), LOG_INFO, "VideoCtrl : Record File Error %s (%s) ", qUtf8Printable(path),
                qUtf8Printable(why));
            Notify(CreateErrorText(path, why));
            return 0;
        }
    }
    // Taken from the file, not from the settings, which may have changed since it was prepared.
    recordWidth = prepared->Width();
    recordHeight = prepared->Height();
    writer = std::move(prepared);
    framesWritten = 0;
    lastCheckpoint = std::chrono::steady_clock::now();
    // Set last: a thread that sees recording as 1 finds the size and the zeroed frame count of
    // this recording.
    recording = 1;
    return 1;
}

bool CVideoRecorder::StopRecording()
{
    if (!writer) {
        recording = 0;
        return true;
    }
    // Path and count are copied now because the writer is gone by the time they are logged.
    const QString path = writer->Path();
    const int frames = writer->FrameCount();
    QString why;
    const bool ok = writer->Close(&why);
    writer.reset();
    // Cleared only after Close, so PrepareRecording keeps refusing a new recording while the old
    // file is being completed.
    recording = 0;
    if (!ok) {
        Log(LogInstance(), LOG_INFO, "VideoCtrl : Record Close Error %s (%s) ", qUtf8Printable(path),
            qUtf8Printable(why));
        Notify(QStringLiteral("動画ファイルを完成できません。\n%1\n(%2)").arg(path, JapaneseReason(why)));
    } else {
        Log(LogInstance(), LOG_INFO, "VideoCtrl : Record File %s ( %d frames ) ", qUtf8Printable(path), frames);
    }
    return ok;
}

// Chooses between three ways to reach the output size. An image of exactly that size is used as it
// is; one at least as tall as 4:3 is cut to its middle 4:3 band and scaled; a wider one is fitted
// whole between black borders. The copies are deep, so converting and scaling can run after the
// image lock is released.
cv::Mat CVideoRecorder::GrabFrame(CSharedImage& app, int outWidth, int outHeight)
{
    cv::Mat source;
    bool band = false;
    {
        auto lk = app.LockImage();
        const CImageMem& img = app.SharedImage();
        if (img.image && !img.image->empty()) {
            const int w = img.image->cols, h = img.image->rows;
            // Height of a 4:3 band over the full width. 1280x1024 gives 960, cut from row 32 on;
            // 1920x1080 gives 1440, more than the image has, so the whole image is taken. Widths
            // below 4 give 0 and also take the whole image.
            const int d = (w / 4) * 3;
            if (w == outWidth && h == outHeight)
                img.image->copyTo(source);
            else if (d > 0 && d <= h) {
                (*img.image)(cv::Rect(0, (h - d) / 2, w, d)).copyTo(source);
                band = true;
            } else
                img.image->copyTo(source);
        }
    }
    // With no image on screen a black frame is recorded, so the recording goes on and keeps its
    // timing.
    if (source.empty())
        return cv::Mat(outHeight, outWidth, CV_8UC3, cv::Scalar::all(0));
    source = To8Bit(source);
    if (source.cols == outWidth && source.rows == outHeight)
        return source;
    cv::Mat frame;
    if (band) {
        cv::resize(source, frame, cv::Size(outWidth, outHeight), 0, 0, cv::INTER_LINEAR);
        return frame;
    }
    // Wider than 4:3: the whole image, proportions kept, centred on black.
    const double scale = std::min(double(outWidth) / source.cols, double(outHeight) / source.rows);
    // 1920x1080 into 640x480 has scale 1/3, which gives 640x360 placed at row 60. The lower bound
    // of 1 keeps a very thin image from rounding to an empty rectangle.
    const int fw = std::clamp(static_cast<int>(source.cols * scale + 0.5), 1, outWidth);
    const int fh = std::clamp(static_cast<int>(source.rows * scale + 0.5), 1, outHeight);
    frame = cv::Mat(outHeight, outWidth, source.type(), cv::Scalar::all(0));
    // inner is a view into frame. It already has the size and type resize needs, so the pixels
    // land in frame instead of in a new buffer.
    cv::Mat inner = frame(cv::Rect((outWidth - fw) / 2, (outHeight - fh) / 2, fw, fh));
    cv::resize(source, inner, inner.size(), 0, 0, cv::INTER_LINEAR);
    return frame;
}

int CVideoRecorder::WriteFrame(CSharedImage& app)
{
    if (!recording || !writer)
        return 0;
    const cv::Mat frame = GrabFrame(app, writer->Width(), writer->Height());
    QString why;
    const int r = writer->WriteFrame(frame, &why);
    if (r == CAviWriter::WRITE_OK) {
        ++framesWritten;
        const auto now = std::chrono::steady_clock::now();
        // Tested only after a written frame, so at rates below one per second each frame brings a
        // checkpoint. The time is stored before the attempt, and a failed one is therefore not
        // repeated until the interval has passed again.
        if (now - lastCheckpoint >= std::chrono::milliseconds(CHECKPOINT_MS)) {
            lastCheckpoint = now;
            // A refused index costs only what a kill would: the next frame
            // meets the same disk and ends the recording if need be.
            if (!writer->Checkpoint(&why))
                Log(LogInstance(), LOG_INFO, "VideoCtrl : Record Index Error %s (%s) ", qUtf8Printable(writer->Path()),
                    qUtf8Printable(why));
        }
        return 1;
    }

    // Path and frame count are saved first because StopRecording destroys the writer.
    const QString path = writer->Path();
    Log(LogInstance(), LOG_INFO, "VideoCtrl : Record Stopped %s (%s) ", qUtf8Printable(path), qUtf8Printable(why));
    const int frames = writer->FrameCount();
    // When completing the file fails, StopRecording has already told the operator; the message
    // below is only for a file that was completed.
    if (StopRecording()) {
        const QString head = r == CAviWriter::WRITE_FULL
                                 ? QStringLiteral("動画ファイルが上限のサイズに達したため、録画を停止しました。")
                                 : QStringLiteral("動画ファイルに書き込めないため、録画を停止しました。(%1)").arg(JapaneseReason(why));
        Notify(head + QStringLiteral("\n%1\nそれまでの %2 フレームは保存されています。").arg(path).arg(frames));
    }
    return 0;
}

// ---------------------------------------------------------- user-interface thread

bool CVideoRecorder::PrepareRecording(const QString& path, QString* error)
{
    if (recording || IsStartPending()) {
        if (error)
            *error = QStringLiteral("録画中です。");
        return false;
    }
    // Size and rate are fixed in the file from here on; later changes of the settings affect the
    // next one.
    const int index = std::clamp(sizeIndex.load(), 0, sizeCount - 1);
    auto w = std::make_unique<CAviWriter>();
    w->SetSizeLimit(fileSizeLimit);
    w->SetJournalFolder(JournalFolder());
    QString why;
    if (!w->Open(path, sizeTable[index].width, sizeTable[index].height, recordRate, &why)) {
        Log(LogInstance(), LOG_INFO, "VideoCtrl : Record File Error %s (%s) ", qUtf8Printable(path),
            qUtf8Printable(why));
        if (error)
            *error = CreateErrorText(path, why);
        return false;
    }
    // The path and the open file are published together, and only after Open succeeded. A failure
    // leaves the previous path in place.
    std::lock_guard<std::mutex> lk(stateLock);
    filePath = path;
    pendingWriter = std::move(w);
    return true;
}

bool CVideoRecorder::IsStartPending() const
{
    std::lock_guard<std::mutex> lk(stateLock);
    return pendingWriter != nullptr;
}

int CVideoRecorder::RecordCommand(const std::function<bool()>& startLive, const std::function<bool()>& confirm)
{
    if (recording || IsStartPending())
        return 0;
    // The old file stays until the new recording is complete and replaces it.
    const QString path =
        Prompter().SaveFileName(QString::fromLatin1(FILE_FILTER), QStringLiteral("avi"), QStringLiteral("*.avi"));
    if (path.isEmpty())
        return 0;
    if (confirm && !confirm())
        return 0;
    if (!threadRunning) {
        Prompter().MessageBox(QStringLiteral("録画スレッドが動作していないため、録画できません。"), PB_OK, PI_WARNING);
        return -1;
    }
    QString error;
    if (!PrepareRecording(path, &error)) {
        Prompter().MessageBox(error, PB_OK, PI_WARNING);
        return -1;
    }
    if (startLive && !startLive()) {
        // Live display did not start: nothing was recorded yet.
        std::lock_guard<std::mutex> lk(stateLock);
        pendingWriter.reset();
        return 0;
    }
    recordStartEvent.Set();
    return 1;
}

int CVideoRecorder::FinishInterrupted()
{
    int finished = 0;
    for (const CRecordingJournal::Entry& e : CRecordingJournal::Interrupted(JournalFolder())) {
        // Compared as absolute paths, since the two may be spelled differently. When they are
        // equal there is no new name to mention in the question.
        const bool inPlace = QFileInfo(e.partial).absoluteFilePath() == QFileInfo(e.target).absoluteFilePath();
        const QString question =
            inPlace ? QStringLiteral("前回の録画は途中で中断されています。\n%1\n\n録画されたフレームで動画ファイルを完成しますか？\n"
                                     "(キャンセルするとファイルはそのまま残ります)")
                          .arg(e.target)
                    : QStringLiteral("前回の録画は途中で中断されています。\n%1\n\n録画されたフレームで動画ファイルを完成し、"
                                     "次の名前で保存しますか？\n%2\n(キャンセルするとファイルはそのまま残ります)")
                          .arg(e.partial, e.target);
        // Declining removes the journal entry, so the same recording is not offered again.
        if (Prompter().MessageBox(question, PB_OKCANCEL, PI_QUESTION) != PA_OK) {
            Log(LogInstance(), LOG_INFO, "VideoCtrl : Interrupted Record Left %s ", qUtf8Printable(e.partial));
            CRecordingJournal::Forget(e);
            continue;
        }
        CAviWriter w;
        QString why;
        const bool ok = w.Recover(e.partial, e.target, &why);
        const int frames = w.FrameCount();
        // Close runs only after a successful Recover, and the entry is forgotten only when both
        // succeed.
        if (ok && w.Close(&why)) {
            CRecordingJournal::Forget(e);
            ++finished;
            Log(LogInstance(), LOG_INFO, "VideoCtrl : Interrupted Record Finished %s ( %d frames ) ",
                qUtf8Printable(e.target), frames);
            Prompter().MessageBox(
                QStringLiteral("中断された録画を完成しました。\n%1\n(%2 フレーム)").arg(e.target).arg(frames), PB_OK,
                PI_INFORMATION);
        } else {
            // Kept for the next start: the reason (a full disk) may pass.
            Log(LogInstance(), LOG_INFO, "VideoCtrl : Interrupted Record Error %s (%s) ", qUtf8Printable(e.partial),
                qUtf8Printable(why));
            Prompter().MessageBox(QStringLiteral("中断された録画を完成できません。\n%1\n(%2)\n"
                                                 "ファイルはそのまま残ります。次回の起動時にもう一度尋ねます。")
                                      .arg(e.partial, JapaneseReason(why)),
                                  PB_OK, PI_WARNING);
        }
    }
    return finished;
}

void CVideoRecorder::RequestStop()
{
    recordStopEvent.Set();
}

// Also covers a file prepared but not yet taken by the loop. When idle no event is set, so no
// stale stop request waits for the next recording.
void CVideoRecorder::OnLiveStopped()
{
    if (recording || IsStartPending())
        recordStopEvent.Set();
}

// A running recording is not affected: the loop paces by the writer's rate and frames take the
// writer's size.
void CVideoRecorder::ApplySettings(int selectedRate, int selectedSize)
{
    if (selectedRate >= 0 && selectedRate < rateCount) {
        rateIndex = selectedRate;
        recordRate = rateTable[selectedRate].rate;
    }
    if (selectedSize >= 0 && selectedSize < sizeCount)
        sizeIndex = selectedSize;
}

void CVideoRecorder::StartThread(std::thread& thread, CSharedImage* app)
{
    // A second call while the thread object is in use does nothing; assigning over a joinable
    // std::thread would terminate the program.
    if (thread.joinable())
        return;
    thread = std::thread([this, app] { VideoControlLoop(app); });
}

bool CVideoRecorder::StopThread(std::thread& thread)
{
    if (!thread.joinable())
        return true;
    threadStopEvent.Set();
    for (int i = 0; i < 100 && threadRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (threadRunning) {
        Log(LogInstance(), LOG_INFO, "Video Control Thread did not stop; abandoned ");
        // The detached thread still uses this recorder and the shared image, so both must outlive
        // it.
        thread.detach();
        return false;
    }
    thread.join();  // the loop has returned or is about to
    return true;
}
