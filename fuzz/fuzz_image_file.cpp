// Reads arbitrary bytes as an image file, as the program and the batch tool
// read them, and checks what the reader promises: no crash, within the
// memory bound; a success is a grey or colour image of a known sample type
// that writes and reads back unchanged; a failure leaves no image and says why.
#include "image/CImageCodec.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool Same(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    const size_t row = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row) != 0)
            return false;
    return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small images only, so that a run explores formats rather than memory.
    static const bool limited = [] {
        CImageCodec::SetPixelLimit(1 << 20);
        return true;
    }();
    (void)limited;
    for (const auto mode : {CImageReadOptions::READ_AS_STORED, CImageReadOptions::READ_BGR8}) {
        CImageReadOptions options;
        options.mode = mode;
        cv::Mat image;
        std::string error;
        const bool ok = CImageCodec::Decode(data, size, image, error, options);
        if (!ok) {
            Check(image.empty(), "a failure left an image");
            Check(!error.empty(), "a failure without a reason");
            continue;
        }
        Check(!image.empty() && image.total() <= (1u << 20), "an empty or oversized image");
        const int type = image.type();
        if (mode == CImageReadOptions::READ_BGR8)
            Check(type == CV_8UC3, "not 8-bit colour");
        else
            Check(type == CV_8UC1 || type == CV_8UC3 || type == CV_16UC1 || type == CV_16UC3 || type == CV_32FC1 ||
                      type == CV_32FC3,
                  "an unexpected sample type");
        // Lossless formats give the pixels back.
        for (const ImageFileFormat format : {IMAGE_FORMAT_TIFF, IMAGE_FORMAT_PNG}) {
            if (format == IMAGE_FORMAT_PNG && image.depth() == CV_32F)
                continue;
            std::vector<uchar> bytes;
            Check(CImageCodec::Encode(image, format, bytes, error), "a decoded image cannot be encoded");
            cv::Mat back;
            Check(CImageCodec::Decode(bytes.data(), bytes.size(), back, error, options), "written, not read back");
            Check(Same(image, back), "read back differs");
        }
    }
    return 0;
}
