/*
 * Gives the decoders one way to read, whether the bytes lie in an open file or in memory, and
 * guards the memory they take. ReadAt is the base of all reading and uses the file when there is
 * one, else the buffer. Neither is owned, so both must outlive the source. A decoder can check a
 * header with CheckSize, then allocate, then turn the finished image upright.
 */
#include "image/CImageCodecSource.h"

#include "platform/CRegularFile.h"

#include <cerrno>
#include <cstring>

CImageCodecSource::CImageCodecSource(const CRegularFile& f, long long limit)
    : file(&f), size(f.Size()), maxPixels(limit)
{
}

CImageCodecSource::CImageCodecSource(const void* bytes, size_t n, long long limit)
    : data(static_cast<const unsigned char*>(bytes)), size(n), maxPixels(limit)
{
}

long long CImageCodecSource::ReadAt(uint64_t offset, void* buffer, size_t n) const
{
    if (file) {
        const long long r = file->ReadAt(offset, buffer, n);
        // Kept at once, before another call can overwrite errno. A later successful read does not
        // clear it.
        if (r < 0)
            lastErrno = errno;
        return r;
    }
    // Must come before the subtraction below, which would wrap for an offset past the end. With
    // size 10, offset 6 and n 8, 4 bytes are copied.
    if (offset >= size)
        return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
    std::memcpy(buffer, data + offset, count);
    return static_cast<long long>(count);
}

// A short read and a read error both give false; ReadError is empty if no read has failed so far.
bool CImageCodecSource::ReadExact(uint64_t offset, void* buffer, size_t n) const
{
    return ReadAt(offset, buffer, n) == static_cast<long long>(n);
}

std::string CImageCodecSource::ReadError() const
{
    return lastErrno ? CRegularFile::ErrnoText(lastErrno) : std::string();
}

bool CImageCodecSource::CheckSize(const char* format, long long width, long long height, int bytesPerPixel,
                                  bool compressed, std::string& error) const
{
    if (width <= 0 || height <= 0) {
        error = std::string("the ") + format + " file has no valid image size";
        return false;
    }
    const std::string dims = std::to_string(width) + " x " + std::to_string(height);
    // Checked before the product, which could overflow.
    if (width > maxPixels || height > maxPixels || width * height > maxPixels || width > INT32_MAX / 4 ||
        height > INT32_MAX / 4) {
        error = "the image is " + dims + " pixels, more than the limit of " + std::to_string(maxPixels) +
                " pixels (QLX_MAX_PIXELS)";
        return false;
    }
    // 10000 x 10000 pixels at 3 bytes make 300,000,000 bytes, above the free 64 MiB, so a
    // compressed file needs at least 300,000,000 / 2048 = 146,484 bytes.
    const long long decodedBytes = width * height * bytesPerPixel;
    if (compressed && decodedBytes > FREE_DECODED_BYTES &&
        static_cast<unsigned long long>(decodedBytes) / MAX_RATIO > size) {
        error = std::string("the ") + format + " file is damaged: " + std::to_string(size) +
                " bytes cannot hold an image of " + dims + " pixels";
        return false;
    }
    return true;
}

bool CImageCodecSource::Allocate(cv::Mat& out, int rows, int cols, int type, std::string& error)
{
    try {
        out.create(rows, cols, type);
    } catch (const std::exception&) {
        out.release();
        error = "not enough memory";
        return false;
    }
    return true;
}

void CImageCodecSource::OrientUpright(cv::Mat& image, int orientation)
{
    cv::Mat t;
    // Codes 5 to 8 swap width and height. For 6, rows AB, CD transpose to AC, BD and flip to CA,
    // DB: a quarter turn clockwise. Code 8 turns the other way.
    switch (orientation) {
    case 2: cv::flip(image, t, 1); break;
    case 3: cv::flip(image, t, -1); break;
    case 4: cv::flip(image, t, 0); break;
    case 5: cv::transpose(image, t); break;
    case 6: cv::transpose(image, t); cv::flip(t, t, 1); break;
    case 7: cv::transpose(image, t); cv::flip(t, t, -1); break;
    case 8: cv::transpose(image, t); cv::flip(t, t, 0); break;
    default: return;
    }
    image = t;
}
