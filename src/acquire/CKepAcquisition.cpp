/*
 * Runs one capture device from listing to streaming and hands its newest frame from a worker
 * thread to callers. The calls go EnumerateCameras, OpenDevice, StartStreaming, because each step
 * uses what the one before it stored. StreamLoop reads into a buffer of its own and swaps it with
 * latest, from which GetCurrentBuffer copies. frameMutex guards latest, haveFrame, lost and
 * stopStreaming. StopStreaming ends the worker, closes the device and has to come before another
 * start.
 */
#include "acquire/CKepAcquisition.h"

#include "acquire/CV4l2Device.h"
#include "image/CImageMem.h"
#include "settings/CLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Declared apart from its definition because GCC takes the format attribute on a declaration only;
// it lets the compiler check the arguments against the format.
void DebugOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugOut(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
}

CKepAcquisition::CKepAcquisition(std::unique_ptr<CCaptureDevice> dev)
    : device(dev ? std::move(dev) : std::make_unique<CV4l2Device>())
{
}

CKepAcquisition::~CKepAcquisition() { StopStreaming(); }

void CKepAcquisition::SetDevice(std::unique_ptr<CCaptureDevice> dev)
{
    // The worker calls through device, so it has to be joined before the old object is destroyed.
    StopStreaming();
    device = dev ? std::move(dev) : std::make_unique<CV4l2Device>();
}

bool CKepAcquisition::EnumerateCameras()
{
    listed.clear();
    const std::vector<CaptureDeviceInfo> all = device->Enumerate();
    if (all.empty())
        return false;
    for (const CaptureDeviceInfo& info : all) {
        if (cameraCount >= MAX_CAMERAS)
            break;
        if (!info.readable)
            continue;  // a device that cannot describe itself is not offered
        const QString name = (info.name.isEmpty() ? info.altName : info.name).left(255);
        cameraName[cameraCount] = name;
        listed.push_back(info);
        DebugOut("CKepAcquisition::EnumerateCameras(): %d: %s\n", cameraCount, name.toUtf8().constData());
        ++cameraCount;
    }
    return true;
}

bool CKepAcquisition::OpenDevice()
{
    if (cameraCount == 0 || listed.empty()) {
        openResult = CAPTURE_OPEN_MISSING;
        return false;
    }
    format = CaptureFormat();
    openResult = device->OpenAt(listed.front(), requestedSize, format);
    if (openResult != CAPTURE_OPEN_OK)
        return false;
    deviceOpen = true;
    return true;
}

bool CKepAcquisition::StartStreaming()
{
    // GetCurrentBuffer reads width * 3 bytes from each row, so a shorter stride would take it past
    // the last row.
    if (!deviceOpen || format.width <= 0 || format.height <= 0 || format.stride < format.width * 3) {
        DebugOut("CKepAcquisition::StartStreaming(): frameImage is NULL.\n");
        return false;
    }
    bitmapHeader.width = format.width;
    bitmapHeader.height = format.height;
    bitmapHeader.bitCount = 24;
    const int step = CImageMem::PaddedStep(format.width, 3, 8);
    bitmapHeader.sizeImage = static_cast<size_t>(step) * static_cast<size_t>(format.height);
    try {
        imageStorage.assign(bitmapHeader.sizeImage, 0);
        // The Mat only points into imageStorage and owns no pixels, so it is made anew after each
        // assign, which may move them.
        frameImage = std::make_unique<cv::Mat>(format.height, format.width, CV_8UC3, imageStorage.data(),
                                                static_cast<size_t>(step));
    } catch (const std::exception&) {
        frameImage.reset();
        DebugOut("CKepAcquisition::StartStreaming(): frameImage is NULL.\n");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        latest.assign(format.frameBytes, 0);
        haveFrame = false;
        stopStreaming = false;
        lost = false;
    }
    // Assigning to a thread that is still joinable ends the program. This holds after a lost
    // device too: its loop has ended but is joined only in StopStreaming.
    streamThread = std::thread(&CKepAcquisition::StreamLoop, this);
    return true;
}

