/*
 * Turns JPEG data into an 8-bit matrix and back through libjpeg, with callbacks that read from a
 * CImageCodecSource and write into a growing byte vector. An error does not come back as a return
 * value: ErrorExit stores the message and jumps to the setjmp branch of Decode or Encode, which
 * frees the codec and reports failure. Flags in ErrorManager tell the callbacks how far decoding
 * has come, since warnings and missing data are judged by it. Decode checks the size from the
 * header before it allocates pixels, and reads the orientation before libjpeg drops the markers.
 */
#include "image/CJpegCodec.h"

#include "image/CImageCodecSource.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <opencv2/core.hpp>

namespace {
constexpr const char* kFormat = "JPEG";

struct ErrorManager {
    // First member, so that libjpeg's err pointer can be cast back to the whole struct.
    // SourceManager and DestinationManager rely on the same layout.
    jpeg_error_mgr pub;
    jmp_buf jump;
    std::string message;
    // Only warnings while the pixels are decoded spoil them: one in the
    // header (an unknown JFIF revision, stray bytes before a marker) or
    // after the last row does not.
    bool pixelsStarted = false;
    bool pixelsDone = false;
};

void ErrorExit(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (e->message.empty()) {
        char text[JMSG_LENGTH_MAX];
        cinfo->err->format_message(cinfo, text);
        e->message = text;
    }
    // libjpeg requires error_exit not to return; the jump lands in the setjmp branch of Decode or
    // Encode.
    std::longjmp(e->jump, 1);
}

void EmitMessage(j_common_ptr cinfo, int level)
{
    auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    // libjpeg passes -1 for a warning about corrupt data and 0 or more for trace messages, which
    // are ignored.
    if (level >= 0 || !e->pixelsStarted || e->pixelsDone)
        return;
    ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

// Reads the source in blocks; at its end, the decoder is told the file is truncated.
struct SourceManager {
    jpeg_source_mgr pub;
    const CImageCodecSource* source;
    uint64_t offset = 0;
    bool ended = false;
    JOCTET buffer[65536];
    JOCTET eoi[2] = {0xFF, JPEG_EOI};
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    auto* s = reinterpret_cast<SourceManager*>(cinfo->src);
    const long long n = s->source->ReadAt(s->offset, s->buffer, sizeof s->buffer);
    // Zero is the end of the data and a negative count a read error. Before the last row is
    // decoded either one ends the work, with "truncated" as the word Decode looks for.
    if (n <= 0) {
        auto* e = reinterpret_cast<ErrorManager*>(cinfo->err);
        if (!e->pixelsDone) {
            e->message = n < 0 ? s->source->ReadError() : std::string();
            if (e->message.empty())
                e->message = "truncated";
            std::longjmp(e->jump, 1);
        }
        // Past the last row: an end marker missing at the very end is harmless.
        s->ended = true;
        s->pub.next_input_byte = s->eoi;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    s->offset += static_cast<uint64_t>(n);
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    auto* s = reinterpret_cast<SourceManager*>(cinfo->src);
    if (count <= 0)
        return;
    const size_t skip = static_cast<size_t>(count);
    if (skip <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += skip;
        s->pub.bytes_in_buffer -= skip;
        return;
    }
    // The rest of the gap is jumped over without reading: a skip of 100 with 30 bytes buffered
    // moves offset on by 70, then the buffer is refilled from there.
    s->offset += skip - s->pub.bytes_in_buffer;
    s->pub.bytes_in_buffer = 0;
    FillInputBuffer(cinfo);
}

void TermSource(j_decompress_ptr) {}

uint32_t Exif32(const JOCTET* p, bool big)
{
    return big ? (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
               : (uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
}
uint16_t Exif16(const JOCTET* p, bool big) { return static_cast<uint16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0])); }

// The orientation tag (1 to 8) of an Exif block, 1 when there is none.
int ExifOrientation(j_decompress_ptr cinfo)
{
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        // 14 bytes are the 6-byte Exif signature and the 8-byte TIFF header after it. Shorter
        // blocks are passed over, as are APP1 blocks that hold something else.
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const JOCTET* t = m->data + 6;
        const size_t size = m->data_length - 6;
        const bool big = t[0] == 'M';
        if (!(t[0] == 'I' && t[1] == 'I') && !(t[0] == 'M' && t[1] == 'M'))
            return 1;
        const uint32_t ifd = Exif32(t + 4, big);
        // Compared in this order so the subtraction cannot wrap when the offset lies beyond the
        // block.
        if (ifd > size || size - ifd < 2)
            return 1;
        const int count = Exif16(t + ifd, big);
        for (int i = 0; i < count; ++i) {
            // Entries of 12 bytes follow the 2-byte count: with ifd at 8, entry 2 starts at 8 + 2
            // + 24 = 34. Its value lies 8 bytes further in.
            const size_t at = ifd + 2 + 12 * static_cast<size_t>(i);
            if (at + 12 > size)
                return 1;
            if (Exif16(t + at, big) == 0x0112) {
                const int v = Exif16(t + at + 8, big);
                return v >= 1 && v <= 8 ? v : 1;
            }
        }
        return 1;
    }
    return 1;
}

}

