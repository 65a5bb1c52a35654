#pragma once
// Access to one kind of video-capture device: list the devices, open one in
// 8-bit BGR, read its frames. The V4L2 implementation serves the program;
// tests put a device of their own behind the same calls.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct CaptureDeviceInfo {
    QString path;       // what Open needs
    QString name;       // the device's own name; may be empty
    QString altName;    // the name the system gives it, used when name is empty
    bool readable = true;  // false: its description could not be read
};

// The format agreed with the device: frames of height rows of stride bytes,
// 3 bytes a pixel in blue, green, red order, top row first.
struct CaptureFormat {
    int width = 0;
    int height = 0;
    int stride = 0;
    size_t frameBytes = 0;
};

class CCaptureDevice {
public:
    virtual ~CCaptureDevice() = default;
    // Capture devices in the system's order.
    virtual std::vector<CaptureDeviceInfo> Enumerate() = 0;
    // Opens the device for BGR frames; false when it cannot deliver them.
    virtual bool Open(const CaptureDeviceInfo& device, CaptureFormat& format) = 0;
    // Waits up to timeoutMs for the next frame and writes format.frameBytes
    // bytes into frame: 1 a frame, 0 none yet, -1 the device failed.
    virtual int ReadFrame(uint8_t* frame, int timeoutMs) = 0;
    virtual void Close() = 0;
};
