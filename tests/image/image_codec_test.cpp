/*
 * Checks CImageCodec against independent references: OpenCV's decoders, libtiff, and the pixels
 * the test files were made from. ReferenceCases builds a table of small files in many layouts,
 * which the single-threaded comparison and the threading test both use; further tests damage
 * files, forge their headers or offer things that are no regular file, and look at the error text.
 * Helpers bring both sides to the same form first, as Same demands equal size and type before it
 * compares pixels. The remaining tests cover writing, TIFF tags and which libraries the built
 * programs load.
 */
#include "CodecFixtures.h"
#include "image/CImageCodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <tiffio.h>

using namespace codectest;

namespace {
// What the program held before: the image library's decode with "any depth,
// any colour", alpha dropped and two channels reduced to the first.
cv::Mat Reference(const Bytes& b, int flags)
{
    // imdecode returns an empty matrix for a file it cannot read. That counts as one channel,
    // passes through both branches untouched, and is caught by the caller's check.
    cv::Mat m = cv::imdecode(b, flags);
    if (m.channels() == 4)
        cv::cvtColor(m, m, cv::COLOR_BGRA2BGR);
    else if (m.channels() == 2)
        cv::extractChannel(m, m, 0);
    return m;
}

std::string Describe(const cv::Mat& m)
{
    return std::to_string(m.cols) + "x" + std::to_string(m.rows) + " " + cv::typeToString(m.type());
}

// Exact comparison. Size and type come first because the pixel comparisons need them equal;
// reshape(1) then lays the channels side by side, since countNonZero accepts a single channel
// only.
bool Same(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    if (a.depth() == CV_32F)
        return cv::norm(a, b, cv::NORM_INF) == 0.0;
    return cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

struct FileCase {
    // The defaults let table entries stop after the bytes, and the constructor lets emplace_back
    // build a case in place. The name is kept as a bare pointer, so pass string literals.
    FileCase(const char* w, Bytes b, bool g = false, cv::Mat m = {})
        : what(w), bytes(std::move(b)), greyForColour(g), written(std::move(m))
    {
    }
    const char* what;
    Bytes bytes;
    // The image library makes three equal channels of grey with alpha; grey stays grey here.
    bool greyForColour = false;
    // Where the image library decodes wrongly (16-bit planes), the pixels written.
    cv::Mat written;
};

// The batch tool's form of an image as stored: 8-bit colour, 16 bits keep
// their upper 8, floats 0..1 spread over 0..255.
cv::Mat AsBgr8(const cv::Mat& stored)
{
    cv::Mat m;
    // The shift cuts off and does not round: 0x12FF becomes 0x12, where scaling by 1/256 with
    // convertTo would give 0x13.
    if (stored.depth() == CV_16U) {
        m.create(stored.size(), CV_MAKETYPE(CV_8U, stored.channels()));
        for (int y = 0; y < stored.rows; ++y)
            for (int x = 0; x < stored.cols * stored.channels(); ++x)
                m.ptr<uchar>(y)[x] = static_cast<uchar>(stored.ptr<uint16_t>(y)[x] >> 8);
    } else if (stored.depth() == CV_32F) {
        // convertTo rounds and clamps, so 1.0 gives 255 and anything above stays at 255.
        stored.convertTo(m, CV_8U, 255.0);
    } else {
        // Shares the buffer with the argument. The grey conversion below needs a different type
        // and so allocates its own, which leaves the caller's pixels alone.
        m = stored;
    }
    if (m.channels() == 1)
        cv::cvtColor(m, m, cv::COLOR_GRAY2BGR);
    return m;
}

// Two bytes of garbage before the first marker after SOI's APP0: decoders
// warn and go on, the pixels are whole.
Bytes WithStrayHeaderBytes(Bytes jpeg)
{
    // Two bytes of SOI, two of the APP0 marker, then the segment length, high byte first, which
    // counts itself but not the marker. A length of 16 puts the insertion at byte 20. This relies
    // on APP0 coming directly after SOI.
    const size_t app0 = 2 + 2 + (jpeg[4] << 8 | jpeg[5]);
    jpeg.insert(jpeg.begin() + static_cast<long>(app0), {0x00, 0x01});
    return jpeg;
}

cv::Mat Rotated(const cv::Mat& m, cv::RotateFlags how)
{
    cv::Mat out;
    cv::rotate(m, out, how);
    return out;
}

// Palette indices in runs of four equal pixels along a row, which gives run-length coding
// something to pack. Pixel x = 5, y = 7 gets 16 + 2 = 18. Widths up to 64 fit in a byte; beyond
// that the values wrap.
cv::Mat Indices(int w, int h)
{
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m.at<uchar>(y, x) = static_cast<uchar>((x / 4) * 16 + y % 5);
    return m;
}

std::vector<FileCase> ReferenceCases()
{
    // Odd sizes: row padding and partial strips and tiles.
    const int w = 37, h = 23;
    const cv::Mat c8 = Pattern(w, h, CV_8UC3), g8 = Pattern(w, h, CV_8UC1);
    const cv::Mat c16 = Pattern(w, h, CV_16UC3), g16 = Pattern(w, h, CV_16UC1);
    const cv::Mat a8 = Pattern(w, h, CV_8UC4), a16 = Pattern(w, h, CV_16UC4);
    const cv::Mat f32 = Pattern(w, h, CV_32FC1);
    cv::Mat smooth;
    cv::GaussianBlur(c8, smooth, cv::Size(5, 5), 2);
    // The comparison yields a mask of 0 and 255, the two values a 1-bit file can stand for.
    cv::Mat bw = g8 > 128;
    // The layout is filled by position: compression, tiles, separate planes and, in the table
    // below, the orientation.
    TiffLayout tiled{COMPRESSION_LZW, true};
    TiffLayout planes{COMPRESSION_NONE, false, true};
    TiffLayout tiledPlanes{COMPRESSION_ADOBE_DEFLATE, true, true};
    TiffLayout packbits{COMPRESSION_PACKBITS};
    TiffLayout deflate{COMPRESSION_ADOBE_DEFLATE};
    // Orientations 3, 6 and 8 ask the reader to turn the stored picture by 180 degrees, 90
    // clockwise and 90 counterclockwise. The expected pixels are the turned ones, so the decoder
    // has to apply the tag.
    return {
        {"BMP grey", Encode(".bmp", g8)},
        {"BMP colour", Encode(".bmp", c8)},
        {"BMP colour palette", QtIndexed("bmp", Indices(w, h), true)},
        {"BMP grey palette", QtIndexed("bmp", Indices(w, h), false)},
        {"BMP 1 bit", QtMono("bmp", bw)},
        {"BMP 32 bits", Bmp32(c8)},
        {"BMP top row first", BmpTopDown(c8)},
        {"BMP run-length", BmpRle8(Indices(w, h))},
        {"PNG grey", Encode(".png", g8)},
        {"PNG grey 16", Encode(".png", g16)},
        {"PNG colour", Encode(".png", c8)},
        {"PNG colour 16", Encode(".png", c16)},
        {"PNG alpha", Encode(".png", a8)},
        {"PNG alpha 16", Encode(".png", a16)},
        {"PNG grey alpha", PngGreyAlpha(g8), true},
        {"PNG palette", QtIndexed("png", Indices(w, h), true)},
        {"PNG 1 bit", QtMono("png", bw)},
        {"JPEG grey", Encode(".jpg", g8)},
        {"JPEG colour", Encode(".jpg", smooth)},
        {"JPEG progressive", Encode(".jpg", smooth, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"JPEG quality 50", Encode(".jpg", smooth, {cv::IMWRITE_JPEG_QUALITY, 50})},
        {"JPEG upside down", JpegWithOrientation(smooth, 3)},
        {"JPEG rotated", JpegWithOrientation(smooth, 6)},
        {"JPEG with stray header bytes", WithStrayHeaderBytes(Encode(".jpg", smooth))},
        {"TIFF grey", Encode(".tif", g8)},
        {"TIFF grey 16", Encode(".tif", g16)},
        {"TIFF colour", Encode(".tif", c8)},
        {"TIFF colour 16", Encode(".tif", c16)},
        {"TIFF alpha", Encode(".tif", a8)},
        {"TIFF float", Encode(".tif", f32)},
        {"TIFF uncompressed", Encode(".tif", c8, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_NONE})},
        {"TIFF tiles", Tiff(c8, tiled)},
        {"TIFF planes 16", Tiff(c16, planes), false, c16},
        {"TIFF planes", Tiff(c8, planes)},
        {"TIFF tiled planes", Tiff(c8, tiledPlanes)},
        {"TIFF PackBits grey", Tiff(g8, packbits)},
        {"TIFF deflate 16", Tiff(g16, deflate)},
        {"TIFF palette", PaletteTiff(Indices(w, h))},
        {"TIFF upside down", Tiff(c8, TiffLayout{COMPRESSION_LZW, false, false, 3})},
        {"TIFF rotated", Tiff(g16, TiffLayout{COMPRESSION_NONE, false, false, 6})},
        // The image library cannot read a turned tiled file; the picture the right way up is known.
        {"TIFF tiles rotated back", Tiff(c8, TiffLayout{COMPRESSION_NONE, true, false, 8}), false,
         Rotated(c8, cv::ROTATE_90_COUNTERCLOCKWISE)},
    };
}
}

// Every format, depth and channel count decodes to the pixels the image
// library gave, as stored and as 8-bit colour.
TEST(ImageCodec, DecodesLikeTheImageLibrary)
{
    for (const FileCase& c : ReferenceCases()) {
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        // Pixels given with the case win over the image library's decode, which is not usable for
        // those files.
        cv::Mat expected = c.written.empty() ? Reference(c.bytes, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR) : c.written;
        ASSERT_FALSE(expected.empty()) << c.what;
        if (c.greyForColour) {
            std::vector<cv::Mat> planes;
            cv::split(expected, planes);
            // Only if the three planes really are equal may one of them stand for the grey image.
            ASSERT_TRUE(Same(planes[0], planes[1]) && Same(planes[0], planes[2])) << c.what;
            expected = planes[0];
        }
        for (const auto mode : {CImageReadOptions::READ_AS_STORED, CImageReadOptions::READ_BGR8}) {
            // The 8-bit colour form is derived from the stored one, so grey files are expected
            // with three equal channels in this mode.
            const cv::Mat want = mode == CImageReadOptions::READ_BGR8 ? AsBgr8(expected) : expected;
            cv::Mat got;
            std::string error;
            CImageReadOptions options;
            options.mode = mode;
            ASSERT_TRUE(CImageCodec::Decode(c.bytes.data(), c.bytes.size(), got, error, options))
                << c.what << ": " << error;
            EXPECT_TRUE(Same(got, want)) << c.what << " mode " << mode << ": got " << Describe(got) << ", expected "
                                         << Describe(want);
        }
        // 8-bit files: the image library's own colour decode agrees too.
        if (expected.depth() == CV_8U && c.written.empty()) {
            cv::Mat got;
            std::string error;
            CImageReadOptions options;
            options.mode = CImageReadOptions::READ_BGR8;
            ASSERT_TRUE(CImageCodec::Decode(c.bytes.data(), c.bytes.size(), got, error, options));
            EXPECT_TRUE(Same(got, Reference(c.bytes, cv::IMREAD_COLOR)) || c.greyForColour) << c.what;
        }
    }
}

namespace {
// Linux gives ru_maxrss in kilobytes, hence the division. It is the peak of the whole process and
// never falls, so a difference shows only growth beyond the earlier peak.
long long PeakResidentMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// Keeps the first part of the file, rounded down to whole bytes: 5 percent of 250 bytes is 12.
Bytes Cut(const Bytes& b, int percent) { return Bytes(b.begin(), b.begin() + static_cast<long>(b.size() * percent / 100)); }

// The value of a tag of the first directory, patched in place (little-endian, as LONG).
Bytes WithTiffTag(Bytes b, int tag, uint32_t v)
{
    // Bytes 4 to 7 hold the offset of the first directory. It starts with a two-byte entry count,
    // followed by entries of 12 bytes: tag, type, count and value.
    const uint32_t ifd = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
    const int count = b[ifd] | b[ifd + 1] << 8;
    for (int i = 0; i < count; ++i) {
        // Entry 3 starts at ifd + 2 + 36. A tag that is not in the directory is not added; the
        // bytes come back unchanged.
        uchar* e = &b[ifd + 2 + 12 * i];
        if ((e[0] | e[1] << 8) == tag) {
            // The type is widened because a SHORT ends at 65535 and one test writes 100000. A
            // single LONG still fits in the entry's four value bytes, so nothing else has to move.
            e[2] = 4;  // LONG
            e[3] = 0;
            e[8] = uchar(v), e[9] = uchar(v >> 8), e[10] = uchar(v >> 16), e[11] = uchar(v >> 24);
        }
    }
    return b;
}

// The strips still hold 8 x 8 pixels, 192 bytes before compression, while the header promises far
// more: 16000 x 16000 in colour is 768 million bytes.
Bytes TiffClaiming(int width, int height, int compression)
{
    const Bytes b = Tiff(Pattern(8, 8, CV_8UC3), TiffLayout{compression, false, false, 1, -1, 8});
    return WithTiffTag(WithTiffTag(b, TIFFTAG_IMAGEWIDTH, width), TIFFTAG_IMAGELENGTH, height);
}
}

// Damaged files get one verdict: refused with the reason, never a partly
// decoded picture, whatever the format.
TEST(ImageCodec, TruncatedFilesAreRefused)
{
    const cv::Mat c8 = Pattern(64, 48, CV_8UC3);
    cv::Mat smooth;
    cv::GaussianBlur(c8, smooth, cv::Size(5, 5), 2);
    const struct {
        const char* what;
        Bytes bytes;
    } files[] = {
        {"BMP", Encode(".bmp", c8)},
        {"BMP run-length", BmpRle8(Pattern(64, 48, CV_8UC1))},
        {"PNG", Encode(".png", c8)},
        {"JPEG", Encode(".jpg", smooth)},
        {"JPEG progressive", Encode(".jpg", smooth, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"TIFF", Encode(".tif", c8)},
        {"TIFF uncompressed", Encode(".tif", c8, {cv::IMWRITE_TIFF_COMPRESSION, COMPRESSION_NONE})},
    };
    for (const auto& f : files)
        for (int percent : {5, 50, 90}) {
            const Bytes cut = Cut(f.bytes, percent);
            cv::Mat got;
            std::string error;
            EXPECT_FALSE(CImageCodec::Decode(cut.data(), cut.size(), got, error))
                << f.what << " at " << percent << " %";
            // A refusal must also leave the output empty, so a caller that overlooks the return
            // value finds no half picture.
            EXPECT_TRUE(got.empty()) << f.what;
            EXPECT_TRUE(error.find("truncated") != std::string::npos || error.find("damaged") != std::string::npos)
                << f.what << " at " << percent << " %: " << error;
        }
}

TEST(ImageCodec, DamagedContentIsNamed)
{
    const cv::Mat c8 = Pattern(32, 32, CV_8UC3);
    // Written with orientation 3 first so that the directory has the entry to patch. Valid values
    // run from 1 to 8.
    const Bytes badOrientation = WithTiffTag(Tiff(c8, TiffLayout{COMPRESSION_LZW, false, false, 3}), TIFFTAG_ORIENTATION, 9);
    Bytes corruptJpeg = Encode(".jpg", c8);
    // In JPEG scan data 0xFF introduces a marker, so a run of them cannot pass as coded pixels.
    for (size_t i = corruptJpeg.size() / 2; i < corruptJpeg.size() / 2 + 40; ++i)
        corruptJpeg[i] = 0xFF;
    Bytes corruptPng = Encode(".png", c8);
    // One changed byte is enough, because each PNG chunk carries a checksum over its data.
    corruptPng[corruptPng.size() / 2] ^= 0x55;
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"orientation out of range", badOrientation, "Bad value 9 for \"Orientation\" tag"},
        {"JPEG scan overwritten", corruptJpeg, "the JPEG file is damaged"},
        {"PNG data changed", corruptPng, "the PNG file is damaged"},
        {"empty", {}, "empty"},
        {"not an image", {'h', 'e', 'l', 'l', 'o'}, "not an image file"},
    };
    for (const auto& c : cases) {
        cv::Mat got;
        std::string error;
        // For the empty case data() may be null, so the size has to be looked at before any byte.
        EXPECT_FALSE(CImageCodec::Decode(c.bytes.data(), c.bytes.size(), got, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

// A small file whose header claims a huge image is refused before the
// memory is taken; a file that could hold it but passes the pixel limit is
// refused by the limit.
TEST(ImageCodec, MemoryIsBoundedByWhatTheFileHolds)
{
    cv::Mat smooth;
    cv::GaussianBlur(Pattern(64, 64, CV_8UC3), smooth, cv::Size(5, 5), 2);
    // 30000 x 30000 is 900 million pixels and meets the limit. 16000 x 16000 is 256 million, which
    // passes it, so those files must be refused by comparing the claim with the bytes at hand.
    const Bytes jpeg = WithJpegSize(Encode(".jpg", smooth), 30000, 30000);
    const Bytes progressive = WithJpegSize(Encode(".jpg", smooth, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 16000, 16000);
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"JPEG of 30000 x 30000", jpeg, "limit"},
        {"progressive JPEG of 16000 x 16000", progressive, "cannot hold"},
        {"LZW TIFF of 16000 x 16000", TiffClaiming(16000, 16000, COMPRESSION_LZW), "cannot hold"},
        {"uncompressed TIFF of 16000 x 16000", TiffClaiming(16000, 16000, COMPRESSION_NONE), "truncated"},
        {"TIFF of 100000 x 100000", TiffClaiming(100000, 100000, COMPRESSION_LZW), "limit"},
    };
    // Taken after the files are built, so that their own memory is not counted.
    const long long before = PeakResidentMb();
    for (const auto& c : cases) {
        cv::Mat got;
        std::string error;
        EXPECT_FALSE(CImageCodec::Decode(c.bytes.data(), c.bytes.size(), got, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // One decoded 16000 x 16000 colour image would take about 732 MB, so filling even one such
    // buffer goes far past the 100 allowed.
    EXPECT_LT(PeakResidentMb() - before, 100) << "peak memory grew";

    // The limit is the caller's to set.
    const Bytes small = Encode(".png", Pattern(100, 100, CV_8UC1));
    CImageReadOptions options;
    // The image has exactly 10000 pixels: a limit of 9999 refuses it and one of 10000 accepts it,
    // so the limit itself is still allowed.
    options.maxPixels = 9999;
    cv::Mat got;
    std::string error;
    EXPECT_FALSE(CImageCodec::Decode(small.data(), small.size(), got, error, options));
    EXPECT_NE(error.find("100 x 100 pixels, more than the limit of 9999"), std::string::npos) << error;
    options.maxPixels = 10000;
    EXPECT_TRUE(CImageCodec::Decode(small.data(), small.size(), got, error, options)) << error;
}

// Only regular files are read; each other kind is named.
TEST(ImageCodec, ReadsOnlyRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The pipe and the folder carry image suffixes, so a refusal must come from the kind of file
    // and not from its name. Nobody writes to the pipe, so a plain blocking open would hang the
    // test.
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString good = dir.filePath(QStringLiteral("good.tif"));
    const Bytes tif = Encode(".tif", Pattern(9, 7, CV_16UC1));
    {
        // The inner scope closes the file, which flushes it before the codec reads it.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(tif.data()), static_cast<qint64>(tif.size()));
    }
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {fifo, "is a FIFO, not a regular file"},
        {folder, "is a directory"},
        {QStringLiteral("/dev/zero"), "is a device, not a regular file"},
        {dir.filePath(QStringLiteral("missing.bmp")), "no such file"},
    };
    for (const auto& c : cases) {
        cv::Mat got;
        std::string error;
        EXPECT_FALSE(CImageCodec::Read(c.path, got, error)) << c.path.toStdString();
        // The whole text is compared here, unlike the substring checks on damaged content.
        EXPECT_EQ(error, c.reason) << c.path.toStdString();
    }
    cv::Mat got;
    std::string error;
    ASSERT_TRUE(CImageCodec::Read(good, got, error)) << error;
    EXPECT_TRUE(Same(got, Pattern(9, 7, CV_16UC1)));
}

// What the writer produces, the image library reads back: every format,
// depth and channel count the program saves.
TEST(ImageCodec, WritesWhatTheImageLibraryReads)
{
    const struct {
        ImageFileFormat format;
        int type;
        // Judged after Reference, which drops alpha, so the four-channel TIFF is listed with three
        // channels.
        int expectedType;  // what the file holds
        // The largest difference allowed in any one channel of any pixel; 0 asks for identical
        // pixels.
        double tolerance;  // JPEG is lossy
    } cases[] = {
        {IMAGE_FORMAT_BMP, CV_8UC1, CV_8UC1, 0},   {IMAGE_FORMAT_BMP, CV_8UC3, CV_8UC3, 0},
        {IMAGE_FORMAT_BMP, CV_16UC3, CV_8UC3, 0},  {IMAGE_FORMAT_PNG, CV_8UC1, CV_8UC1, 0},
        {IMAGE_FORMAT_PNG, CV_8UC3, CV_8UC3, 0},   {IMAGE_FORMAT_PNG, CV_16UC1, CV_16UC1, 0},
        {IMAGE_FORMAT_PNG, CV_16UC3, CV_16UC3, 0}, {IMAGE_FORMAT_JPEG, CV_8UC1, CV_8UC1, 40},
        {IMAGE_FORMAT_JPEG, CV_8UC3, CV_8UC3, 40}, {IMAGE_FORMAT_TIFF, CV_8UC1, CV_8UC1, 0},
        {IMAGE_FORMAT_TIFF, CV_8UC3, CV_8UC3, 0},  {IMAGE_FORMAT_TIFF, CV_16UC1, CV_16UC1, 0},
        {IMAGE_FORMAT_TIFF, CV_16UC3, CV_16UC3, 0}, {IMAGE_FORMAT_TIFF, CV_32FC1, CV_32FC1, 0},
        {IMAGE_FORMAT_TIFF, CV_8UC4, CV_8UC3, 0},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.format) + " " + cv::typeToString(c.type);
        cv::Mat image = Pattern(41, 19, c.type);
        // The tolerance applies to the worst pixel, and JPEG errs most at sharp detail, so the
        // pattern is softened first.
        if (c.format == IMAGE_FORMAT_JPEG)
            cv::GaussianBlur(image, image, cv::Size(7, 7), 3);
        for (const auto compression : {CImageWriteOptions::TIFF_LZW, CImageWriteOptions::TIFF_DEFLATE,
                                       CImageWriteOptions::TIFF_UNCOMPRESSED}) {
            Bytes bytes;
            std::string error;
            CImageWriteOptions options;
            options.tiffCompression = compression;
            ASSERT_TRUE(CImageCodec::Encode(image, c.format, bytes, error, options)) << what << ": " << error;
            const cv::Mat back = Reference(bytes, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
            ASSERT_EQ(back.type(), c.expectedType) << what;
            cv::Mat want = image;
            // Alpha goes first, as Reference removes it from the file's side too; AsBgr8 does not
            // handle four channels.
            if (want.channels() == 4)
                cv::cvtColor(want, want, cv::COLOR_BGRA2BGR);
            // Applies where the file holds fewer bits than the image, as with 16-bit colour saved
            // as BMP: the upper 8 bits are expected. The former four-channel image passes through
            // unchanged.
            if (c.expectedType != c.type && CV_MAT_DEPTH(c.expectedType) == CV_8U)
                want = AsBgr8(want);
            if (c.tolerance == 0)
                EXPECT_TRUE(Same(back, want)) << what;
            else
                EXPECT_LE(cv::norm(back, want, cv::NORM_INF), c.tolerance) << what;
            // And this reader agrees with the library on the file.
            cv::Mat ours;
            ASSERT_TRUE(CImageCodec::Decode(bytes.data(), bytes.size(), ours, error)) << what << ": " << error;
            // Compared with the library's decode and not with the original image, so even for JPEG
            // the two readers must agree exactly.
            EXPECT_TRUE(Same(ours, back)) << what;
        }
    }
}

// Calibration tags given to the TIFF writer land in the file.
TEST(ImageCodec, TiffTagsAreWritten)
{
    CImageWriteOptions options;
    options.tiff.hasResolution = true;
    options.tiff.xResolution = 2.5;
    options.tiff.yResolution = 4.0;
    // Centimetres differ from TIFF's default unit, the inch, so the value read back must come from
    // the file.
    options.tiff.resolutionUnit = RESUNIT_CENTIMETER;
    options.tiff.description = "unit=micron";
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(CImageCodec::Encode(Pattern(5, 5, CV_8UC3), IMAGE_FORMAT_TIFF, bytes, error, options)) << error;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.tif"));
    // TIFFOpen takes a path, so the bytes go through a file, and it has to be closed before
    // libtiff opens it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    f.close();
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(t, nullptr);
    float x = 0, y = 0;
    uint16_t unit = 0;
    char* description = nullptr;
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_YRESOLUTION, &y));
    EXPECT_TRUE(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit));
    // libtiff hands out a pointer to its own memory, valid only until TIFFClose, so the text is
    // compared before that.
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_FLOAT_EQ(y, 4.0f);
    EXPECT_EQ(unit, RESUNIT_CENTIMETER);
    EXPECT_STREQ(description, "unit=micron");
    TIFFClose(t);

    // Without tags, none of them is written.
    ASSERT_TRUE(CImageCodec::Encode(Pattern(5, 5, CV_8UC3), IMAGE_FORMAT_TIFF, bytes, error));
    // Truncating matters because this file may be shorter than the first, whose tail would
    // otherwise remain.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    f.close();
    t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_FALSE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &x));
    TIFFClose(t);
}

