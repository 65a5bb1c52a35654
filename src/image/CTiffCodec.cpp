/*
 * Reads and writes TIFF through libtiff, with callbacks over a CImageCodecSource or a byte vector.
 * Decode collects the tags, refuses sample types it cannot show and checks the size. Then
 * ReadDirect copies strips or tiles at their own depth, or libtiff's RGBA conversion handles the
 * remaining layouts in 8 bits. Encode writes scanlines to memory, closes the file and then patches
 * the resolution fractions in the finished bytes. Each libtiff handle has a Messages that keeps
 * its first error and must outlive it. FirstRational and PlaneCount open a file by path to look up
 * a single fact.
 */
#include "image/CTiffCodec.h"

#include "image/CImageCodec.h"
#include "image/CImageCodecSource.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tiffio.h>

namespace {
constexpr const char* kFormat = "TIFF";

// Per file: libtiff's first error, kept for the message.
struct Messages {
    std::string first;
};

int OnError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* m = static_cast<Messages*>(user);
    if (m && m->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        m->first = text;
    }
    return 1;  // handled: nothing on standard error
}

// Returning 1 marks the warning as handled, so libtiff prints nothing. Messages stays untouched,
// since Decode treats an entry there as damage.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct ReadHandle {
    const CImageCodecSource* source;
    // libtiff expects a file position, while the source reads at given offsets, so the position is
    // kept here.
    uint64_t pos = 0;
};

tmsize_t SourceRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* r = static_cast<ReadHandle*>(h);
    const long long got = r->source->ReadAt(r->pos, buf, static_cast<size_t>(n));
    if (got < 0)
        return -1;
    r->pos += static_cast<uint64_t>(got);
    return static_cast<tmsize_t>(got);
}
tmsize_t NoWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t SourceSeek(thandle_t h, toff_t offset, int whence)
{
    auto* r = static_cast<ReadHandle*>(h);
    uint64_t base = whence == SEEK_CUR ? r->pos : (whence == SEEK_END ? r->source->Size() : 0);
    // The offset is unsigned, so a step back works by wrapping: position 100 with an offset of -20
    // gives 80.
    r->pos = base + offset;
    return r->pos;
}
// The handle belongs to the calling function, so closing the TIFF frees nothing of it.
int NoClose(thandle_t) { return 0; }
toff_t SourceSize(thandle_t h) { return static_cast<ReadHandle*>(h)->source->Size(); }
// 0 says that mapping is not possible, and libtiff falls back on the read callback.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    // For a file being written TIFFClose also flushes what is pending, so Encode resets the
    // pointer before it touches the bytes.
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

constexpr tmsize_t MAX_LIBTIFF_ALLOC = tmsize_t(1) << 30;

TIFF* OpenClient(const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
                 TIFFSeekProc seek, TIFFSizeProc size, Messages& messages)
{
    // Freed on return: libtiff takes over what it needs from the options while opening. messages
    // is kept by address, so the caller must hold it as long as the TIFF.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    // A damaged strip can make libtiff's decoders ask for any amount; the
    // picture's own buffers are checked against the file's size elsewhere.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MAX_LIBTIFF_ALLOC);
    return TIFFClientOpenExt("image", mode, handle, read, write, seek, NoClose, size, NoMap, NoUnmap, options.get());
}

bool Damaged(const Messages& m, std::string& error)
{
    error = "the TIFF file is damaged" + (m.first.empty() ? std::string() : ": " + m.first);
    return false;
}

