#pragma once
// The capture-device camera: lists up to four devices by name, opens the
// first in 8-bit BGR, keeps its latest frame from a streaming thread of its
// own and hands out a copy on request, bottom row first (the grab control
// turns it upright).
#include "acquire/CCaptureDevice.h"

#include <QString>
#include <opencv2/core.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The negotiated frame format, as a bitmap header would hold it.
struct CaptureBitmapHeader {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    size_t sizeImage = 0;  // bytes of a frame with rows padded to 4
};

class CKepAcquisition {
public:
    static constexpr int MAX_CAMERAS = 4;

    // Uses V4L2 unless a device is given (tests give their own).
    explicit CKepAcquisition(std::unique_ptr<CCaptureDevice> device = nullptr);
    virtual ~CKepAcquisition();
    CKepAcquisition(const CKepAcquisition&) = delete;
    CKepAcquisition& operator=(const CKepAcquisition&) = delete;

    // Replaces the device access; only while stopped.
    void SetDevice(std::unique_ptr<CCaptureDevice> device);

    // Lists up to four devices into cameraName / cameraCount.
    bool EnumerateCameras();
    // Opens the first listed device at requestedSize ({0, 0}: its largest);
    // openResult says why it could not (a CaptureOpenResult).
    bool OpenDevice();
    // Creates frameImage of the negotiated size and starts streaming.
    bool StartStreaming();
    // Stops streaming and closes the device.
    bool StopStreaming();

    // Copies the latest frame, bottom row first with rows padded to 4 bytes,
    // at most size bytes. False when no frame has arrived yet.
    bool GetCurrentBuffer(size_t size, uint8_t* destination);
    // True once the device failed to read (unplugged, a persistent error):
    // streaming has ended, the last frame stays. Cleared by the next start.
    bool Lost();
    // Waits up to timeoutMs for the first frame since the start: true once there.
    bool WaitFirstFrame(int timeoutMs);

    // The open device's frame sizes, largest first, and its controls.
    std::vector<CaptureSize> FrameSizes();
    std::vector<CaptureControl> Controls();
    int GetControl(uint32_t id, int& value);
    int SetControl(uint32_t id, int value, int* applied);
    // The listed device opened, or an empty one.
    CaptureDeviceInfo OpenedDevice() const { return listed.empty() ? CaptureDeviceInfo() : listed.front(); }

        // 8-bit, 3-channel image of the negotiated size (rows padded to 4 bytes).
    std::unique_ptr<cv::Mat> frameImage;
    CaptureBitmapHeader bitmapHeader;
    int cameraCount = 0;
    QString cameraName[MAX_CAMERAS];
    bool deviceOpen = false;
    CaptureSize requestedSize;
    int openResult = CAPTURE_OPEN_FAILED;

private:
    void StreamLoop();

    std::unique_ptr<CCaptureDevice> device;
    std::vector<CaptureDeviceInfo> listed;  // the devices behind cameraName
    CaptureFormat format;
    std::vector<uint8_t> imageStorage;      // behind frameImage

    std::thread streamThread;
    std::mutex frameMutex;
    std::condition_variable stopWake;
    std::condition_variable frameArrived;
    bool stopStreaming = false;
    std::vector<uint8_t> latest;            // top row first, format.stride rows
    bool haveFrame = false;
    bool lost = false;
};
