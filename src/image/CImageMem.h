#pragma once
// The program's image buffer: one 8-bit image (or, as loaded, 16-bit) with
// its width, height, depth and channel count. Rows are top row first and
// padded to a multiple of 4 bytes, so a QImage can wrap the pixels directly.
#include <QImage>
#include <QString>
#include <memory>
#include <opencv2/core.hpp>

class QPainter;

// Depth codes of the image library (bits per channel).
enum ImageDepth { IMAGE_DEPTH_8U = 8, IMAGE_DEPTH_16U = 16, IMAGE_DEPTH_32F = 32 };

// A rectangle as the painting routines report it: left, top, right, bottom.
struct ImageRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ImageRect&) const = default;
};

class CImageMem {
public:
    CImageMem();
    CImageMem(const CImageMem& other);
    CImageMem& operator=(const CImageMem& other);  // Copy
    virtual ~CImageMem();

    virtual CImageMem& Copy(const CImageMem& source);
    // 1 done, 0 cancelled (empty path and the dialog cancelled). An unreadable
    // file leaves the buffer as it was and still gives 1.
    virtual int Load(const QString& path);
    // 1 written (also when the library failed), 0 with no buffer.
    virtual int Save(const QString& path);
    virtual int Create(int width, int height, int depth, int channels);
    virtual int Allocate();
    virtual int Release();

    // Save that tells the truth: the file is encoded in memory and replaces the
    // target only when complete. On failure *error names the reason.
    bool SaveChecked(const QString& path, QString* error = nullptr) const;
    // Reads a file into a new buffer; false (and *error) when it cannot be read.
    bool LoadChecked(const QString& path, QString* error = nullptr);

    // The pixel buffer; null when none is allocated. The matrix views storage
    // with the padded row stride: write into it (copyTo, OpenCV outputs of the
    // same size and type), never assign another matrix to it.
    std::unique_ptr<cv::Mat> image;
    int width = 640;
    int height = 480;
    int depth = IMAGE_DEPTH_8U;
    int channels = 1;

    // Exchanges pixels and size fields with other without copying; lets a
    // filter write into a spare buffer and keep the old one as it was.
    void Swap(CImageMem& other) noexcept;

    // Makes other a second buffer over these pixels without copying them:
    // they stay alive while either holds them, and a write through one shows
    // in the other.
    void ShareWith(CImageMem& other) const;

    bool HasImage() const { return image != nullptr; }
    int Step() const { return image ? static_cast<int>(image->step[0]) : 0; }
    uchar* Bits() const { return image ? image->data : nullptr; }
    int CvType() const;
    // Bytes per row for the given size, padded to 4.
    static int PaddedStep(int width, int channels, int depth);

    // A QImage over the pixels, without a copy (8-bit, 1 or 3 channels only;
    // a null QImage otherwise). Keep this buffer alive and unchanged while it is used.
    QImage WrapQImage() const;

    // Copies an OpenCV matrix (8-bit or 16-bit, 1, 3 or 4 channels; 4 become 3)
    // into this buffer, reallocating when the format differs.
    bool FromMat(const cv::Mat& source);

private:
    cv::Mat storage;  // owns the padded rows
};

// Paints the image 1:1 at the painter's origin.
void DrawTo(const CImageMem& image, QPainter* painter);
// Paints into (left, top)-(right, bottom), stretched, or with proportions kept
// at the painter's origin; outRect receives the painted rectangle.
void DrawFitted(const CImageMem& image, QPainter* painter, int left, int top, int right, int bottom,
                bool keepAspect, ImageRect* outRect = nullptr);