// Copies n pixels of decoded samples into row y of out from x0: all samples of
// a pixel (plane < 0) or one plane's sample.
template <typename T>
void PutSamples(const uchar* data, int n, int spp, int plane, bool grey, cv::Mat& out, int y, int x0)
{
    // Samples are copied, not converted: half floats travel as uint16_t with their bits unchanged.
    const T* s = reinterpret_cast<const T*>(data);
    // x0 counts pixels, so it is multiplied by the channels: tile column 256 of a colour image
    // starts at sample 768.
    T* d = out.ptr<T>(y) + static_cast<size_t>(x0) * out.channels();
    if (plane < 0) {
        if (grey) {
            // Only the first sample of a pixel is taken, which drops the second one of grey files
            // with two.
            for (int x = 0; x < n; ++x)
                d[x] = s[static_cast<size_t>(x) * spp];
        } else if (spp == 3) {
            // The common case, with a constant stride the compiler can vectorise.
            for (int x = 0; x < n; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            for (int x = 0; x < n; ++x) {
                const T* p = s + static_cast<size_t>(x) * spp;
                d[3 * x] = p[2];
                d[3 * x + 1] = p[1];
                d[3 * x + 2] = p[0];
            }
        }
        return;
    }
    // The file's planes run red, green, blue and the matrix channels blue, green, red, so plane 0
    // goes to channel 2 and plane 2 to channel 0.
    const int c = grey ? 0 : 2 - plane;
    const int step = out.channels();
    for (int x = 0; x < n; ++x)
        d[step * x + c] = s[x];
}

using PutFn = void (*)(const uchar*, int, int, int, bool, cv::Mat&, int, int);

bool ReadDirect(TIFF* tif, int w, int h, int spp, int bps, bool separate, bool grey, cv::Mat& out,
                const Messages& messages, std::string& error)
{
    // Decode lets only 8, 16, 32 and 64 bits through to here, and 32 only as float, so the last
    // case is the 64-bit float.
    const PutFn put = bps == 8    ? PutSamples<uint8_t>
                      : bps == 16 ? PutSamples<uint16_t>
                      : bps == 32 ? PutSamples<float>
                                  : PutSamples<double>;
    // Of separate planes only the shown ones are read: the first for grey, three for colour.
    // Interleaved data is one pass with all samples together.
    const int planes = separate ? (grey ? 1 : 3) : 1;
    const int samplesPerChunk = separate ? 1 : spp;
    const size_t pixelBytes = static_cast<size_t>(samplesPerChunk) * (bps / 8);
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(tif);
        // The rows copied below are found by this arithmetic, so the tile buffer must hold at
        // least that much. The product is taken in 64 bits because tile sizes from the file can
        // overflow 32.
        if (tw == 0 || th == 0 || tileSize <= 0 || static_cast<uint64_t>(tw) * th * pixelBytes > static_cast<uint64_t>(tileSize))
            return Damaged(messages, error);
        std::vector<uchar> tile(static_cast<size_t>(tileSize));
        for (int p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < static_cast<uint32_t>(h); ty += th)
                for (uint32_t tx = 0; tx < static_cast<uint32_t>(w); tx += tw) {
                    const uint32_t index = TIFFComputeTile(tif, tx, ty, 0, static_cast<uint16_t>(p));
                    // Anything but a whole tile counts as damage, so no partly filled tile reaches
                    // the picture.
                    if (TIFFReadEncodedTile(tif, index, tile.data(), tileSize) != tileSize)
                        return Damaged(messages, error);
                    // Edge tiles are stored full size but reach past the image: with w = 1000 and
                    // tw = 256 the last one starts at 768 and gives 232 columns. Its rows are
                    // still tw pixels apart, which is why the copy below steps by tw and not by
                    // cols.
                    const int cols = static_cast<int>(std::min<uint32_t>(tw, static_cast<uint32_t>(w) - tx));
                    const int rows = static_cast<int>(std::min<uint32_t>(th, static_cast<uint32_t>(h) - ty));
                    for (int r = 0; r < rows; ++r)
                        put(tile.data() + static_cast<size_t>(r) * tw * pixelBytes, cols, samplesPerChunk,
                            separate ? p : -1, grey, out, static_cast<int>(ty) + r, static_cast<int>(tx));
                }
        return true;
    }
    uint32_t rowsPerStrip = static_cast<uint32_t>(h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file without the tag gets libtiff's default, a huge number that means one strip for the
    // whole image; the clamp makes it h, and a 0 becomes 1.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, static_cast<uint32_t>(h));
    const size_t rowBytes = static_cast<size_t>(w) * pixelBytes;
    std::vector<uchar> strip(rowBytes * rowsPerStrip);
    // Rounded up: 100 rows in strips of 32 give 131 / 32 = 4 strips, and the last one holds 100 -
    // 96 = 4 rows.
    const uint32_t stripsPerPlane = (static_cast<uint32_t>(h) + rowsPerStrip - 1) / rowsPerStrip;
    for (int p = 0; p < planes; ++p)
        for (uint32_t s = 0; s < stripsPerPlane; ++s) {
            const uint32_t y0 = s * rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, static_cast<uint32_t>(h) - y0);
            const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
            // Strips of separate planes are numbered plane after plane: with 4 strips each, strip
            // 1 of plane 2 is number 9. A short count means missing rows and fails the file.
            if (TIFFReadEncodedStrip(tif, s + static_cast<uint32_t>(p) * stripsPerPlane, strip.data(), want) != want)
                return Damaged(messages, error);
            for (uint32_t r = 0; r < rows; ++r)
                put(strip.data() + rowBytes * r, w, samplesPerChunk, separate ? p : -1, grey, out,
                    static_cast<int>(y0 + r), 0);
        }
    return true;
}
}

