#pragma once
// Video-capture devices through V4L2. libv4l2 converts whatever the device
// delivers (YUYV, MJPEG, ...) into BGR24 and emulates read() for devices
// that only stream.
#include "acquire/CCaptureDevice.h"

class CV4l2Device : public CCaptureDevice {
public:
    ~CV4l2Device() override;
    std::vector<CaptureDeviceInfo> Enumerate() override;
    bool Open(const CaptureDeviceInfo& device, CaptureFormat& format) override;
    int ReadFrame(uint8_t* frame, int timeoutMs) override;
    void Close() override;

private:
    int fd = -1;
    CaptureFormat current;
};
