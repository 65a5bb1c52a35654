/*
 * Makes encoded image files in memory from OpenCV matrices. The TIFF writers open libtiff on a
 * Mem, whose callbacks grow a byte vector, then set tags, write tiles or scanlines and close the
 * handle before returning the bytes. The Qt writers go through a QBuffer, the bitmap writers
 * append pixels to a common header, and the PNG writer collects libpng's output in a callback. The
 * JPEG functions edit the bytes of a finished file.
 */
#include "CodecFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <png.h>
#include <tiffio.h>

namespace codectest {
// Each sample mixes x, y, the channel and x * y, so swapped axes or channels show. For x = 1, y =
// 1, c = 0 the sum is 37 + 101 + 13 = 151: stored as 151 in 8 bits, as 151 * 977 % 65536 = 16455
// in 16 bits and as 151 / 999 in float. Other depths are written through a float pointer, so they
// have to be CV_32F.
cv::Mat Pattern(int w, int h, int type)
{
    cv::Mat m(h, w, type);
    const int cn = m.channels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < cn; ++c) {
                const int v = (x * 37 + y * 101 + c * 71 + x * y * 13) % 65536;
                switch (m.depth()) {
                case CV_8U: m.ptr<uchar>(y)[x * cn + c] = static_cast<uchar>(v & 255); break;
                case CV_16U: m.ptr<uint16_t>(y)[x * cn + c] = static_cast<uint16_t>(v * 977 % 65536); break;
                default: m.ptr<float>(y)[x * cn + c] = static_cast<float>(v % 1000) / 999.0f; break;
                }
            }
    return m;
}

Bytes Encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params)
{
    Bytes b;
    cv::imencode(ext, m, b, params);
    return b;
}

namespace {
// A file position over a byte vector that it points to but does not own; both must stay alive
// until TIFFClose.
struct Mem {
    Bytes* b;
    uint64_t pos = 0;
};
tmsize_t MRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<Mem*>(h);
    const size_t c = std::min<size_t>(static_cast<size_t>(n), m->b->size() > m->pos ? m->b->size() - m->pos : 0);
    std::memcpy(buf, m->b->data() + m->pos, c);
    m->pos += c;
    return static_cast<tmsize_t>(c);
}
tmsize_t MWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<Mem*>(h);
    // Grows only when the write ends past the current size, so libtiff can go back and overwrite
    // an earlier offset without losing what follows.
    if (m->pos + n > m->b->size())
        m->b->resize(m->pos + n);
    std::memcpy(m->b->data() + m->pos, buf, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
toff_t MSeek(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<Mem*>(h);
    m->pos = (whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->b->size() : 0) + off;
    return m->pos;
}
int MClose(thandle_t) { return 0; }
toff_t MSize(thandle_t h) { return static_cast<Mem*>(h)->b->size(); }
// Returning 0 tells libtiff that the data cannot be mapped, so it uses the read callback.
int MMap(thandle_t, void**, toff_t*) { return 0; }
void MUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenWrite(Mem& mem) { return TIFFClientOpen("t", "w", &mem, MRead, MWrite, MSeek, MClose, MSize, MMap, MUnmap); }

void BasicTags(TIFF* t, int w, int h, int spp, int bps, int photometric)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}
}

