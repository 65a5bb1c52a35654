#pragma once
// Still images and AVI files written by the simulated library's save
// functions. The writers live in a companion library (libICubeSDKFiles.so,
// beside this one) loaded at the first save: the image library's codec and
// video modules they need bring in about 150 shared libraries, which a
// program opening the camera should not pay for at start.
#include <opencv2/core.hpp>
#include <string>

namespace camsim {
// True when the image was written; the format follows the extension.
bool WriteImage(const std::string& path, const cv::Mat& bgr);

// Motion-JPEG AVI, frame by frame.
class CAviFile {
public:
    ~CAviFile();
    bool Open(const std::string& path, int fps, cv::Size size);
    bool Write(const cv::Mat& bgr);
    bool IsOpen() const { return handle != nullptr; }

private:
    void* handle = nullptr;
};
}

// The companion library's entry points.
extern "C" {
int qlxcamsim_write_image(const char* path, int rows, int cols, int type, const void* data, size_t step);
void* qlxcamsim_avi_open(const char* path, int fps, int width, int height);
int qlxcamsim_avi_write(void* avi, int rows, int cols, int type, const void* data, size_t step);
void qlxcamsim_avi_close(void* avi);
}