// The programs read and write images through this codec alone: the image
// library's codec module, and the geodata library under it, stay out.
TEST(ImageCodec, ProgramsDoNotLoadTheImageLibrarysCodecs)
{
    // The simulated camera is opened at start: its save functions load the
    // codecs only when called.
    for (const char* program : {"qlxmeasure", "qlxbatch", "camsim/libICubeSDK.so"}) {
        const QString path = QStringLiteral(QLX_BINARY_DIR "/") + QLatin1String(program);
        ASSERT_TRUE(QFile::exists(path)) << program;
        QProcess ldd;
        // ldd lists indirect dependencies as well, so a codec pulled in by some other library is
        // found too.
        ldd.start(QStringLiteral("ldd"), {path});
        ASSERT_TRUE(ldd.waitForFinished(30000)) << program;
        const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        // Guards the checks below: if ldd failed or printed nothing, the absence of a library
        // would prove nothing.
        ASSERT_TRUE(libraries.contains(QLatin1String("libopencv_core"))) << program;
        EXPECT_FALSE(libraries.contains(QLatin1String("libopencv_imgcodecs"))) << program;
        EXPECT_FALSE(libraries.contains(QLatin1String("libgdal"))) << program;
    }
    // The batch tool paints nothing and drives no camera: each library costs start-up time.
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QLX_BINARY_DIR "/qlxbatch")});
    ASSERT_TRUE(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // The loop above has already shown that ldd gives a real list for this program, so a missing
    // name means the library is not loaded.
    for (const char* heavy : {"libQt6Gui", "libQt6Widgets", "libv4l2", "libxlsxwriter"})
        EXPECT_FALSE(libraries.contains(QLatin1String(heavy))) << heavy;
}

