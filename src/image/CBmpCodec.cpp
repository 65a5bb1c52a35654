#include "image/CBmpCodec.h"

#include "image/CImageCodecSource.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
constexpr const char* kFormat = "BMP";

uint16_t U16(const uchar* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uchar* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

struct Rgb {
    uchar b = 0, g = 0, r = 0;
};

enum { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

void PutPixel(uchar* row, int x, const Rgb& c, bool grey)
{
    if (grey) {
        row[x] = c.b;
    } else {
        row[3 * x] = c.b;
        row[3 * x + 1] = c.g;
        row[3 * x + 2] = c.r;
    }
}

bool Truncated(std::string& error)
{
    error = "the BMP file is truncated";
    return false;
}

bool Damaged(std::string& error, const char* what)
{
    error = std::string("the BMP file is damaged: ") + what;
    return false;
}

// Run-length data of 4 or 8 bits: runs, absolute runs, end of line, end of
// bitmap and skips; pixels left out keep the first palette colour, as usual.
bool DecodeRle(const std::vector<uchar>& data, int bpp, int width, int height,
               const std::array<Rgb, 256>& palette, bool grey, cv::Mat& out, std::string& error)
{
    size_t i = 0;
    int x = 0, y = 0;  // y counts from the bottom row
    auto row = [&]() { return out.ptr<uchar>(height - 1 - y); };
    while (true) {
        if (i + 2 > data.size())
            return Truncated(error);
        const int n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            if (y >= height || x + n > width)
                return Damaged(error, "a run leaves the image");
            uchar* r = row();
            for (int k = 0; k < n; ++k) {
                const int index = bpp == 8 ? v : ((k & 1) ? (v & 15) : (v >> 4));
                PutPixel(r, x++, palette[index], grey);
            }
            continue;
        }
        if (v == 0) {  // end of line
            x = 0;
            ++y;
            continue;
        }
        if (v == 1)  // end of bitmap
            return true;
        if (v == 2) {
            if (i + 2 > data.size())
                return Truncated(error);
            x += data[i];
            y += data[i + 1];
            i += 2;
            if (x > width || y > height)
                return Damaged(error, "a skip leaves the image");
            continue;
        }
        // Absolute run of v pixels, padded to a 16-bit boundary.
        const size_t bytes = bpp == 8 ? static_cast<size_t>(v) : static_cast<size_t>(v + 1) / 2;
        if (i + bytes > data.size())
            return Truncated(error);
        if (y >= height || x + v > width)
            return Damaged(error, "a run leaves the image");
        uchar* r = row();
        for (int k = 0; k < v; ++k) {
            const int index = bpp == 8 ? data[i + k] : ((k & 1) ? (data[i + k / 2] & 15) : (data[i + k / 2] >> 4));
            PutPixel(r, x++, palette[index], grey);
        }
        i += (bytes + 1) & ~size_t(1);
    }
}
}

