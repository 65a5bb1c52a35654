#pragma once
// The bytes of one image file as the decoders of CImageCodec see them (an
// opened regular file or a buffer), with the limits that bound the memory a
// decode may take.
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

class CRegularFile;

class CImageCodecSource {
public:
    CImageCodecSource(const CRegularFile& file, long long maxPixels);
    CImageCodecSource(const void* data, size_t size, long long maxPixels);

    uint64_t Size() const { return size; }
    // Up to n bytes at offset; -1 on a read error.
    long long ReadAt(uint64_t offset, void* buffer, size_t n) const;
    // Exactly n bytes at offset or false.
    bool ReadExact(uint64_t offset, void* buffer, size_t n) const;
    // The text of the last read error ("input/output error", ...).
    std::string ReadError() const;

    // Checks a header's size before anything is allocated: the pixel limit,
    // and for compressed data whether the file is large enough to hold it
    // (no codec used here packs more than about 1000 bytes into one).
    // bytesPerPixel: all the decoder holds per pixel while it decodes.
    bool CheckSize(const char* format, long long width, long long height, int bytesPerPixel, bool compressed,
                   std::string& error) const;
    // Turns an image stored with orientation 2 to 8 (Exif and TIFF share the
    // codes: 1 is top row first, left column first) the right way up.
    static void OrientUpright(cv::Mat& image, int orientation);
    // out.create that reports failure instead of throwing.
    static bool Allocate(cv::Mat& out, int rows, int cols, int type, std::string& error);

    // Decoded data beyond this needs a file of at least 1/MAX_RATIO its size.
    static constexpr long long FREE_DECODED_BYTES = 64LL << 20;
    static constexpr long long MAX_RATIO = 2048;

private:
    const CRegularFile* file = nullptr;
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    long long maxPixels = 0;
    mutable int lastErrno = 0;
};
