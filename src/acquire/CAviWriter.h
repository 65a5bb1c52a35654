#pragma once
// Writes an uncompressed AVI: one video stream of 24-bit BI_RGB frames, bottom
// row first, rows padded to 4 bytes. Past one RIFF of RIFF_LIMIT bytes the
// file goes on in OpenDML form (AVI 2.0): further 'AVIX' RIFFs, a standard
// index ('ix00') per RIFF and a super index ('indx') in the stream header,
// with the legacy 'idx1' kept for the first RIFF so AVI 1.0 readers still
// play its frames.
// The file is written beside the target under a name of its own
// ("clip.recording.avi" for "clip.avi") and renamed over the target only when
// Close completes it, so a failed recording never leaves a broken file in
// place of a good one; as for every saved file, a link is followed and the
// replaced file's mode kept. Where the folder takes no new file but the
// target may be written, the recording is written into the target itself.
//
// While it grows the file stays readable: Checkpoint writes an index of the
// current RIFF's frames so far (a standard index chunk inside its 'movi' list)
// and points the super index and the headers' counts and sizes at it. Nothing
// written before is overwritten but those header fields, each by one small
// write, so a process killed at any moment leaves the frames up to its last
// checkpoint indexed and every complete frame in place; the frames reach the
// disk before the headers point at them, so a power cut leaves as much. Recover reads such a
// file back and Close then completes it.
#include "acquire/CRecordingJournal.h"

#include <QString>
#include <cstdint>
#include <limits>
#include <opencv2/core.hpp>
#include <vector>

class CAviWriter {
public:
    // Size of each RIFF: AVI 1.0 readers and most RIFF tools expect the first
    // one below 1 GiB; the later ones follow the same rule, as other writers do.
    static constexpr int64_t RIFF_LIMIT = int64_t(1) << 30;
    // RIFFs the super index has room for: 1 TiB at the default RIFF size.
    static constexpr int SUPER_INDEX_ENTRIES = 1024;
    static constexpr int64_t NO_SIZE_LIMIT = std::numeric_limits<int64_t>::max();
    // Bytes before the first frame (headers, the reserved super index).
    static constexpr int64_t HEADER_BYTES = 212 + 32 + 16 * SUPER_INDEX_ENTRIES + 268 + 12;

    enum WriteResult { WRITE_OK = 1, WRITE_FULL = 0, WRITE_FAILED = -1 };

    CAviWriter();
    ~CAviWriter();  // an open file is discarded (see Discard)
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Creates the file being written; false with *error when it cannot be
    // created. With a journal folder set, a note of the recording is kept
    // there until Close or Discard.
    bool Open(const QString& path, int width, int height, double framesPerSecond, QString* error = nullptr);
    // Takes up an interrupted recording (partial, to go to target): its
    // complete frames are kept, a torn last one dropped. Close completes it.
    bool Recover(const QString& partial, const QString& target, QString* error = nullptr);
    // Appends one frame of exactly width x height, 8-bit with 1 or 3 channels
    // (grey is written as colour). WRITE_FULL: the frame would pass the size
    // limit (or the super index is full) and was not written; WRITE_FAILED:
    // the disk refused it (the frame is dropped, the frames before it stay
    // intact).
    int WriteFrame(const cv::Mat& frame, QString* error = nullptr);
    // Indexes the frames written so far, so that a reader finds them should
    // the file never be closed. Does nothing when no frame came since the
    // last one, or when the RIFF or the size limit has no room for it (the
    // next frame or Close indexes them then). False when the disk refused.
    bool Checkpoint(QString* error = nullptr);
    // Writes the indexes, patches the frame counts and renames the file over
    // the target. False with *error when that fails; the file being written
    // is removed.
    bool Close(QString* error = nullptr);
    // Drops the file being written; the target is left as it was. A file
    // written in place cannot be taken back: it is completed as it stands.
    void Discard();