bool CTiffCodec::Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error)
{
    out.release();
    // messages and handle come before tif, since locals are destroyed in reverse order and closing
    // the TIFF may still use both.
    Messages messages;
    ReadHandle handle{&source, 0};
    TiffPtr tif(OpenClient("rm", &handle, SourceRead, NoWrite, SourceSeek, SourceSize, messages));
    if (!tif)
        return Damaged(messages, error);
    uint32_t w32 = 0, h32 = 0;
    uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w32) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h32)) {
        error = "the TIFF file has no image size";
        return false;
    }
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    // libtiff goes on with a default where a tag's value is out of range
    // (an orientation of 9, say); such a file is damaged all the same.
    if (!messages.first.empty())
        return Damaged(messages, error);
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
        error = "the TIFF file is damaged: orientation " + std::to_string(orientation) + " is not one of 1 to 8";
        return false;
    }
    // Every sample type is read in the order of its values or refused by
    // name, never shown wrapped round: signed integers are offset by half
    // their range (as ImageJ reads signed 16 bits), floats of 16 and 64 bits
    // become 32-bit floats.
    if (format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP) {
        error = "the TIFF file holds complex samples, which cannot be shown";
        return false;
    }
    const bool whole = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_VOID;
    if (whole && bps > 16) {
        error = "the TIFF file holds " + std::to_string(bps) + "-bit integer samples, which cannot be shown";
        return false;
    }
    if (format == SAMPLEFORMAT_INT && bps != 8 && bps != 16) {
        error = "the TIFF file holds signed " + std::to_string(bps) + "-bit samples, which cannot be shown";
        return false;
    }
    if (format == SAMPLEFORMAT_IEEEFP && bps != 16 && bps != 32 && bps != 64) {
        error = "the TIFF file holds " + std::to_string(bps) + "-bit floating-point samples, which cannot be shown";
        return false;
    }
    if (!whole && format != SAMPLEFORMAT_IEEEFP) {
        error = "the TIFF file holds samples of an unknown type (" + std::to_string(format) + ")";
        return false;
    }
    // Unsigned samples of other widths, such as 1 or 4 bits, go through the RGBA conversion, which
    // scales them to 8 bits.
    const bool integer = whole && (bps == 8 || bps == 16);
    const bool real = format == SAMPLEFORMAT_IEEEFP;
    // Grey files where 0 is white do not match here, so they go through the RGBA conversion, which
    // inverts them.
    const bool greyLayout = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    const bool rgbLayout = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    const bool direct = (integer || real) && (greyLayout || rgbLayout) &&
                        (planar == PLANARCONFIG_CONTIG || planar == PLANARCONFIG_SEPARATE);
    // libtiff's RGBA conversion knows unsigned samples only.
    if (!direct && format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
        error = std::string("the TIFF file holds ") + (real ? "floating-point" : "signed") +
                " samples in a colour layout that cannot be shown";
        return false;
    }
    const bool grey = direct ? greyLayout
                             : (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const int channels = grey ? 1 : 3;
    const long long w = w32, h = h32;
    const int sampleBytes = direct ? bps / 8 : 1;
    // Without the direct path, libtiff's RGBA raster lies beside the result;
    // floats of other widths are converted beside it.
    const bool toFloat = real && bps != 32;
    // Bytes needed for each pixel at the peak. An 8-bit palette file takes 3 + 4 = 7, interleaved
    // 16-bit RGB 3 * 2 = 6, and 64-bit float grey 8 + 4 = 12.
    const int perPixel = channels * sampleBytes + (direct ? 0 : 4) + (toFloat ? channels * 4 : 0);
    if (!source.CheckSize(kFormat, w, h, perPixel, compression != COMPRESSION_NONE, error))
        return false;
    if (compression == COMPRESSION_NONE) {
        // Uncompressed data must be there in full before anything is allocated.
        const long long stored = h * ((w * spp * bps + 7) / 8);
        if (stored > static_cast<long long>(source.Size())) {
            error = "the TIFF file is truncated";
            return false;
        }
    }
    cv::Mat result;
    const int depth = !direct ? CV_8U : (bps == 8 ? CV_8U : bps == 16 ? CV_16U : bps == 32 ? CV_32F : CV_64F);
    if (!CImageCodecSource::Allocate(result, static_cast<int>(h), static_cast<int>(w), CV_MAKETYPE(depth, channels),
                                     error))
        return false;
    if (direct) {
        if (!ReadDirect(tif.get(), static_cast<int>(w), static_cast<int>(h), spp, bps, planar == PLANARCONFIG_SEPARATE,
                        grey, result, messages, error))
            return false;
        // Flipping the top bit adds half the range without overflow. At 8 bits -128 (0x80) becomes
        // 0, 0 becomes 128 and 127 becomes 255.
        if (format == SAMPLEFORMAT_INT) {
            // Two's complement offset by half the range: the values' order.
            cv::bitwise_xor(result, cv::Scalar::all(bps == 8 ? 0x80 : 0x8000), result);
        } else if (toFloat) {
            // Half floats were read into a CV_16U matrix, and the CV_16F header below only views
            // that memory, so result is replaced after the conversion and not before.
            cv::Mat f;
            if (bps == 16)
                cv::Mat(result.size(), CV_MAKETYPE(CV_16F, channels), result.data, result.step).convertTo(f, CV_32F);
            else
                result.convertTo(f, CV_32F);
            result = f;
        }
        CImageCodecSource::OrientUpright(result, orientation);
        out = result;
        return true;
    }
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(w * h));
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
    char why[1024] = {};
    // Asked first because it names the reason when a layout is not supported; libtiff expects the
    // text buffer to hold 1024 bytes.
    if (!TIFFRGBAImageOK(tif.get(), why)) {
        error = std::string("the TIFF file cannot be decoded: ") + why;
        return false;
    }
    // The final 1 makes libtiff stop at the first read error and report failure, instead of going
    // on with gaps. Rows come top first, as the loop below expects.
    if (!TIFFReadRGBAImageOriented(tif.get(), w32, h32, raster.data(), ORIENTATION_TOPLEFT, 1))
        return Damaged(messages, error);
    for (int y = 0; y < static_cast<int>(h); ++y) {
        uchar* d = result.ptr<uchar>(y);
        const uint32_t* s = raster.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < static_cast<int>(w); ++x) {
            if (grey) {
                d[x] = static_cast<uchar>(TIFFGetR(s[x]));
            } else {
                d[3 * x] = static_cast<uchar>(TIFFGetB(s[x]));
                d[3 * x + 1] = static_cast<uchar>(TIFFGetG(s[x]));
                d[3 * x + 2] = static_cast<uchar>(TIFFGetR(s[x]));
            }
        }
    }
    out = result;
    return true;
}

