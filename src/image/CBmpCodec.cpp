/*
 * Reads Windows bitmaps into 8-bit images of one or three channels, and writes such images as
 * uncompressed bitmaps in memory. Decoding goes from the headers to the colour masks or the
 * palette, then checks the size and place of the pixel data before it allocates the image. Plain
 * pixels are read one row at a time; run-length data is read as one block and unpacked by a
 * separate function. The palette decides the output type: if it is grey throughout, the image gets
 * one channel, otherwise three. Failures return false and put the reason in the error string.
 */
#include "image/CBmpCodec.h"

#include "image/CImageCodecSource.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {
constexpr const char* kFormat = "BMP";

// The bytes are joined one by one, lowest first, so p needs no alignment: 0x36 0x04 gives 0x0436 =
// 1078.
uint16_t U16(const uchar* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened before the shift, since from 128 up it would not fit a signed int.
uint32_t U32(const uchar* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// The order of the members matters: Decode fills them from the palette bytes, which are stored
// blue, green, red.
struct Rgb {
    uchar b = 0, g = 0, r = 0;
};

enum { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

// For a grey palette the three values are equal, so blue alone stands for the pixel.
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
// Writers that encode whole padded rows (ImageMagick) let runs reach into the
// row's padding: pixels beyond the width are dropped, as ImageMagick and
// Pillow read them. Once every row is done the image is complete, whatever
// follows.
bool DecodeRle(const std::vector<uchar>& data, int bpp, int width, int height,
               const std::array<Rgb, 256>& palette, bool grey, cv::Mat& out, std::string& error)
{
    size_t i = 0;
    long long x = 0;
    int y = 0;  // y counts from the bottom row
    // Advances x even when the pixel is dropped, so a run into the padding leaves x beyond the
    // width until the next end of line. The loop condition keeps y below height here.
    auto put = [&](int index) {
        if (x < width)
            PutPixel(out.ptr<uchar>(height - 1 - y), static_cast<int>(x), palette[index], grey);
        ++x;
    };
    while (y < height) {
        if (i + 2 > data.size())
            return Truncated(error);
        const int n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            // At 4 bits the two halves of v alternate, high half first: n = 5 with v = 0x12 gives
            // 1, 2, 1, 2, 1.
            for (int k = 0; k < n; ++k)
                put(bpp == 8 ? v : ((k & 1) ? (v & 15) : (v >> 4)));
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
            // Standing exactly on the width or the height is allowed; y equal to height ends the
            // loop as a complete image.
            if (x > width || y > height)
                return Damaged(error, "a skip leaves the image");
            continue;
        }
        // Absolute run of v pixels, padded to a 16-bit boundary.
        const size_t bytes = bpp == 8 ? static_cast<size_t>(v) : static_cast<size_t>(v + 1) / 2;
        if (i + bytes > data.size())
            return Truncated(error);
        for (int k = 0; k < v; ++k)
            put(bpp == 8 ? data[i + k] : ((k & 1) ? (data[i + k / 2] & 15) : (data[i + k / 2] >> 4)));
        // Rounds up to an even count: five 4-bit pixels take 3 bytes and advance by 4. If the
        // padding byte is absent at the end of the data, i stands one past it, and the check at
        // the top of the loop still holds.
        i += (bytes + 1) & ~size_t(1);
    }
    return true;
}

// One colour channel of a 16- or 32-bit pixel by its mask: the bits it
// selects, scaled to 0...255 as Pillow scales them (white stays 255).
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    uchar Of(uint32_t pixel) const
    {
        // With mask 0x7c00 (shift 10, max 31), pixel 0x4000 gives v = 16 and the result 16 * 255 /
        // 31 = 131. The product is taken in 64 bits because a wide mask would overflow 32.
        const uint32_t v = (pixel & mask) >> shift;
        if (max == 255)
            return static_cast<uchar>(v);
        return max ? static_cast<uchar>(static_cast<uint64_t>(v) * 255u / max) : 0;
    }
};

// False for a mask whose bits are not one run (or reach beyond the pixel).
bool MakeChannel(uint32_t mask, int bpp, Channel& c)
{
    c = {};
    // An absent channel is accepted; its max stays 0, so Of returns 0 for it. The early return
    // also keeps the shift loop below from running without end.
    if (mask == 0)
        return true;
    if (bpp == 16 && mask > 0xffff)
        return false;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const uint32_t bits = mask >> shift;
    // A single run of ones has no bit in common with its successor: 31 & 32 is 0, while 5 & 6 is 4
    // and is refused. A full 32-bit mask wraps to 0 and passes.
    if ((bits & (bits + 1)) != 0)
        return false;
    c.mask = mask;
    c.shift = shift;
    c.max = bits;
    return true;
}
}

