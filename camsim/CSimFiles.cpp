/*
 * Forwards image and AVI writes to functions looked up by name in a companion library, passing
 * each picture as rows, columns, type, data and step. The first save resolves the pointers, which
 * are then kept for good. Where one is missing, the save reports false.
 */
#include "CSimFiles.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace camsim {
namespace {
struct Files {
    decltype(&qlxcamsim_write_image) writeImage = nullptr;
    decltype(&qlxcamsim_avi_open) aviOpen = nullptr;
    decltype(&qlxcamsim_avi_write) aviWrite = nullptr;
    decltype(&qlxcamsim_avi_close) aviClose = nullptr;
};

// The companion library from this library's own folder, once.
const Files& Companion()
{
    static Files files;
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info self{};
        std::string folder;
        // The address of a function in this library leads to the library's own path, which is cut
        // after the last slash. Without a slash the folder is empty and dlopen uses its normal
        // search.
        if (dladdr(reinterpret_cast<void*>(&Companion), &self) && self.dli_fname) {
            folder = self.dli_fname;
            const size_t slash = folder.rfind('/');
            folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
        }
        void* lib = dlopen((folder + "libICubeSDKFiles.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // The pointers stay null, and since the lambda returned normally, call_once does not try
        // again.
        if (!lib)
            return;
        files.writeImage = reinterpret_cast<decltype(files.writeImage)>(dlsym(lib, "qlxcamsim_write_image"));
        files.aviOpen = reinterpret_cast<decltype(files.aviOpen)>(dlsym(lib, "qlxcamsim_avi_open"));
        files.aviWrite = reinterpret_cast<decltype(files.aviWrite)>(dlsym(lib, "qlxcamsim_avi_write"));
        files.aviClose = reinterpret_cast<decltype(files.aviClose)>(dlsym(lib, "qlxcamsim_avi_close"));
    });
    return files;
}
}

bool WriteImage(const std::string& path, const cv::Mat& bgr)
{
    const Files& f = Companion();
    return f.writeImage && f.writeImage(path.c_str(), bgr.rows, bgr.cols, bgr.type(), bgr.data, bgr.step[0]) != 0;
}

CAviFile::~CAviFile()
{
    if (handle)
        Companion().aviClose(handle);
}

bool CAviFile::Open(const std::string& path, int fps, cv::Size size)
{
    const Files& f = Companion();
    // All three are checked here, so a non-null handle guarantees that Write and the destructor
    // can call theirs.
    if (!f.aviOpen || !f.aviWrite || !f.aviClose)
        return false;
    handle = f.aviOpen(path.c_str(), fps, size.width, size.height);
    return handle != nullptr;
}

bool CAviFile::Write(const cv::Mat& bgr)
{
    return handle && Companion().aviWrite(handle, bgr.rows, bgr.cols, bgr.type(), bgr.data, bgr.step[0]) != 0;
}
}