namespace {
struct MemoryHandle {
    std::vector<uchar>* bytes;
    // libtiff goes back in the file to fill in offsets, so writes need a position and cannot
    // simply append.
    uint64_t pos = 0;
};

tmsize_t MemoryRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<MemoryHandle*>(h);
    if (m->pos >= m->bytes->size())
        return 0;
    const size_t count = std::min<size_t>(static_cast<size_t>(n), m->bytes->size() - m->pos);
    std::memcpy(buf, m->bytes->data() + m->pos, count);
    m->pos += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t MemoryWrite(thandle_t h, void* buf, tmsize_t n)
{
    auto* m = static_cast<MemoryHandle*>(h);
    // The vector grows only when a write passes its end, and a seek beyond the end leaves zeros in
    // the gap. An exception must not travel through libtiff's C code, so a lack of memory becomes
    // -1.
    try {
        if (m->pos + static_cast<uint64_t>(n) > m->bytes->size())
            m->bytes->resize(static_cast<size_t>(m->pos + n));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::memcpy(m->bytes->data() + m->pos, buf, static_cast<size_t>(n));
    m->pos += static_cast<uint64_t>(n);
    return n;
}
toff_t MemorySeek(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<MemoryHandle*>(h);
    const uint64_t base = whence == SEEK_CUR ? m->pos : (whence == SEEK_END ? m->bytes->size() : 0);
    m->pos = base + offset;
    return m->pos;
}
toff_t MemorySize(thandle_t h) { return static_cast<MemoryHandle*>(h)->bytes->size(); }
}

bool CTiffCodec::Encode(const cv::Mat& image, const CImageWriteOptions& options, std::vector<uchar>& bytes,
                        std::string& error)
{
    const int depth = image.depth();
    if ((depth != CV_8U && depth != CV_16U && depth != CV_32F) || (image.channels() != 1 && image.channels() != 3)) {
        error = "TIFF is written from 8- or 16-bit or float grey or colour images only";
        return false;
    }
    bytes.clear();
    Messages messages;
    MemoryHandle handle{&bytes, 0};
    // 'w' then a big-TIFF switch would change the layout; plain TIFF up to 4 GB.
    TiffPtr tif(OpenClient("w", &handle, MemoryRead, MemoryWrite, MemorySeek, MemorySize, messages));
    if (!tif) {
        error = "cannot write TIFF: " + messages.first;
        return false;
    }
    const int channels = image.channels();
    const int bps = depth == CV_8U ? 8 : (depth == CV_16U ? 16 : 32);
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.cols));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.rows));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bps));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLEFORMAT, depth == CV_32F ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Compression is set before the predictor because libtiff knows the predictor tag only once a
    // codec that has it is chosen.
    if (options.tiffCompression != CImageWriteOptions::TIFF_UNCOMPRESSED) {
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, options.tiffCompression == CImageWriteOptions::TIFF_DEFLATE
                                                         ? COMPRESSION_ADOBE_DEFLATE
                                                         : COMPRESSION_LZW);
        // No predictor for floats: the floating-point one is beyond several readers (ImageJ among them).
        if (depth != CV_32F)
            TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    // libtiff derives the strip height from the size of a row, so the width, sample and
    // compression tags must be set before this.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
    const CTiffTags& tags = options.tiff;
    if (tags.hasResolution) {
        TIFFSetField(tif.get(), TIFFTAG_XRESOLUTION, tags.xResolution);
        TIFFSetField(tif.get(), TIFFTAG_YRESOLUTION, tags.yResolution);
        TIFFSetField(tif.get(), TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(tags.resolutionUnit));
    }
    if (!tags.description.empty())
        TIFFSetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, tags.description.c_str());
    const size_t rowBytes = static_cast<size_t>(image.cols) * channels * (bps / 8);
    // Each row goes through a copy: colour needs reordering, and libtiff's predictor may alter the
    // buffer it is given, which must not be the caller's image.
    std::vector<uchar> line(rowBytes);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* s = image.ptr<uchar>(y);
        if (channels == 3) {
            // Blue, green, red in memory; red, green, blue in the file.
            const size_t e = static_cast<size_t>(bps / 8);
            // At 16 bits e is 2: pixel 1 starts at byte 6, and its red at bytes 10 and 11 moves to
            // 6 and 7.
            for (int x = 0; x < image.cols; ++x) {
                const size_t at = static_cast<size_t>(x) * 3 * e;
                std::memcpy(&line[at], s + at + 2 * e, e);
                std::memcpy(&line[at + e], s + at + e, e);
                std::memcpy(&line[at + 2 * e], s + at, e);
            }
        } else {
            std::memcpy(line.data(), s, rowBytes);
        }
        if (TIFFWriteScanline(tif.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) {
            error = "cannot write TIFF: " + (messages.first.empty() ? std::string("out of memory") : messages.first);
            return false;
        }
    }
    if (!TIFFWriteDirectory(tif.get())) {
        error = "cannot write TIFF: " + (messages.first.empty() ? std::string("out of memory") : messages.first);
        return false;
    }
    // Closing flushes the rest and completes the vector, so the patches below work on bytes that
    // libtiff no longer changes.
    tif.reset();
    if (tags.hasResolution) {
        // libtiff keeps a resolution as a float (0.65 units a pixel would
        // read back 0.649999988); the nearest 32-bit fraction goes in instead.
        PatchRational(bytes, TIFFTAG_XRESOLUTION, tags.xResolution);
        PatchRational(bytes, TIFFTAG_YRESOLUTION, tags.yResolution);
    }
    return true;
}

