/*
 * Converts between PNG data and OpenCV matrices of 8 or 16 bits, grey or blue, green, red. Decode
 * lets libpng pull bytes from the source and requests row transformations according to the header,
 * so that the rows arrive with one or three channels and no alpha. Encode goes the other way and
 * collects the file in a byte vector. On an error PngError notes the text and jumps to the setjmp
 * branch of the running function, which frees libpng's structs, empties the output and picks the
 * message.
 */
#include "image/CPngCodec.h"

#include "image/CImageCodecSource.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace {
constexpr const char* kFormat = "PNG";

struct ReadState {
    const CImageCodecSource* source;
    uint64_t offset = 0;
    const char* failure = nullptr;  // a reason of our own, else libpng's message
    char message[256] = {};
};

void PngError(png_structp png, png_const_charp text)
{
    auto* s = static_cast<ReadState*>(png_get_error_ptr(png));
    if (s && !s->message[0])
        std::snprintf(s->message, sizeof s->message, "%s", text);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, size_t length)
{
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    const long long n = s->source->ReadAt(s->offset, data, length);
    // libpng needs exactly the length it asked for, so fewer bytes mean the file ended early and a
    // negative count means a failed read.
    if (n != static_cast<long long>(length)) {
        s->failure = n < 0 ? "read" : "truncated";
        png_error(png, "read");
    }
    s->offset += length;
}
}

bool CPngCodec::Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error)
{
    out.release();
    // The setjmp branch below keeps a non-empty error, so text left over from the caller must not
    // get that far.
    error.clear();
    ReadState state;
    state.source = &source;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (!png) {
        error = "not enough memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    cv::Mat result;
    // Declared ahead of setjmp, as result is, so both still exist when an error jumps back.
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        out.release();
        if (!error.empty())
            return false;
        if (state.failure && std::string(state.failure) == "truncated")
            error = "the PNG file is truncated";
        else if (state.failure)
            error = source.ReadError();
        else
            error = std::string("the PNG file is damaged: ") + state.message;
        return false;
    }
    png_set_read_fn(png, &state, PngRead);
    // Chunks of text and metadata beyond a few MB are not images.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // Palette files carry the colour bit too, so they count as colour and get three channels.
    const bool grey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
    const int channels = grey ? 1 : 3;
    const int depth = bitDepth == 16 ? CV_16U : CV_8U;
    // The checker is given error for its own reason; the jump then shares the clean-up above.
    if (!source.CheckSize(kFormat, w, h, channels * (bitDepth == 16 ? 2 : 1), true, error))
        png_longjmp(png, 1);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (grey && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // A tRNS chunk can turn into alpha when a palette is expanded; stripping it keeps the channel
    // count at 1 or 3.
    if ((colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_strip_alpha(png);
    if (!grey)
        png_set_bgr(png);
    if (bitDepth == 16)
        png_set_swap(png);  // host order; this runs on little-endian machines
    png_set_interlace_handling(png);
    // Fixes the row layout from the transformations requested so far, so they all have to come
    // before it.
    png_read_update_info(png, info);
    // The row pointers lead into a matrix with this many channels; with more of them libpng would
    // write past the rows.
    if (png_get_channels(png, info) != channels) {
        std::snprintf(state.message, sizeof state.message, "unexpected channel layout");
        png_longjmp(png, 1);
    }
    if (!CImageCodecSource::Allocate(result, static_cast<int>(h), static_cast<int>(w), CV_MAKETYPE(depth, channels),
                                     error))
        png_longjmp(png, 1);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = result.ptr<uchar>(static_cast<int>(y));
    png_read_image(png, rows.data());
    // Reads through to the end chunk, so a file cut off after its last row is still refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    out = result;
    return true;
}

namespace {
void PngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* bytes = static_cast<std::vector<uchar>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}
void PngFlush(png_structp) {}
}

bool CPngCodec::Encode(const cv::Mat& image, int level, std::vector<uchar>& bytes, std::string& error)
{
    if ((image.depth() != CV_8U && image.depth() != CV_16U) || (image.channels() != 1 && image.channels() != 3)) {
        error = "PNG holds 8- or 16-bit grey or colour images only";
        return false;
    }
    bytes.clear();
    // Only the message field matters here: PngError fills it for the text below.
    ReadState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (!png) {
        error = "not enough memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        bytes.clear();
        error = std::string("cannot write PNG: ") + state.message;
        return false;
    }
    png_set_write_fn(png, &bytes, PngWrite, PngFlush);
    png_set_compression_level(png, std::clamp(level, 0, 9));
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows),
                 image.depth() == CV_16U ? 16 : 8, image.channels() == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Asked for after png_write_info and before the first row. The matrix has blue first and the
    // low byte first, the file red first and the high byte first.
    if (image.channels() == 3)
        png_set_bgr(png);
    if (image.depth() == CV_16U)
        png_set_swap(png);
    for (int y = 0; y < image.rows; ++y)
        png_write_row(png, const_cast<png_bytep>(image.ptr<uchar>(y)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