void CKepAcquisition::StreamLoop()
{
    // Same size as latest, so either vector can serve as the read target after a swap.
    std::vector<uint8_t> back(format.frameBytes);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(frameMutex);
            if (stopStreaming)
                break;
        }
        // Read without frameMutex, so callers are not held up by the wait; the 100 ms limit also
        // bounds how long a stop waits here.
        const int r = device->ReadFrame(back.data(), 100);
        if (r > 0) {
            {
                std::lock_guard<std::mutex> lock(frameMutex);
                latest.swap(back);
                haveFrame = true;
            }
            frameArrived.notify_all();
            continue;
        }
        if (r < 0) {
            // The device layer reports only failures that last: the device is
            // gone until it is opened again. A worker thread never shows
            // messages: the failure goes to the log, the view hears of it
            // from the grab.
            Log(LogInstance(), LOG_WARNING, "Capture device read failed");
            {
                std::lock_guard<std::mutex> lock(frameMutex);
                lost = true;
            }
            frameArrived.notify_all();
            break;
        }
        // No frame yet: do not spin.
        std::unique_lock<std::mutex> lock(frameMutex);
        // Ends early when StopStreaming sets the flag and notifies.
        stopWake.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopStreaming; });
    }
}

// Walks the rows from the last to the first and pads each to step. With width 5 a row is 15 bytes
// and step 16; for height 2 and size 20 it writes the bottom row and 1 zero byte, then 4 bytes of
// the top row. A destination cut short this way still returns true.
bool CKepAcquisition::GetCurrentBuffer(size_t size, uint8_t* destination)
{
    if (!destination)
        return false;
    std::lock_guard<std::mutex> lock(frameMutex);
    if (!haveFrame || format.height <= 0)
        return false;
    const size_t rowBytes = static_cast<size_t>(format.width) * 3;
    const size_t step = static_cast<size_t>(CImageMem::PaddedStep(format.width, 3, 8));
    size_t written = 0;
    for (int y = 0; y < format.height && written < size; ++y) {
        const uint8_t* src = latest.data() + static_cast<size_t>(format.height - 1 - y) * format.stride;
        const size_t n = std::min(rowBytes, size - written);
        std::memcpy(destination + written, src, n);
        if (n < rowBytes)
            break;
        const size_t pad = std::min(step - rowBytes, size - written - n);
        std::memset(destination + written + n, 0, pad);
        written += n + pad;
    }
    return true;
}

std::vector<CaptureSize> CKepAcquisition::FrameSizes() { return deviceOpen ? device->FrameSizes() : std::vector<CaptureSize>(); }

std::vector<CaptureControl> CKepAcquisition::Controls()
{
    return deviceOpen ? device->Controls() : std::vector<CaptureControl>();
}

int CKepAcquisition::GetControl(uint32_t id, int& value)
{
    return deviceOpen ? device->GetControl(id, value) : CAPTURE_CONTROL_FAILED;
}

int CKepAcquisition::SetControl(uint32_t id, int value, int* applied)
{
    return deviceOpen ? device->SetControl(id, value, applied) : CAPTURE_CONTROL_FAILED;
}

bool CKepAcquisition::Lost()
{
    std::lock_guard<std::mutex> lock(frameMutex);
    return lost;
}

// A lost device ends the wait early; the result is then true only if a frame had come before.
bool CKepAcquisition::WaitFirstFrame(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(frameMutex);
    return frameArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return haveFrame || lost || stopStreaming; }) &&
           haveFrame;
}

bool CKepAcquisition::StopStreaming()
{
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        stopStreaming = true;
    }
    stopWake.notify_all();
    // Joined without frameMutex, which the worker needs to see the flag, and before Close, since
    // the worker may still be in ReadFrame. The joinable test lets this run repeatedly or without
    // a start.
    if (streamThread.joinable())
        streamThread.join();
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        haveFrame = false;
    }
    if (device)
        device->Close();
    deviceOpen = false;
    return true;
}
