/*
 * Reads and writes images through CImageCodec with fixed options, and finds an image's size from
 * its header without decoding it. ReadSize fetches the first 26 bytes, lets the codec name the
 * format from them, then takes the size from those bytes or goes on through the file for JPEG and
 * TIFF. Nothing is kept between calls.
 */
#include "batch/CBatchImageFile.h"

#include "image/CImageCodec.h"
#include "platform/CRegularFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

bool CBatchImageFile::CanWrite(const QString& path) { return CImageCodec::FormatForPath(path) != IMAGE_FORMAT_NONE; }

bool CBatchImageFile::Read(const QString& path, CBatchImage& image, std::string& error)
{
    CImageReadOptions options;
    options.mode = CImageReadOptions::READ_BGR8;
    return CImageCodec::Read(path, image.bgr, error, options);
}

bool CBatchImageFile::Write(const QString& path, const cv::Mat& bgr, std::string& error)
{
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        error = "no colour image to write";
        return false;
    }
    // Uncompressed TIFF: the tool's output is read again at once by other tools.
    CImageWriteOptions options;
    options.tiffCompression = CImageWriteOptions::TIFF_UNCOMPRESSED;
    return CImageCodec::Write(path, bgr, error, options);
}

namespace {
// The last of the n bytes is the most significant: 2C 01 gives 0x012C, 300. n is at most 4, the
// width of the result.
uint32_t Le(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t Be(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

bool TiffSize(const CRegularFile& file, const unsigned char* head, int& width, int& height)
{
    const bool little = head[0] == 'I';
    auto num = [little](const unsigned char* p, int n) { return little ? Le(p, n) : Be(p, n); };
    if (num(head + 2, 2) != 42)
        return false;  // BigTIFF and the like: no estimate
    const uint32_t ifd = num(head + 4, 4);
    unsigned char count[2];
    if (file.ReadAt(ifd, count, 2) != 2)
        return false;
    // The cap keeps a damaged count from asking for a large buffer; 512 entries of 12 bytes are
    // 6144 bytes.
    const uint32_t n = std::min<uint32_t>(num(count, 2), 512);
    std::vector<unsigned char> entries(n * 12);
    if (file.ReadAt(ifd + 2, entries.data(), entries.size()) != static_cast<long long>(entries.size()))
        return false;
    width = height = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char* e = entries.data() + i * 12;
        const uint32_t tag = num(e, 2), type = num(e + 2, 2);
        // A 16-bit value sits in the first two bytes of its four-byte field. Read as four bytes in
        // a big-endian file, 300 would come out as 19660800.
        const uint32_t value = type == 3 ? num(e + 8, 2) : type == 4 ? num(e + 8, 4) : 0;
        // The cap keeps the value positive once it is an int.
        if (tag == 256)
            width = static_cast<int>(std::min<uint32_t>(value, 1u << 30));
        else if (tag == 257)
            height = static_cast<int>(std::min<uint32_t>(value, 1u << 30));
    }
    return width > 0 && height > 0;
}

bool JpegSize(const CRegularFile& file, int& width, int& height)
{
    // Starts behind the two-byte start marker. Nine bytes then reach from a frame header's marker
    // to the end of its width.
    uint64_t at = 2;
    unsigned char m[9];
    for (int markers = 0; markers < 1000; ++markers) {
        if (file.ReadAt(at, m, sizeof m) != static_cast<long long>(sizeof m) || m[0] != 0xFF)
            return false;
        const unsigned char code = m[1];
        if (code == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // C4, C8 and CC lie in the range of frame headers but carry no size.
        const bool sof = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (sof) {
            height = static_cast<int>(Be(m + 5, 2));
            width = static_cast<int>(Be(m + 7, 2));
            return width > 0 && height > 0;
        }
        // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
        at += 2 + Be(m + 2, 2);
    }
    return false;
}
}

bool CBatchImageFile::ReadSize(const QString& path, int& width, int& height)
{
    CRegularFile file;
    std::string error;
    if (!file.Open(path, error))
        return false;
    unsigned char head[26] = {};
    if (file.ReadAt(0, head, sizeof head) != static_cast<long long>(sizeof head))
        return false;
    switch (CImageCodec::FormatForContent(head, sizeof head)) {
    case IMAGE_FORMAT_BMP:
        width = static_cast<int>(Le(head + 18, 4));
        // Rows stored top down are marked by a negative height, hence the absolute value below.
        height = std::abs(static_cast<int>(Le(head + 22, 4)));
        return width > 0 && height > 0;
    case IMAGE_FORMAT_PNG:
        width = static_cast<int>(Be(head + 16, 4));
        height = static_cast<int>(Be(head + 20, 4));
        return width > 0 && height > 0;
    case IMAGE_FORMAT_JPEG: return JpegSize(file, width, height);
    case IMAGE_FORMAT_TIFF: return TiffSize(file, head, width, height);
    default: return false;
    }
}
