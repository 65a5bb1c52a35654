/*
 * Turns files or bytes in memory into matrices and back, leaving the work on each format to its
 * own codec. Read and Decode wrap their input in a CImageCodecSource carrying the pixel limit in
 * force and hand it to DecodeSource, which picks the decoder by content, not by name. Write goes
 * the other way: the extension picks the format, Encode fills a buffer, and then the file is
 * saved. The atomic pixel limit is the one value shared between calls.
 */
#include "image/CImageCodec.h"

#include "image/CBmpCodec.h"
#include "image/CImageCodecSource.h"
#include "image/CJpegCodec.h"
#include "image/CPngCodec.h"
#include "image/CTiffCodec.h"
#include "platform/CRegularFile.h"
#include "platform/CheckedSave.h"

#include <QFileInfo>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>

namespace {
// The environment is read once, at the first call, so a later change of the variable has no
// effect. The whole text must be a positive decimal number: "5000000" is taken, while "5000k", "0"
// and "-1" give the default because of the end pointer and v > 0 tests.
std::atomic<long long>& LimitStore()
{
    static std::atomic<long long> limit = [] {
        const char* text = std::getenv("QLX_MAX_PIXELS");
        char* end = nullptr;
        const long long v = text ? std::strtoll(text, &end, 10) : 0;
        return (text && end && *end == '\0' && v > 0) ? v : CImageCodec::DEFAULT_PIXEL_LIMIT;
    }();
    return limit;
}

// 16 bits keep their upper 8; float 0..1 becomes 0..255.
cv::Mat To8Bit(const cv::Mat& image)
{
    // An 8-bit image comes back as a second header on the same pixels, not a copy, so callers must
    // not write into the result.
    if (image.depth() == CV_8U)
        return image;
    cv::Mat out(image.size(), CV_MAKETYPE(CV_8U, image.channels()));
    if (image.depth() == CV_16U) {
        // n counts samples, not pixels, so one loop serves any channel count. Going row by row
        // through ptr allows for padding between rows. The shift maps 65535 to 255 and 255 to 0.
        const size_t n = static_cast<size_t>(image.cols) * image.channels();
        for (int y = 0; y < image.rows; ++y) {
            const uint16_t* s = image.ptr<uint16_t>(y);
            uchar* d = out.ptr<uchar>(y);
            for (size_t i = 0; i < n; ++i)
                d[i] = static_cast<uchar>(s[i] >> 8);
        }
    } else {
        // convertTo rounds and saturates: 0.5 becomes 128, while 1.2 ends at 255 and -0.1 at 0
        // instead of wrapping.
        image.convertTo(out, CV_8U, 255.0);
    }
    return out;
}

bool DecodeSource(const CImageCodecSource& source, cv::Mat& out, std::string& error, const CImageReadOptions& options)
{
    // Released before the first read, so that the early returns below leave out empty.
    out.release();
    unsigned char magic[8] = {};
    const long long got = source.ReadAt(0, magic, sizeof magic);
    if (got < 0) {
        error = source.ReadError();
        return false;
    }
    if (got == 0) {
        error = "the file is empty";
        return false;
    }
    bool ok;
    try {
        // A file shorter than 8 bytes is no error here: got is passed as the size, so only bytes
        // really read are compared.
        switch (CImageCodec::FormatForContent(magic, static_cast<size_t>(got))) {
        case IMAGE_FORMAT_BMP: ok = CBmpCodec::Decode(source, out, error); break;
        case IMAGE_FORMAT_PNG: ok = CPngCodec::Decode(source, out, error); break;
        case IMAGE_FORMAT_JPEG: ok = CJpegCodec::Decode(source, out, error); break;
        case IMAGE_FORMAT_TIFF: ok = CTiffCodec::Decode(source, out, error); break;
        default:
            error = "not an image file (BMP, PNG, JPEG or TIFF)";
            return false;
        }
        // Stays inside the try because the conversion allocates a second image and can throw as
        // the decoders can.
        if (ok && options.mode == CImageReadOptions::READ_BGR8)
            out = CImageCodec::ToBgr8(out);
    } catch (const std::exception&) {
        out.release();
        error = "not enough memory";
        return false;
    }
    // A decoder may fail after it has filled part of out; the release keeps such a picture from
    // the caller.
    if (!ok)
        out.release();
    return ok;
}

// A negative maxPixels counts like 0 and takes the process-wide limit.
long long EffectiveLimit(const CImageReadOptions& options)
{
    return options.maxPixels > 0 ? options.maxPixels : CImageCodec::PixelLimit();
}

}

long long CImageCodec::PixelLimit() { return LimitStore().load(); }