// Readers on several threads at once (the batch tool reads ahead so): every
// decode, good or damaged, gives what it gives on one thread.
TEST(ImageCodec, DecodesOnSeveralThreadsAtOnce)
{
    std::vector<FileCase> files = ReferenceCases();
    const Bytes jpg = Encode(".jpg", Pattern(64, 48, CV_8UC3));
    files.emplace_back("truncated JPEG", Bytes(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2)));
    const Bytes png = Encode(".png", Pattern(64, 48, CV_8UC3));
    files.emplace_back("truncated PNG", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
    std::vector<cv::Mat> expected(files.size());
    std::vector<std::string> reasons(files.size());
    // The single-threaded results are taken before any thread starts; afterwards the threads only
    // read them. For a damaged file the matrix stays empty and the reason is kept.
    for (size_t i = 0; i < files.size(); ++i)
        CImageCodec::Decode(files[i].bytes.data(), files[i].bytes.size(), expected[i], reasons[i]);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                for (size_t k = 0; k < files.size(); ++k) {
                    // Each thread starts five files further on, thread 3 at file 15, so different
                    // formats are decoded at the same moment. The modulo still takes every thread
                    // through all files in each round.
                    const size_t i = (k + static_cast<size_t>(t) * 5) % files.size();
                    cv::Mat got;
                    std::string error;
                    const bool ok = CImageCodec::Decode(files[i].bytes.data(), files[i].bytes.size(), got, error);
                    // Counts a changed verdict, changed pixels or a changed error text. The last
                    // catches a message that ends up with the wrong thread.
                    if (ok != !expected[i].empty() || (ok && !Same(got, expected[i])) || (!ok && error != reasons[i]))
                        ++mismatches;
                }
        });
    // The threads use local variables by reference, so all must have finished before the count is
    // read and the locals go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
}

