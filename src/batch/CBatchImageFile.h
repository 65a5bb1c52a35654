#pragma once
// Image files for the command-line tool: the program's own reader and writer
// (CImageCodec), read as 8-bit blue, green, red. Thread-safe: sources may be
// read on several threads at once.
#include <QString>
#include <opencv2/core.hpp>
#include <string>

struct CBatchImage {
    cv::Mat bgr;  // 8-bit, 3 channels
};

class CBatchImageFile {
public:
    // Grey becomes grey in all three channels, alpha is dropped, 16-bit
    // samples keep their upper 8 bits. False with the reason in error.
    static bool Read(const QString& path, CBatchImage& image, std::string& error);
    // bgr: 8-bit, 3 channels. The format follows the extension; the target is
    // replaced only by a complete file.
    static bool Write(const QString& path, const cv::Mat& bgr, std::string& error);
    // Whether the extension names a format Write can produce.
    static bool CanWrite(const QString& path);
    // Width and height from the file's header alone (BMP, PNG, JPEG, classic
    // TIFF), to judge memory before anything is decoded. False when the
    // header says nothing usable; the reader decides whether the file is good.
    static bool ReadSize(const QString& path, int& width, int& height);
};