bool CBmpCodec::Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error)
{
    out.release();
    // Room for the 14-byte file header and the longest information header accepted below.
    uchar head[14 + 124] = {};
    // The first 18 bytes reach just past the field that tells the size of the information header;
    // the rest is read once that size has been checked against the buffer.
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
    // The 12-byte header has 16-bit sizes and no compression or colour count, so the defaults set
    // above stay in force.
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
    // Held in 64 bits, so even the lowest 32-bit height can be negated.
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

    // 16 and 32 bits: the colour masks of BI_BITFIELDS, else 5-5-5 and
    // 8-8-8 with the rest unused.
    Channel red, green, blue;
    if (bpp == 16 || bpp == 32) {
        uint32_t masks[3] = {bpp == 16 ? 0x7c00u : 0xff0000u, bpp == 16 ? 0x3e0u : 0xff00u, bpp == 16 ? 0x1fu : 0xffu};
        if (compression == BI_BITFIELDS) {
            uchar raw[12];
            // Offset 54 serves all header sizes: the masks follow a 40-byte header, and in a
            // longer one they are the fields after its first 40 bytes.
            if (!source.ReadExact(14 + 40, raw, sizeof raw))
                return Truncated(error);
            for (int k = 0; k < 3; ++k)
                masks[k] = U32(raw + 4 * k);
        }
        if (!MakeChannel(masks[0], bpp, red) || !MakeChannel(masks[1], bpp, green) || !MakeChannel(masks[2], bpp, blue))
            return Damaged(error, "unsupported colour masks");
    }

    std::array<Rgb, 256> palette{};
    bool grey = false;
    if (bpp <= 8) {
        // A count of 0 means the full table, 16 entries at 4 bits. The upper limit keeps a larger
        // count in the file from overrunning the palette.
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
    // Rows are padded to 4 bytes: width 5 at 24 bits needs 15 bytes and takes (120 + 31) / 32 * 4
    // = 16.
    const long long stride = ((width * bpp + 31) / 32) * 4;
    if (!source.CheckSize(kFormat, width, height, channels, rle, error))
        return false;
    // Must precede the next test, whose unsigned subtraction would wrap if offBits were larger
    // than the file.
    if (offBits < 14 + infoSize || offBits > source.Size())
        return Damaged(error, "the pixel data lies outside the file");
    // Only plain pixels have a length known from the dimensions; run-length data is found short
    // while it is unpacked.
    if (!rle && static_cast<unsigned long long>(stride) * height > source.Size() - offBits)
        return Truncated(error);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (!CImageCodecSource::Allocate(out, h, w, CV_8UC(channels), error))
        return false;

    if (rle) {
        const Rgb& first = palette[0];
        // Skips and an early end of bitmap leave pixels unwritten, so the whole image starts in
        // the first palette colour.
        out.setTo(grey ? cv::Scalar(first.b) : cv::Scalar(first.b, first.g, first.r));
        // Runs of one pixel take two bytes each, and a writer may encode the
        // row's padding too; no more is read than such data can need.
        const uint64_t useful = 2ULL * static_cast<uint64_t>(stride * 8 / bpp) * height + 8ULL * height + 1024;
        // At 4 bits and width 5 the stride is 4 bytes, or 8 pixels, so each row allows 16 + 8 = 24
        // bytes, with 1024 more for the whole image.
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
            // A reason given by the source is passed on, so a failed read is not reported as a
            // short file.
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
                // The leftmost pixel sits in the highest bits: 0x3A at 4 bits gives 3, then 10,
                // and at 1 bit x = 9 reads bit 6 of byte 1. An index beyond the stored entries
                // finds the black of the zeroed palette.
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
        case 16: case 32:
            for (int x = 0; x < w; ++x) {
                const uint32_t t = bpp == 16 ? U16(s + 2 * x) : U32(s + 4 * x);
                // Three channels are certain here, since grey can only be set for depths up to 8
                // bits.
                d[3 * x] = blue.Of(t);
                d[3 * x + 1] = green.Of(t);
                d[3 * x + 2] = red.Of(t);
            }
            break;
        default:  // 24: blue, green, red
            // The file's byte order is already that of the image; copying w * 3 bytes leaves the
            // padding out.
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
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
    // The file size is stored in a 32-bit field, which sets the limit.
    if (total > 0xffffffffULL) {
        error = "the image is too large for a BMP file";
        return false;
    }
    try {
        // Zero filling matters: the row padding, the reserved fields and the compression field (0
        // is BI_RGB) are not written later.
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
    // A positive height declares the bottom row first, which the copy loop at the end has to
    // match.
    Put32(bytes, 22, static_cast<uint32_t>(image.rows));
    Put16(bytes, 26, 1);
    Put16(bytes, 28, grey ? 8 : 24);
    Put32(bytes, 34, static_cast<uint32_t>(stride * image.rows));
    if (grey) {
        Put32(bytes, 46, 256);
        // Entry i is grey level i, so pixel bytes are stored unchanged and Decode gives one
        // channel again. The fourth byte of an entry stays 0.
        for (int i = 0; i < 256; ++i) {
            const size_t at = 54 + 4 * static_cast<size_t>(i);
            bytes[at] = bytes[at + 1] = bytes[at + 2] = static_cast<uchar>(i);
        }
    }
    const size_t rowBytes = static_cast<size_t>(image.cols) * image.channels();
    // Row 0 of the image goes to the last stride of the file. Only rowBytes are copied, as the
    // image's own rows may be spaced differently.
    for (int y = 0; y < image.rows; ++y)
        std::memcpy(bytes.data() + offBits + stride * static_cast<uint64_t>(image.rows - 1 - y), image.ptr<uchar>(y),
                    rowBytes);
    return true;
}
