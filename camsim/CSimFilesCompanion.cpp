// The companion library of the simulated camera: still images and AVI files
// through the image library's codec and video modules (see CSimFiles.h).
#include "CSimFiles.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

// C linkage keeps the names unmangled, so that dlsym finds them; default visibility exports them
// even from a build that hides symbols.
#define COMPANION_API extern "C" __attribute__((visibility("default")))

COMPANION_API int qlxcamsim_write_image(const char* path, int rows, int cols, int type, const void* data, size_t step)
{
    try {
        // Only a header around the caller's pixels, nothing is copied. The cast is needed because
        // the constructor takes a non-const pointer.
        const cv::Mat image(rows, cols, type, const_cast<void*>(data), step);
        return cv::imwrite(path, image) ? 1 : 0;
    } catch (const cv::Exception&) {
        return 0;
    }
}

COMPANION_API void* qlxcamsim_avi_open(const char* path, int fps, int width, int height)
{
    try {
        auto* writer = new cv::VideoWriter;
        if (!writer->open(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(width, height), true)) {
            delete writer;
            return nullptr;
        }
        return writer;
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

COMPANION_API int qlxcamsim_avi_write(void* avi, int rows, int cols, int type, const void* data, size_t step)
{
    try {
        static_cast<cv::VideoWriter*>(avi)->write(cv::Mat(rows, cols, type, const_cast<void*>(data), step));
        // VideoWriter::write returns nothing, so 1 means only that it did not throw.
        return 1;
    } catch (const cv::Exception&) {
        return 0;
    }
}

// Deleting the writer releases it, which completes the file.
COMPANION_API void qlxcamsim_avi_close(void* avi) { delete static_cast<cv::VideoWriter*>(avi); }
