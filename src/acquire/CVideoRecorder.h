#pragma once
// Video recording: the settings and state of the recorder and the video
// control thread, which samples the image on screen at the chosen rate and
// writes it at the chosen size into an uncompressed AVI file.
//
// Threads: the user-interface thread prepares and requests recordings and
// changes the settings; the video control thread owns the open file and
// writes the frames. They meet through the three events, the atomics and
// the fields guarded by stateLock.
#include "acquire/CAviWriter.h"
#include "platform/CAutoEvent.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CSharedImage;

struct VideoRate {
    double rate;  // frames per second
    const char* label;
};

struct VideoSize {
    int width;
    int height;
    const char* label;
};

class CVideoRecorder {
public:
    static constexpr int TABLE_SIZE = 10;
    static constexpr const char* FILE_FILTER = "AVI File (*.avi)|*.avi||";

    CVideoRecorder();
    ~CVideoRecorder();
    CVideoRecorder(const CVideoRecorder&) = delete;
    CVideoRecorder& operator=(const CVideoRecorder&) = delete;

    CAutoEvent threadStopEvent;
    CAutoEvent recordStartEvent;
    CAutoEvent recordStopEvent;
    std::atomic<int> threadRunning{0};
    std::atomic<int> recording{0};
    // Frames written into the current (or the last) recording; set to 0 as a
    // recording starts, before `recording` becomes 1.
    std::atomic<int> framesWritten{0};
    VideoRate rateTable[TABLE_SIZE];
    int rateCount = 4;
    VideoSize sizeTable[TABLE_SIZE];
    int sizeCount = 4;
    std::atomic<int> rateIndex{1};
    std::atomic<int> sizeIndex{1};
    std::atomic<double> recordRate{5.0};
    std::atomic<int> recordWidth{640};
    std::atomic<int> recordHeight{480};
    // A cap for tests: files stop growing here and are completed. None
    // otherwise: a recording runs until it is stopped or the disk is full.
    std::atomic<int64_t> fileSizeLimit{CAviWriter::NO_SIZE_LIMIT};

    QString FilePath() const;
    void SetFilePath(const QString& path);

    // --- the video control thread ---
    // Runs until threadStopEvent; returns 1, or 0 at once without a picture.
    int VideoControlLoop(CSharedImage* app);
    // Takes the file prepared by the user-interface thread, or creates one at
    // FilePath(). 1 recording, 0 already recording or the file cannot be made.
    int StartRecording();
    // Writes the image on screen as one frame. 1 written, 0 not recording or
    // the recording had to end (size limit, disk error).
    int WriteFrame(CSharedImage& app);
    // Completes the file and returns to idle; false when the file could not
    // be completed (the operator is told).
    bool StopRecording();

    // --- the user-interface thread ---
    // Creates the file of the next recording at the current size and rate, so
    // that a path that cannot be created is reported before anything starts.
    bool PrepareRecording(const QString& path, QString* error);
    // The record command: asks for the file (and before overwriting one),
    // then confirm (the questions of starting live display; false: nothing
    // starts), prepares the file, calls startLive, then signals the start.
    // startLive returns false when live display did not start: the prepared
    // file is dropped. 1 started, 0 cancelled, -1 failed (the operator was told).
    int RecordCommand(const std::function<bool()>& startLive = {}, const std::function<bool()>& confirm = {});
    // The stop command.
    void RequestStop();
    // Live display stopped: ends a recording that runs or is about to start.
    void OnLiveStopped();
    bool IsStartPending() const;
    // The settings dialog's result; out-of-range selections change nothing.
    void ApplySettings(int selectedRate, int selectedSize);

    // Starts the video control thread into `thread` (start-up).
    void StartThread(std::thread& thread, CSharedImage* app);
    // Signals threadStopEvent and polls threadRunning every 100 ms for at most
    // 10 s (shutdown). False when the thread had to be abandoned.
    bool StopThread(std::thread& thread);

    // At start: offers each interrupted recording of the journal folder for
    // finishing (indexed and renamed to its target) and says how it went.
    // Returns the number finished.
    int FinishInterrupted();
    // Where notes of recordings in progress are kept; the program folder's
    // "Recording" unless set.
    QString JournalFolder() const;
    void SetJournalFolder(const QString& folder);
    // A recording in progress is indexed at least this often, so that a
    // killed program leaves its frames readable up to about that long ago.
    static constexpr int CHECKPOINT_MS = 1000;

    // Where failures found on the video thread go. Without one, they are
    // posted to the application's thread and shown through the prompter.
    void SetNotice(std::function<void(const QString&)> notice);

    // Messages shown to the operator.
    static QString CreateErrorText(const QString& path, const QString& reason);

private:
    void Notify(const QString& text);
    // Frame for the recording size from the image on screen (the lock is held
    // only for the copy).
    cv::Mat GrabFrame(CSharedImage& app, int outWidth, int outHeight);

    mutable std::mutex stateLock;
    QString filePath;                            // guarded by stateLock
    std::unique_ptr<CAviWriter> pendingWriter;   // guarded by stateLock
    std::function<void(const QString&)> notice;  // guarded by stateLock
    QString journalFolder;                       // guarded by stateLock

    std::unique_ptr<CAviWriter> writer;  // the video thread's open file
    std::chrono::steady_clock::time_point lastCheckpoint;  // video thread
};