bool CBmpCodec::Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error)
{
    out.release();
    uchar head[14 + 124] = {};
    if (!source.ReadExact(0, head, 18))
        return Truncated(error);
    if (head[0] != 'B' || head[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const uint32_t offBits = U32(head + 10);
    const uint32_t infoSize = U32(head + 14);
    if (infoSize != 12 && (infoSize < 40 || infoSize > 124))
        return Damaged(error, "unknown header size");
    if (!source.ReadExact(14, head + 14, infoSize))
        return Truncated(error);
    const uchar* info = head + 14;
    long long width, height;
    int bpp;
    uint32_t compression = BI_RGB, colorsUsed = 0;
    if (infoSize == 12) {
        width = U16(info + 4);
        height = static_cast<int16_t>(U16(info + 6));
        bpp = U16(info + 10);
    } else {
        width = static_cast<int32_t>(U32(info + 4));
        height = static_cast<int32_t>(U32(info + 8));
        bpp = U16(info + 14);
        compression = U32(info + 16);
        colorsUsed = U32(info + 32);
    }
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    const bool valid = (compression == BI_RGB && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
                       (compression == BI_RLE8 && bpp == 8) || (compression == BI_RLE4 && bpp == 4) ||
                       (compression == BI_BITFIELDS && (bpp == 16 || bpp == 32));
    if (!valid)
        return Damaged(error, "unsupported bit depth or compression");
    if (rle && topDown)
        return Damaged(error, "run-length data cannot be top row first");

    // 16 bits: 5-5-5 unless the masks say 5-6-5.
    bool rgb565 = false;
    if (bpp == 16 && compression == BI_BITFIELDS) {
        uchar masks[12];
        const uint64_t at = infoSize >= 52 ? 14 + 40 : 14 + static_cast<uint64_t>(infoSize);
        if (!source.ReadExact(at, masks, sizeof masks))
            return Truncated(error);
        const uint32_t red = U32(masks), green = U32(masks + 4), blue = U32(masks + 8);
        if (blue == 0x1f && green == 0x7e0 && red == 0xf800)
            rgb565 = true;
        else if (!(blue == 0x1f && green == 0x3e0 && red == 0x7c00))
            return Damaged(error, "unsupported colour masks");
    }

    std::array<Rgb, 256> palette{};
    bool grey = false;
    if (bpp <= 8) {
        const uint32_t entries = std::min<uint32_t>(colorsUsed ? colorsUsed : (1u << bpp), 1u << bpp);
        const int entrySize = infoSize == 12 ? 3 : 4;
        std::vector<uchar> raw(static_cast<size_t>(entries) * entrySize);
        if (!source.ReadExact(14 + infoSize, raw.data(), raw.size()))
            return Truncated(error);
        for (uint32_t i = 0; i < entries; ++i)
            palette[i] = {raw[i * entrySize], raw[i * entrySize + 1], raw[i * entrySize + 2]};
        // Grey when every entry of the full table is grey (missing ones are black).
        grey = std::all_of(palette.begin(), palette.begin() + (1 << bpp),
                           [](const Rgb& c) { return c.b == c.g && c.b == c.r; });
    }
    const int channels = grey ? 1 : 3;
    const long long stride = ((width * bpp + 31) / 32) * 4;
    if (!source.CheckSize(kFormat, width, height, channels, rle, error))
        return false;
    if (offBits < 14 + infoSize || offBits > source.Size())
        return Damaged(error, "the pixel data lies outside the file");
    if (!rle && static_cast<unsigned long long>(stride) * height > source.Size() - offBits)
        return Truncated(error);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (!CImageCodecSource::Allocate(out, h, w, CV_8UC(channels), error))
        return false;

    if (rle) {
        const Rgb& first = palette[0];
        out.setTo(grey ? cv::Scalar(first.b) : cv::Scalar(first.b, first.g, first.r));
        const uint64_t useful = static_cast<uint64_t>(width) * height + 8ULL * height + 1024;
        std::vector<uchar> data(static_cast<size_t>(std::min<uint64_t>(source.Size() - offBits, useful)));
        if (!source.ReadExact(offBits, data.data(), data.size()))
            return Truncated(error);
        if (!DecodeRle(data, bpp, w, h, palette, grey, out, error)) {
            out.release();
            return false;
        }
        return true;
    }

    std::vector<uchar> line(static_cast<size_t>(stride));
    for (int y = 0; y < h; ++y) {
        if (!source.ReadExact(offBits + static_cast<uint64_t>(y) * stride, line.data(), line.size())) {
            out.release();
            const std::string why = source.ReadError();
            if (!why.empty()) {
                error = why;
                return false;
            }
            return Truncated(error);
        }
        uchar* d = out.ptr<uchar>(topDown ? y : h - 1 - y);
        const uchar* s = line.data();
        switch (bpp) {
        case 1: case 4: case 8:
            for (int x = 0; x < w; ++x) {
                int index;
                if (bpp == 8)
                    index = s[x];
                else if (bpp == 4)
                    index = (s[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                else
                    index = (s[x / 8] >> (7 - (x & 7))) & 1;
                PutPixel(d, x, palette[index], grey);
            }
            break;
        case 16:
            for (int x = 0; x < w; ++x) {
                const int t = U16(s + 2 * x);
                d[3 * x] = static_cast<uchar>(t << 3);
                if (rgb565) {
                    d[3 * x + 1] = static_cast<uchar>((t >> 3) & ~3);
                    d[3 * x + 2] = static_cast<uchar>((t >> 8) & ~7);
                } else {
                    d[3 * x + 1] = static_cast<uchar>((t >> 2) & ~7);
                    d[3 * x + 2] = static_cast<uchar>((t >> 7) & ~7);
                }
            }
            break;
        case 24:
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
            break;
        default:  // 32: blue, green, red, unused or alpha
            for (int x = 0; x < w; ++x) {
                d[3 * x] = s[4 * x];
                d[3 * x + 1] = s[4 * x + 1];
                d[3 * x + 2] = s[4 * x + 2];
            }
            break;
        }
    }
    return true;
}

namespace {
void Put16(std::vector<uchar>& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uchar>(v);
    b[at + 1] = static_cast<uchar>(v >> 8);
}
void Put32(std::vector<uchar>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uchar>(v >> (8 * i));
}
}

bool CBmpCodec::Encode(const cv::Mat& image, std::vector<uchar>& bytes, std::string& error)
{
    if (image.type() != CV_8UC1 && image.type() != CV_8UC3) {
        error = "BMP holds 8-bit grey or colour images only";
        return false;
    }
    const bool grey = image.channels() == 1;
    const uint64_t stride = ((static_cast<uint64_t>(image.cols) * (grey ? 8 : 24) + 31) / 32) * 4;
    const uint64_t offBits = 14 + 40 + (grey ? 1024 : 0);
    const uint64_t total = offBits + stride * static_cast<uint64_t>(image.rows);
    if (total > 0xffffffffULL) {
        error = "the image is too large for a BMP file";
        return false;
    }
    try {
        bytes.assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
    bytes[0] = 'B';
    bytes[1] = 'M';
    Put32(bytes, 2, static_cast<uint32_t>(total));
    Put32(bytes, 10, static_cast<uint32_t>(offBits));
    Put32(bytes, 14, 40);
    Put32(bytes, 18, static_cast<uint32_t>(image.cols));
    Put32(bytes, 22, static_cast<uint32_t>(image.rows));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, grey ? 8 : 24);
    Put32(bytes, 34, static_cast<uint32_t>(stride * image.rows));
    if (grey) {
        Put32(bytes, 46, 256);
        for (int i = 0; i < 256; ++i) {
            const size_t at = 54 + 4 * static_cast<size_t>(i);
            bytes[at] = bytes[at + 1] = bytes[at + 2] = static_cast<uchar>(i);
        }
    }
    const size_t rowBytes = static_cast<size_t>(image.cols) * image.channels();
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(bytes.data() + offBits + stride * static_cast<uint64_t>(image.rows - 1 - y), image.ptr<uchar>(y),
                    rowBytes);
    return true;
}