Bytes Tiff(const cv::Mat& image, const TiffLayout& layout)
{
    Bytes b;
    Mem mem{&b};
    TIFF* t = OpenWrite(mem);
    const int cn = image.channels();
    const int esize = static_cast<int>(image.elemSize1());
    const int bps = esize * 8;
    const int photometric = layout.photometric >= 0 ? layout.photometric : (cn >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    BasicTags(t, image.cols, image.rows, cn, bps, photometric);
    // The photometric tag covers one or three samples, so a second or fourth has to be declared as
    // an extra one.
    if (cn == 4 || cn == 2) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, image.depth() == CV_32F ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // File order: red, green, blue(, alpha).
    cv::Mat rgb = image.clone();
    // Swaps whole samples as bytes, so one loop serves each sample size. With 16-bit samples bytes
    // 4-5 go to 0-1 and 0-1 to 4-5; green and alpha keep their cloned values. Reading from image
    // needs no temporary.
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols && cn >= 3; ++x) {
            uchar* p = rgb.ptr<uchar>(y) + static_cast<size_t>(x) * cn * esize;
            const uchar* s = image.ptr<uchar>(y) + static_cast<size_t>(x) * cn * esize;
            std::memcpy(p, s + 2 * esize, esize);
            std::memcpy(p + 2 * esize, s, esize);
        }
    std::vector<cv::Mat> planes;
    cv::split(rgb, planes);
    if (layout.tiled) {
        const int tw = 16, th = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        const int nplanes = layout.separatePlanes ? cn : 1;
        const int per = layout.separatePlanes ? 1 : cn;
        std::vector<uchar> tile(static_cast<size_t>(tw) * th * per * esize);
        for (int p = 0; p < nplanes; ++p)
            for (int ty = 0; ty < image.rows; ty += th)
                for (int tx = 0; tx < image.cols; tx += tw) {
                    // Edge tiles are stored whole and the buffer is reused, so the part beyond the
                    // image has to be cleared. An image 20 pixels wide has a second tile at tx =
                    // 16 whose columns 4 to 15 stay zero.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = ty; y < std::min(ty + th, image.rows); ++y)
                        for (int x = tx; x < std::min(tx + tw, image.cols); ++x) {
                            const uchar* s = layout.separatePlanes
                                                 ? planes[p].ptr<uchar>(y) + static_cast<size_t>(x) * esize
                                                 : rgb.ptr<uchar>(y) + static_cast<size_t>(x) * cn * esize;
                            std::memcpy(&tile[(static_cast<size_t>(y - ty) * tw + (x - tx)) * per * esize], s,
                                        static_cast<size_t>(per) * esize);
                        }
                    TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p));
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        if (layout.separatePlanes) {
            // A strip belongs to one plane and its rows go in order, so each plane is finished
            // before the next starts.
            for (int p = 0; p < cn; ++p)
                for (int y = 0; y < image.rows; ++y)
                    TIFFWriteScanline(t, planes[p].ptr<uchar>(y), y, static_cast<uint16_t>(p));
        } else {
            for (int y = 0; y < image.rows; ++y)
                TIFFWriteScanline(t, rgb.ptr<uchar>(y), y, 0);
        }
    }
    // Closing flushes pending data and writes the directory through MWrite, so b is complete only
    // after this.
    TIFFClose(t);
    return b;
}

Bytes PaletteTiff(const cv::Mat& indices)
{
    Bytes b;
    Mem mem{&b};
    TIFF* t = OpenWrite(mem);
    BasicTags(t, indices.cols, indices.rows, 1, 8, PHOTOMETRIC_PALETTE);
    std::vector<uint16_t> r(256), g(256), bl(256);
    // TIFF colour maps are 16-bit: 255 * 257 = 65535, so the factor covers the full range. Red
    // rises, green falls and blue steps by 7 modulo 256; index 40 has blue 280 % 256 = 24, stored
    // as 6168.
    for (int i = 0; i < 256; ++i) {
        r[i] = static_cast<uint16_t>(i * 257);
        g[i] = static_cast<uint16_t>((255 - i) * 257);
        bl[i] = static_cast<uint16_t>((i * 7 % 256) * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), bl.data());
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    for (int y = 0; y < indices.rows; ++y)
        TIFFWriteScanline(t, const_cast<uchar*>(indices.ptr<uchar>(y)), y, 0);
    TIFFClose(t);
    return b;
}