bool CJpegCodec::Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error)
{
    out.release();
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    SourceManager src{};
    src.source = &source;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    // Declared ahead of setjmp, so an error jump does not leave the scope of objects whose
    // destructors must still run.
    cv::Mat result;
    std::vector<uchar> cmykRow;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out.release();
        error = err.message == "truncated" ? "the JPEG file is truncated" : "the JPEG file is damaged: " + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    src.pub.init_source = InitSource;
    src.pub.fill_input_buffer = FillInputBuffer;
    src.pub.skip_input_data = SkipInputData;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = TermSource;
    cinfo.src = &src.pub;
    // Without this libjpeg discards APP1 blocks, and ExifOrientation would find none.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        error = "the JPEG file has no image";
        return false;
    }
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const long long w = cinfo.image_width, h = cinfo.image_height;
    // The size is judged from the header alone, before jpeg_start_decompress asks for memory.
    if (!source.CheckSize(kFormat, w, h, grey ? 1 : 3, true, error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Progressive files keep all coefficients (2 bytes each) while decoding.
    cinfo.mem->max_memory_to_use = static_cast<long>(w * h * cinfo.num_components * 4 + (64L << 20));
    // Blue, green, red is OpenCV's order. libjpeg turns YCCK into CMYK but neither of them into
    // RGB, hence the conversion by hand below.
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_EXT_BGR);
    err.pixelsStarted = true;  // a progressive file reads all its scans here
    jpeg_start_decompress(&cinfo);
    if (!CImageCodecSource::Allocate(result, static_cast<int>(cinfo.output_height), static_cast<int>(cinfo.output_width),
                                     CV_8UC(grey ? 1 : 3), error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cmyk)
        cmykRow.resize(static_cast<size_t>(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar* row = cmyk ? cmykRow.data() : result.ptr<uchar>(static_cast<int>(cinfo.output_scanline));
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (cmyk) {
            // Adobe writes CMYK inverted: each value is 255 minus the ink.
            uchar* d = result.ptr<uchar>(y);
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                const int c = row[4 * x], m = row[4 * x + 1], yl = row[4 * x + 2], k = row[4 * x + 3];
                // An inverted value is the share of light let through, so colour times black over
                // 255 gives the channel: m = 0 is full magenta ink and makes green 0.
                d[3 * x] = static_cast<uchar>(yl * k / 255);
                d[3 * x + 1] = static_cast<uchar>(m * k / 255);
                d[3 * x + 2] = static_cast<uchar>(c * k / 255);
            }
        }
    }
    // Set before jpeg_finish_decompress, which reads on to the end marker, so that trouble behind
    // the last row no longer rejects a complete picture.
    err.pixelsDone = true;
    // Must come before jpeg_finish_decompress, which releases the saved markers.
    const int orientation = ExifOrientation(&cinfo);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    CImageCodecSource::OrientUpright(result, orientation);
    out = result;
    return true;
}

namespace {
struct DestinationManager {
    jpeg_destination_mgr pub;
    std::vector<uchar>* bytes;
};

void InitDestination(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<DestinationManager*>(cinfo->dest);
    d->bytes->resize(65536);
    d->pub.next_output_byte = d->bytes->data();
    d->pub.free_in_buffer = d->bytes->size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<DestinationManager*>(cinfo->dest);
    // libjpeg calls this when the whole buffer is full, so all its bytes count as used. The vector
    // doubles, from 65536 to 131072 at first, and may move, so the write pointer is worked out
    // afresh.
    const size_t used = d->bytes->size();
    d->bytes->resize(used * 2);
    d->pub.next_output_byte = d->bytes->data() + used;
    d->pub.free_in_buffer = d->bytes->size() - used;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<DestinationManager*>(cinfo->dest);
    // Cuts off the unused tail, so that bytes ends where the file does.
    d->bytes->resize(d->bytes->size() - d->pub.free_in_buffer);
}
}

bool CJpegCodec::Encode(const cv::Mat& image, int quality, std::vector<uchar>& bytes, std::string& error)
{
    if (image.type() != CV_8UC1 && image.type() != CV_8UC3) {
        error = "JPEG holds 8-bit grey or colour images only";
        return false;
    }
    if (image.cols > JPEG_MAX_DIMENSION || image.rows > JPEG_MAX_DIMENSION) {
        error = "the image is too large for a JPEG file";
        return false;
    }
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    DestinationManager dest{};
    dest.bytes = &bytes;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        bytes.clear();
        error = "cannot write JPEG: " + err.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    cinfo.dest = &dest.pub;
    cinfo.image_width = static_cast<JDIMENSION>(image.cols);
    cinfo.image_height = static_cast<JDIMENSION>(image.rows);
    cinfo.input_components = image.channels();
    cinfo.in_color_space = image.channels() == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    // Needs in_color_space set already, and comes before jpeg_set_quality because it resets the
    // tables to defaults. A quality of 0 then becomes 1, and 120 becomes 100.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {const_cast<uchar*>(image.ptr<uchar>(static_cast<int>(cinfo.next_scanline)))};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