// An image that is already 8-bit with 3 channels is returned sharing its pixels with the argument.
// In the other cases cvtColor or To8Bit allocates a new buffer, so the argument's pixels stay as
// they were.
cv::Mat CImageCodec::ToBgr8(const cv::Mat& image)
{
    if (image.empty())
        return image;
    cv::Mat bgr = To8Bit(image);
    if (bgr.channels() == 1)
        cv::cvtColor(bgr, bgr, cv::COLOR_GRAY2BGR);
    else if (bgr.channels() == 4)
        cv::cvtColor(bgr, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// Zero or less goes back to DEFAULT_PIXEL_LIMIT, not to the value the environment gave.
void CImageCodec::SetPixelLimit(long long pixels)
{
    LimitStore().store(pixels > 0 ? pixels : DEFAULT_PIXEL_LIMIT);
}

ImageFileFormat CImageCodec::FormatForPath(const QString& path)
{
    const QString s = QFileInfo(path).suffix().toLower();
    if (s == QLatin1String("bmp"))
        return IMAGE_FORMAT_BMP;
    if (s == QLatin1String("png"))
        return IMAGE_FORMAT_PNG;
    if (s == QLatin1String("jpg") || s == QLatin1String("jpeg"))
        return IMAGE_FORMAT_JPEG;
    if (s == QLatin1String("tif") || s == QLatin1String("tiff"))
        return IMAGE_FORMAT_TIFF;
    return IMAGE_FORMAT_NONE;
}

// Each test checks size before it touches b, so short or empty data falls through to
// IMAGE_FORMAT_NONE. TIFF is accepted in both byte orders, "II" little-endian and "MM" big-endian,
// with version 42 (classic) or 43 (BigTIFF).
ImageFileFormat CImageCodec::FormatForContent(const void* data, size_t size)
{
    const auto* b = static_cast<const unsigned char*>(data);
    if (size >= 2 && b[0] == 'B' && b[1] == 'M')
        return IMAGE_FORMAT_BMP;
    if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return IMAGE_FORMAT_PNG;
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return IMAGE_FORMAT_JPEG;
    if (size >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return IMAGE_FORMAT_TIFF;
    return IMAGE_FORMAT_NONE;
}

bool CImageCodec::Read(const QString& path, cv::Mat& out, std::string& error, const CImageReadOptions& options)
{
    out.release();
    CRegularFile file;
    if (!file.Open(path, error))
        return false;
    return DecodeSource(CImageCodecSource(file, EffectiveLimit(options)), out, error, options);
}

// The buffer is not copied and must stay valid during the call. A size of 0 ends as "the file is
// empty" without data being dereferenced.
bool CImageCodec::Decode(const void* data, size_t size, cv::Mat& out, std::string& error,
                         const CImageReadOptions& options)
{
    return DecodeSource(CImageCodecSource(data, size, EffectiveLimit(options)), out, error, options);
}

bool CImageCodec::Encode(const cv::Mat& imageIn, ImageFileFormat format, std::vector<uchar>& bytes,
                         std::string& error, const CImageWriteOptions& options)
{
    bytes.clear();
    if (imageIn.empty()) {
        error = "no image";
        return false;
    }
    const int depth = imageIn.depth();
    if (depth != CV_8U && depth != CV_16U && depth != CV_32F) {
        error = "images of this sample type cannot be written";
        return false;
    }
    try {
        // Only the header is copied. Dropping alpha changes the type, so cvtColor allocates new
        // pixels and the caller's image is not altered. The depth test above leaves just sample
        // types that cvtColor accepts.
        cv::Mat image = imageIn;
        if (image.channels() == 4)
            cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
        if (image.channels() != 1 && image.channels() != 3) {
            error = "only grey and colour images can be written";
            return false;
        }
        switch (format) {
        case IMAGE_FORMAT_BMP: return CBmpCodec::Encode(To8Bit(image), bytes, error);
        case IMAGE_FORMAT_JPEG: return CJpegCodec::Encode(To8Bit(image), options.jpegQuality, bytes, error);
        case IMAGE_FORMAT_PNG:
            // PNG keeps 16 bits and only float is reduced to 8; BMP and JPEG are always reduced,
            // TIFF never.
            return CPngCodec::Encode(depth == CV_32F ? To8Bit(image) : image, options.pngCompression, bytes, error);
        case IMAGE_FORMAT_TIFF: return CTiffCodec::Encode(image, options, bytes, error);
        default:
            error = "unknown image format (use .bmp, .jpg, .png or .tif)";
            return false;
        }
    } catch (const std::exception&) {
        bytes.clear();
        error = "not enough memory";
        return false;
    }
}

bool CImageCodec::Write(const QString& path, const cv::Mat& image, std::string& error,
                        const CImageWriteOptions& options)
{
    std::vector<uchar> bytes;
    // Encoding comes first, so an unknown extension or a failed encode returns before the file at
    // path is touched.
    if (!Encode(image, FormatForPath(path), bytes, error, options))
        return false;
    QString why;
    // fromRawData does not copy: encoded points into bytes, which must stay alive and unchanged
    // until the save is done.
    const QByteArray encoded =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (!SaveFileChecked(path, encoded, &why)) {
        error = why.toStdString();
        return false;
    }
    return true;
}