// Finds the fraction nearest to v with both parts in 32 bits. A value that is not positive or not
// finite gives 0 / 1, which PatchRational takes as nothing to write. Values beyond the range give
// UINT32_MAX / 1 or 1 / UINT32_MAX.
void CTiffCodec::NearestRational(double v, uint32_t& numerator, uint32_t& denominator)
{
    constexpr double MAX = 4294967295.0;
    numerator = 0;
    denominator = 1;
    if (!(v > 0) || !std::isfinite(v))
        return;
    if (v >= MAX) {
        numerator = UINT32_MAX;
        return;
    }
    if (v <= 1.0 / MAX) {
        numerator = 1;
        denominator = UINT32_MAX;
        return;
    }
    // v exactly as p / q, then its continued fraction: the last convergent
    // whose terms fit, or the semiconvergent after it where that is nearer.
    using U = unsigned __int128;
    int e = 0;
    const double m = std::frexp(v, &e);
    // A double has 53 significant bits, so m * 2^53 is a whole number and p / q is exact: 0.5
    // gives 2^52 over 2^53. q can pass 64 bits for small v, hence the 128-bit type.
    U p = static_cast<U>(std::ldexp(m, 53));
    U q = static_cast<U>(1) << (53 - e);  // e lies in -31...33
    const U limit = UINT32_MAX;
    U h1 = 1, h2 = 0, k1 = 0, k2 = 1;
    while (q != 0) {
        // a is the next term and h / k the next convergent. For 0.65 the terms 0, 1, 1, 1, 6 give
        // 0/1, 1/1, 1/2, 2/3 and 13/20. The double is not quite 0.65, so the term after that is
        // huge, passes the limit and leaves 13/20.
        const U a = p / q, r = p % q;
        const U h = a * h1 + h2, k = a * k1 + k2;
        if (h > limit || k > limit) {
            // The largest t for which both parts still fit. h1 is 0 after the first term of a v
            // below 1 and then sets no bound. k1 is 0 only before the first term, which fits
            // because v is below MAX, so the divisions by k1 below are defined.
            const U t = std::min(h1 ? (limit - h2) / h1 : a, k1 ? (limit - k2) / k1 : a);
            const U hs = t * h1 + h2, ks = t * k1 + k2;
            const long double errConvergent = std::fabs(static_cast<long double>(h1) / k1 - v);
            if (t > 0 && std::fabs(static_cast<long double>(hs) / ks - v) < errConvergent) {
                h1 = hs;
                k1 = ks;
            }
            break;
        }
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
        p = q;
        q = r;
    }
    numerator = static_cast<uint32_t>(h1);
    denominator = static_cast<uint32_t>(k1);
}

