#pragma once
// The one reader and writer of image files (BMP, PNG, JPEG, TIFF) for the
// program and the batch tool. It uses libjpeg, libpng and libtiff directly
// rather than the image library's codec module, whose Debian build drags in
// geodata and medical-imaging libraries (about 110 shared libraries) at start.
//
// Every function is thread-safe and keeps no state between calls except the
// process-wide pixel limit. A file is accepted only when it decodes completely:
// truncated or damaged data is an error, never a partly grey picture, and
// memory is bounded by what the file can really hold.
#include <QString>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

struct CImageReadOptions {
    enum Mode {
        // As stored: 1 channel (grey) or 3 (blue, green, red), 8 or 16 bits,
        // or 32-bit float for float TIFF; alpha is dropped, palettes expanded
        // (to grey when the palette is grey).
        READ_AS_STORED,
        // Always 8-bit blue, green, red: grey repeated, 16 bits keep the upper 8.
        READ_BGR8,
    };
    Mode mode = READ_AS_STORED;
    // Largest width x height accepted; 0 takes CImageCodec::PixelLimit().
    long long maxPixels = 0;
};

// TIFF tags written beside the pixels (calibration for other programs).
struct CTiffTags {
    bool hasResolution = false;
    double xResolution = 0;   // pixels per unit
    double yResolution = 0;
    int resolutionUnit = 1;   // TIFF codes: 1 none, 2 inch, 3 centimetre
    std::string description;  // ImageDescription; not written when empty
};

struct CImageWriteOptions {
    int jpegQuality = 95;
    int pngCompression = 1;       // zlib level
    // LZW and Deflate take a horizontal predictor for integer samples.
    enum TiffCompression { TIFF_LZW, TIFF_DEFLATE, TIFF_UNCOMPRESSED };
    TiffCompression tiffCompression = TIFF_LZW;
    CTiffTags tiff;
};

enum ImageFileFormat { IMAGE_FORMAT_NONE, IMAGE_FORMAT_BMP, IMAGE_FORMAT_PNG, IMAGE_FORMAT_JPEG, IMAGE_FORMAT_TIFF };

class CImageCodec {
public:
    // Reads path into out. Only regular files are read. False with a short
    // reason in error ("no such file", "is a FIFO, not a regular file",
    // "the JPEG file is truncated", ...); out is then empty.
    static bool Read(const QString& path, cv::Mat& out, std::string& error, const CImageReadOptions& options = {});
    // The same from bytes in memory; the format is found from the content.
    static bool Decode(const void* data, size_t size, cv::Mat& out, std::string& error,
                       const CImageReadOptions& options = {});

    // image: 8 or 16 bits (32-bit float for TIFF), 1 or 3 channels (4 are
    // written as 3). Formats that hold only 8 bits get the upper 8 of 16.
    static bool Encode(const cv::Mat& image, ImageFileFormat format, std::vector<uchar>& bytes, std::string& error,
                       const CImageWriteOptions& options = {});
    // Encodes by the path's extension and replaces the file only with a
    // complete one.
    static bool Write(const QString& path, const cv::Mat& image, std::string& error,
                      const CImageWriteOptions& options = {});

    // What READ_BGR8 makes of an image read as stored: 8-bit blue, green,
    // red, grey repeated, 16 bits keep the upper 8, float 0..1 to 0..255.
    // Whoever fuses images read either way gets the same pixels.
    static cv::Mat ToBgr8(const cv::Mat& image);

    // By extension, case-insensitive: bmp, png, jpg/jpeg, tif/tiff.
    static ImageFileFormat FormatForPath(const QString& path);
    // By the first bytes.
    static ImageFileFormat FormatForContent(const void* data, size_t size);

    // Process-wide largest width x height a file may have; starts from the
    // environment variable QLX_MAX_PIXELS or DEFAULT_PIXEL_LIMIT.
    static long long PixelLimit();
    static void SetPixelLimit(long long pixels);
    static constexpr long long DEFAULT_PIXEL_LIMIT = 1LL << 28;  // 268 megapixels
};
