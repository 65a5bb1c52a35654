#pragma once
// Writes an uncompressed AVI (RIFF AVI 1.0): one video stream of 24-bit BI_RGB
// frames, bottom row first, rows padded to 4 bytes, with an idx1 index.
// The file is built beside the target under a temporary name and renamed over
// the target only when Close completes it, so a failed recording never leaves
// a broken file in place of a good one.
#include <QString>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

class QTemporaryFile;

class CAviWriter {
public:
    // AVI 1.0 files are kept below 1 GiB, as players and the RIFF readers of
    // most tools expect.
    static constexpr int64_t RIFF_LIMIT = int64_t(1) << 30;

    enum WriteResult { WRITE_OK = 1, WRITE_FULL = 0, WRITE_FAILED = -1 };

    CAviWriter();
    ~CAviWriter();  // an open file is discarded, the target left as it was
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Creates the temporary file; false with *error when it cannot be created.
    bool Open(const QString& path, int width, int height, double framesPerSecond, QString* error = nullptr);
    // Appends one frame of exactly width x height, 8-bit with 1 or 3 channels
    // (grey is written as colour). WRITE_FULL: the frame would pass the size
    // limit and was not written; WRITE_FAILED: the disk refused it (the frame
    // is dropped, the frames before it stay intact).
    int WriteFrame(const cv::Mat& frame, QString* error = nullptr);
    // Writes the index, patches the frame counts and renames the file over the
    // target. False with *error when that fails; the temporary is removed.
    bool Close(QString* error = nullptr);
    // Drops the file being written; the target is left as it was.
    void Discard();

    bool IsOpen() const { return file != nullptr; }
    int FrameCount() const { return static_cast<int>(index.size()); }
    int Width() const { return width; }
    int Height() const { return height; }
    double Rate() const { return rate; }
    const QString& Path() const { return target; }
    // Bytes the file would have if closed now.
    int64_t ClosedSize() const;
    // For tests of the limit; RIFF_LIMIT otherwise.
    void SetSizeLimit(int64_t bytes) { sizeLimit = bytes; }

    // The AVI rate as dwRate / dwScale, reduced (10 -> 10/1, 0.5 -> 1/2).
    static void RateFraction(double framesPerSecond, uint32_t* rate, uint32_t* scale);

private:
    struct IndexEntry {
        uint32_t offset;  // from the 'movi' four-character code
        uint32_t size;
    };
    bool WriteHeaders(QString* error);
    bool WriteAt(int64_t position, const void* data, int64_t size);

    std::unique_ptr<QTemporaryFile> file;
    QString target;
    int width = 0;
    int height = 0;
    int rowBytes = 0;  // padded
    double rate = 0;
    int64_t sizeLimit = RIFF_LIMIT;
    int64_t moviListPos = 0;  // offset of the 'movi' LIST size field
    int64_t endPos = 0;       // end of the last complete frame
    std::vector<IndexEntry> index;
    std::vector<unsigned char> chunk;  // reused frame buffer
};