namespace {
// Byte access in the file's own order.
struct TiffBytes {
    const uchar* b;
    size_t size;
    bool little;
    // Puts byte i at bit 8 * i, counted from the low end: 2A 00 in a little-endian file and 00 2A
    // in a big-endian one both give 42. It checks no bounds, so callers compare the offset with
    // the size first.
    uint64_t Get(size_t at, int n) const
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(b[at + (little ? i : n - 1 - i)]) << (8 * i);
        return v;
    }
};

// Where the first directory keeps the value of tag, for a RATIONAL of count
// one: the offset of its 8 bytes; 0 when it is not there.
uint64_t RationalAt(const TiffBytes& t, uint16_t tag)
{
    if (t.size < 16)
        return 0;
    const uint64_t magic = t.Get(2, 2);
    const bool big = magic == 43;
    if (magic != 42 && !big)
        return 0;
    const uint64_t ifd = big ? t.Get(8, 8) : t.Get(4, 4);
    // An entry is tag, type, count and value field: 2 + 2 + 4 + 4 = 12 bytes in classic TIFF and 2
    // + 2 + 8 + 8 = 20 in BigTIFF, which the 43 marks.
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    if (ifd > t.size || t.size - ifd < static_cast<uint64_t>(countBytes))
        return 0;
    const uint64_t count = t.Get(ifd, countBytes);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t e = ifd + countBytes + i * entryBytes;
        if (e + entryBytes > t.size)
            return 0;
        if (t.Get(e, 2) != tag)
            continue;
        if (t.Get(e + 2, 2) != TIFF_RATIONAL || t.Get(e + 4, big ? 8 : 4) != 1)
            return 0;
        const uint64_t field = e + 4 + (big ? 8 : 4);
        // A fraction takes 8 bytes, which fit in BigTIFF's value field itself; a classic entry
        // holds only their offset.
        const uint64_t at = big ? field : t.Get(field, fieldBytes);
        return at + 8 <= t.size ? at : 0;
    }
    return 0;
}
}