    // Where notes of recordings in progress are kept (none by default).
    void SetJournalFolder(const QString& folder) { journalFolder = folder; }
    // The name of the file being written for a target (the first choice).
    static QString PartialPathFor(const QString& target);

    bool IsOpen() const { return fd >= 0; }
    bool InPlace() const { return inPlace; }
    const QString& PartialPath() const { return partial; }
    int FrameCount() const { return static_cast<int>(totalFrames); }
    int RiffCount() const { return static_cast<int>(superIndex.size()) + (IsOpen() ? 1 : 0); }
    int Width() const { return width; }
    int Height() const { return height; }
    double Rate() const { return rate; }
    const QString& Path() const { return target; }
    // Bytes the file would have if closed now.
    int64_t ClosedSize() const;
    // A cap on the whole file (none by default), for tests of a recording
    // that has to end.
    void SetSizeLimit(int64_t bytes) { sizeLimit = bytes; }
    // The size of each RIFF; RIFF_LIMIT unless a test wants many small ones.
    // Takes effect from the next frame.
    void SetRiffSize(int64_t bytes) { riffSize = bytes; }

    // The AVI rate as dwRate / dwScale, reduced (10 -> 10/1, 0.5 -> 1/2).
    static void RateFraction(double framesPerSecond, uint32_t* rate, uint32_t* scale);

private:
    struct SuperEntry {
        int64_t offset;  // of an 'ix00' chunk
        uint32_t size;   // of that chunk, header included
        uint32_t frames;
    };
    bool CreateFile(const QString& path, QString* error);
    bool WriteHeaders(QString* error);
    bool WriteAt(int64_t position, const void* data, int64_t size);
    bool Write32At(int64_t position, uint32_t value);
    // Bytes the current RIFF's indexes take when it is finished with n frames.
    int64_t IndexBytes(int64_t n) const;
    // The current RIFF's standard index chunk over its frames so far.
    std::vector<unsigned char> StandardIndex() const;
    // Points the headers at the current RIFF's index entry: the super index
    // entry, the entries in use, the frame counts and the RIFF's sizes.
    bool PointHeadersAt(const SuperEntry& entry, int64_t moviEnd, int64_t riffEnd);
    // Marks the checkpoint indexes the headers no longer point at as JUNK.
    void JunkStaleIndexes();
    // Writes the current RIFF's indexes and sizes; false (errno set) when the
    // disk refuses, with the RIFF left open and nothing lost.
    bool FinishRiff();
    bool StartRiff();
    // Allocates the file's blocks up to end; false (errno set) when the disk
    // is full.
    bool Reserve(int64_t end);
    void CloseHandle();
    // Closes and removes the file being written (never the target).
    void Drop();

    int fd = -1;
    QString target;
    QString partial;  // the file being written; target itself when in place
    bool inPlace = false;
    QString journalFolder;
    CRecordingJournal journal;
    int width = 0;
    int height = 0;
    int rowBytes = 0;  // padded
    double rate = 0;
    int64_t sizeLimit = NO_SIZE_LIMIT;
    int64_t riffSize = RIFF_LIMIT;
    int64_t riffStart = 0;   // offset of the current RIFF's header
    int64_t moviStart = 0;   // offset of the current 'movi' LIST
    int64_t endPos = 0;      // end of the last complete chunk
    int64_t reservedEnd = 0;  // blocks allocated up to here
    bool reserving = true;
    uint32_t firstRiffFrames = 0;
    int64_t totalFrames = 0;
    std::vector<uint32_t> riffFrames;  // the current RIFF's chunks, from its 'movi' four-character code
    std::vector<SuperEntry> superIndex;  // the finished RIFFs
    SuperEntry checkpoint{0, 0, 0};       // the current RIFF's last checkpoint index (frames 0: none)
    std::vector<int64_t> staleIndexes;    // checkpoint indexes to mark JUNK
    std::vector<unsigned char> chunk;    // reused frame buffer
};
