#pragma once
// Video-capture devices through V4L2 and libv4l2. Frames are taken in the
// device's own format (from buffers mapped from a streaming device, or by
// read() from one that only reads), checked to be whole (a short or truncated
// frame is dropped, never shown torn) and converted to BGR24 by
// libv4lconvert, the conversion libv4l2 itself would make.
//
// The nodes video0, video1, ... are looked for in /dev, or in the folder the
// environment variable QLX_V4L2_DIR names.
#include "acquire/CCaptureDevice.h"

#include <linux/videodev2.h>

#include <atomic>
#include <vector>

struct v4lconvert_data;

class CV4l2Device : public CCaptureDevice {
public:
    CV4l2Device() = default;
    ~CV4l2Device() override;
    CV4l2Device(const CV4l2Device&) = delete;
    CV4l2Device& operator=(const CV4l2Device&) = delete;

    std::vector<CaptureDeviceInfo> Enumerate() override;
    bool Open(const CaptureDeviceInfo& device, CaptureFormat& format) override;
    int OpenAt(const CaptureDeviceInfo& device, CaptureSize size, CaptureFormat& format) override;
    int ReadFrame(uint8_t* frame, int timeoutMs) override;
    void Close() override;

    std::vector<CaptureSize> FrameSizes() override;
    std::vector<CaptureControl> Controls() override;
    int GetControl(uint32_t id, int& value) override;
    int SetControl(uint32_t id, int value, int* applied = nullptr) override;
    int LastError() const override { return lastError; }

    // The folder whose video* nodes Enumerate lists.
    static QString DeviceFolder();
    // Frame sizes a stepwise enumeration offers: its smallest and largest and
    // the usual sizes between them that fit its steps, largest first.
    static std::vector<CaptureSize> FlattenStepwise(int minW, int maxW, int stepW, int minH, int maxH, int stepH);

private:
    // Whether raw holds one whole frame of the agreed source format.
    bool WholeFrame(const uint8_t* raw, size_t bytes, size_t room) const;
    int Fail(int result);
    bool StartStreaming();
    void StopStreaming();
    // One frame from the device: 1 converted into frame, 0 none or dropped, -1 failed.
    int TakeFrame(uint8_t* frame);
    bool Convert(const uint8_t* data, size_t bytes, size_t room, uint8_t* frame);

    struct Mapped {
        void* start = nullptr;
        size_t length = 0;
    };

    int fd = -1;
    v4lconvert_data* convert = nullptr;
    CaptureFormat current;
    v4l2_format source{};  // as the device delivers frames
    v4l2_format dest{};    // BGR24, what libv4lconvert makes of them
    std::vector<uint8_t> raw;  // a frame read() from a device that does not stream
    bool streams = false;      // the device streams: frames come in mapped buffers
    bool streaming = false;
    std::vector<Mapped> buffers;
    bool compressed = false;
    size_t rawFrameBytes = 0;  // a whole uncompressed frame
    // Controls may be set from another thread than the one reading frames.
    std::atomic<int> lastError{0};
};