void CTiffCodec::PatchRational(std::vector<uchar>& bytes, uint16_t tag, double value)
{
    TiffBytes t{bytes.data(), bytes.size(), bytes.size() >= 2 && bytes[0] == 'I'};
    const uint64_t at = RationalAt(t, tag);
    if (at == 0)
        return;
    uint32_t num = 0, den = 1;
    NearestRational(value, num, den);
    if (num == 0)
        return;
    // Numerator first, then denominator, in the file's own byte order: 13 / 20 in a little-endian
    // file is 0D 00 00 00 14 00 00 00.
    for (int i = 0; i < 4; ++i) {
        const int shift = 8 * (t.little ? i : 3 - i);
        bytes[at + i] = static_cast<uchar>(num >> shift);
        bytes[at + 4 + i] = static_cast<uchar>(den >> shift);
    }
}

// Walks the first directory as RationalAt does, but reads only the header, the directory and the
// value from disk instead of the whole file. The outputs are set only when the tag is found as a
// single fraction.
bool CTiffCodec::FirstRational(const QString& path, uint16_t tag, uint32_t& numerator, uint32_t& denominator)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The first directory of the files in question lies near the start or
    // after the pixels; read what is needed of it.
    const QByteArray head = f.read(16);
    if (head.size() < 16)
        return false;
    const bool little = head[0] == 'I';
    TiffBytes h{reinterpret_cast<const uchar*>(head.constData()), 16, little};
    const bool big = h.Get(2, 2) == 43;
    const uint64_t ifd = big ? h.Get(8, 8) : h.Get(4, 4);
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    if (!f.seek(static_cast<qint64>(ifd)))
        return false;
    const QByteArray countRaw = f.read(countBytes);
    if (countRaw.size() != countBytes)
        return false;
    const uint64_t count = TiffBytes{reinterpret_cast<const uchar*>(countRaw.constData()), size_t(countBytes), little}
                               .Get(0, countBytes);
    // Bounds the read that follows to 4096 * 20 = 81,920 bytes.
    if (count > 4096)
        return false;
    const QByteArray entries = f.read(static_cast<qint64>(count * entryBytes));
    for (uint64_t i = 0; i < count && (i + 1) * entryBytes <= static_cast<uint64_t>(entries.size()); ++i) {
        TiffBytes e{reinterpret_cast<const uchar*>(entries.constData()) + i * entryBytes, size_t(entryBytes), little};
        if (e.Get(0, 2) != tag)
            continue;
        if (e.Get(2, 2) != TIFF_RATIONAL || e.Get(4, big ? 8 : 4) != 1)
            return false;
        QByteArray value;
        if (big) {
            // 12 is past the tag, the type and the 8-byte count. In the classic form the 4 bytes
            // at 8 are an offset into the file instead.
            value = entries.mid(static_cast<qsizetype>(i * entryBytes + 12), 8);
        } else if (f.seek(static_cast<qint64>(e.Get(8, 4)))) {
            value = f.read(8);
        }
        if (value.size() != 8)
            return false;
        TiffBytes v{reinterpret_cast<const uchar*>(value.constData()), 8, little};
        numerator = static_cast<uint32_t>(v.Get(0, 4));
        denominator = static_cast<uint32_t>(v.Get(4, 4));
        return true;
    }
    return false;
}

// Takes the larger of the directory count and the images= line of an ImageJ description, since
// ImageJ can store a stack behind a single directory. A description with images=50 in a file of
// one directory gives 50. A file that cannot be opened gives 0, an opened one at least 1.
int CTiffCodec::PlaneCount(const QString& path)
{
    Messages messages;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return 0;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MAX_LIBTIFF_ALLOC);
    TiffPtr tif(TIFFOpenExt(QFile::encodeName(path).constData(), "r", options.get()));
    if (!tif)
        return 0;
    long long planes = 1;
    char* description = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description &&
        std::strncmp(description, "ImageJ=", 7) == 0) {
        for (const char* line = description; line && *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr)
            if (std::strncmp(line, "images=", 7) == 0)
                planes = std::max(planes, std::atoll(line + 7));
    }
    planes = std::max<long long>(planes, TIFFNumberOfDirectories(tif.get()));
    // The number may come from free text, so it is capped to fit an int.
    return static_cast<int>(std::min<long long>(planes, INT32_MAX));
}