Bytes BilevelTiff(const cv::Mat& image, bool minIsWhite)
{
    Bytes b;
    Mem mem{&b};
    TIFF* t = OpenWrite(mem);
    BasicTags(t, image.cols, image.rows, 1, 1, minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<uchar> line((image.cols + 7) / 8);
    for (int y = 0; y < image.rows; ++y) {
        // Bits are only ORed in below, so the previous row has to be cleared. The leftmost pixel
        // is the highest bit: x = 10 sets 0x20 in byte 1. With minIsWhite the bits are inverted,
        // so the picture stays the same.
        std::fill(line.begin(), line.end(), 0);
        for (int x = 0; x < image.cols; ++x)
            if ((image.at<uchar>(y, x) != 0) != minIsWhite)
                line[x / 8] |= static_cast<uchar>(0x80 >> (x & 7));
        TIFFWriteScanline(t, line.data(), y, 0);
    }
    TIFFClose(t);
    return b;
}

namespace {
Bytes QtBytes(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return Bytes(data.begin(), data.end());
}
}

Bytes QtIndexed(const char* format, const cv::Mat& indices, bool colourPalette)
{
    QImage q(indices.cols, indices.rows, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << (colourPalette ? qRgb(i, (i * 3) % 256, 255 - i) : qRgb(i, i, i));
    q.setColorTable(table);
    // Copied row by row because QImage aligns scan lines to 4 bytes, while the matrix has its own
    // step.
    for (int y = 0; y < indices.rows; ++y)
        std::memcpy(q.scanLine(y), indices.ptr<uchar>(y), static_cast<size_t>(indices.cols));
    return QtBytes(q, format);
}

Bytes QtMono(const char* format, const cv::Mat& image)
{
    QImage q(image.cols, image.rows, QImage::Format_Mono);
    q.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            q.setPixel(x, y, image.at<uchar>(y, x) ? 1 : 0);
    return QtBytes(q, format);
}

namespace {
void P16(Bytes& b, uint32_t v) { b.push_back(uchar(v)); b.push_back(uchar(v >> 8)); }
void P32(Bytes& b, uint32_t v) { P16(b, v & 0xffff); P16(b, v >> 16); }

// Writes the 14-byte file header and the 40-byte info header only. paletteBytes and extra merely
// move the data offset, so the caller appends those bytes itself, then the pixels. A 1024-byte
// palette puts the pixels at 14 + 40 + 1024 = 1078.
Bytes BmpHeaders(int w, int h, int bpp, int compression, uint32_t paletteBytes, uint32_t extra, uint32_t dataBytes)
{
    Bytes b;
    const uint32_t off = 14 + 40 + extra + paletteBytes;
    b.push_back('B');
    b.push_back('M');
    P32(b, off + dataBytes);
    P32(b, 0);
    P32(b, off);
    P32(b, 40);
    P32(b, static_cast<uint32_t>(w));
    // A negative height keeps its two's complement bits through the cast and means that the top
    // row is stored first.
    P32(b, static_cast<uint32_t>(h));
    P16(b, 1);
    P16(b, static_cast<uint32_t>(bpp));
    P32(b, static_cast<uint32_t>(compression));
    P32(b, dataBytes);
    P32(b, 2835);
    P32(b, 2835);
    P32(b, paletteBytes / 4);
    P32(b, 0);
    return b;
}
}

Bytes Bmp32(const cv::Mat& bgr)
{
    Bytes b = BmpHeaders(bgr.cols, bgr.rows, 32, 0, 0, 0, static_cast<uint32_t>(bgr.cols * 4 * bgr.rows));
    for (int y = bgr.rows - 1; y >= 0; --y)
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            b.insert(b.end(), {p[0], p[1], p[2], uchar(x * 5)});
        }
    return b;
}

Bytes BmpTopDown(const cv::Mat& bgr)
{
    // Rounds a row up to a multiple of 4 bytes: 13 pixels take 39, so 40.
    const int stride = (bgr.cols * 3 + 3) & ~3;
    Bytes b = BmpHeaders(bgr.cols, -bgr.rows, 24, 0, 0, 0, static_cast<uint32_t>(stride * bgr.rows));
    for (int y = 0; y < bgr.rows; ++y) {
        const size_t start = b.size();
        b.insert(b.end(), bgr.ptr<uchar>(y), bgr.ptr<uchar>(y) + bgr.cols * 3);
        b.resize(start + stride, 0);
    }
    return b;
}

// The row 5 5 5 5 1 2 3 becomes 4 5, then 0 3 1 2 3 0, then an end mark. The data is built before
// the headers, which hold its size.
Bytes BmpRle8(const cv::Mat& indices)
{
    Bytes data;
    for (int y = indices.rows - 1; y >= 0; --y) {
        const uchar* r = indices.ptr<uchar>(y);
        int x = 0;
        while (x < indices.cols) {
            int run = 1;
            while (x + run < indices.cols && run < 255 && r[x + run] == r[x])
                ++run;
            // A count and value pair codes runs of 3 or more, and also the last one or two pixels
            // of a row, too few for an absolute run.
            if (run >= 3 || indices.cols - x < 3) {
                data.push_back(static_cast<uchar>(run));
                data.push_back(r[x]);
                x += run;
            } else {
                // After a zero byte the counts 0, 1 and 2 are escape codes, so an absolute run
                // needs at least 3 pixels; the test above ensures that many are left. It grows
                // until three equal pixels begin, the row ends or n reaches 200.
                int n = 3;
                while (x + n < indices.cols && n < 200 && !(x + n + 2 < indices.cols && r[x + n] == r[x + n + 1] &&
                                                           r[x + n] == r[x + n + 2]))
                    ++n;
                data.push_back(0);
                data.push_back(static_cast<uchar>(n));
                data.insert(data.end(), r + x, r + x + n);
                // Absolute runs are padded to an even length; the stored count leaves the pad out.
                if (n & 1)
                    data.push_back(0);
                x += n;
            }
        }
        // 0 0 ends a row; after row 0, the last one stored, 0 1 ends the bitmap instead.
        data.push_back(0);
        data.push_back(y == 0 ? 1 : 0);
    }
    Bytes b = BmpHeaders(indices.cols, indices.rows, 8, 1, 1024, 0, static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 256; ++i)
        b.insert(b.end(), {uchar(i), uchar(i), uchar(i), 0});
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes PngGreyAlpha(const cv::Mat& grey)
{
    Bytes b;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &b, [](png_structp p, png_bytep d, size_t n) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(png, info, grey.cols, grey.rows, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uchar> row(static_cast<size_t>(grey.cols) * 2);
    for (int y = 0; y < grey.rows; ++y) {
        // Grey and alpha alternate. Alpha is x * 9 modulo 256: 90 at x = 10, 5 at x = 29.
        for (int x = 0; x < grey.cols; ++x) {
            row[2 * x] = grey.at<uchar>(y, x);
            row[2 * x + 1] = static_cast<uchar>(x * 9);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return b;
}

Bytes JpegWithOrientation(const cv::Mat& bgr, int orientation)
{
    Bytes jpeg = Encode(".jpg", bgr);
    // APP1: "Exif\0\0", little-endian TIFF header, one IFD entry 0x0112 SHORT.
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                  uchar(orientation), 0, 0, 0, 0, 0, 0, 0};
    // The segment length counts its own two bytes but not the marker: exif has 32 bytes, so 34 is
    // stored, high byte first.
    Bytes app1 = {0xFF, 0xE1, uchar((exif.size() + 2) >> 8), uchar((exif.size() + 2) & 255)};
    app1.insert(app1.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

Bytes WithJpegSize(Bytes jpeg, int width, int height)
{
    // Looks for a baseline (C0) or progressive (C2) frame header. Two length bytes and the
    // precision follow the marker, so height is at i + 5 and width at i + 7, high byte first: 300
    // is stored as 1 and 44. Without such a marker the copy comes back unchanged.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uchar(height >> 8);
            jpeg[i + 6] = uchar(height);
            jpeg[i + 7] = uchar(width >> 8);
            jpeg[i + 8] = uchar(width);
            break;
        }
    return jpeg;
}
}
