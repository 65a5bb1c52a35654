#include "batch/CBatchImageFile.h"

#include "image/CImageCodec.h"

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
    options.tiffCompress = false;
    return CImageCodec::Write(path, bgr, error, options);
}