// A 400-byte LZW TIFF whose strip asks libtiff for about 20 GB: refused at
// once, not decoded until the system kills the program.
TEST(ImageCodec, AStripThatAsksForGigabytesIsRefused)
{
    // The file is embedded whole, so the test does not depend on what the helper writers can
    // produce.
    const QByteArray bytes = QByteArray::fromBase64(
        "SUkqAGoAAACAGEHP9Gho5nRjoAphYZhsPl07uhmA9NG50rN7kJHHx6r5auovCc5M9dFFWK5pO94jhODk0kl8v0dEl0sFLlloEUfgcxFZiFZ5"
        "l87gYOillP4LBo2Hw9g9liJTNIBuNcQEAAwAAAEDAAEAAADx/wAAAQEDAAEAAAAGAAAAAgEDAAEAAAAQAAAAAwEDAAEAAAAFAAAABgEDAAEA"
        "AAABAAAAEQEEAAEAAAAIAAAAFQEDAAEAAAABZwAAAAADAAEAAAAGAAAAFwEEAAEAAABhAAAAHAEDAAEAAAABAAAAPQEDAAEAAAACAAAAUwED"
        "AAEAAAABAAAAAAAAAA==");
    cv::Mat got;
    std::string error;
    EXPECT_FALSE(CImageCodec::Decode(bytes.constData(), static_cast<size_t>(bytes.size()), got, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}
