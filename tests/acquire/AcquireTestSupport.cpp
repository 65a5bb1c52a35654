/*
 * Implements a recording view and a scripted capture device for tests whose camera code runs on
 * other threads. A sender enters SendImageNotify, may be parked there by Hold, and then adds a
 * note; the test waits on the same condition variable through WaitUntil. The capture device keeps
 * its settings and counters in a block shared with the test, which can change them under the mutex
 * while frames are being read.
 */
#include "AcquireTestSupport.h"

#include <QtGlobal>

#include <thread>

namespace {
constexpr auto HANG_GUARD = std::chrono::seconds(20);
}

intptr_t CRecordingView::SendImageNotify(int notifyCode, intptr_t notifyArg)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (closed)
        return 0;
    ++blocked;
    changed.notify_all();
    // The wait gives up the mutex, so the test can still call Blocked, Release or Close meanwhile.
    // Close ends the wait even while holding is set.
    changed.wait(lock, [this] { return !holding || closed; });
    --blocked;
    if (closed) {
        // Close waits for blocked to reach zero; this wakes it once the last held sender has left.
        changed.notify_all();
        return 0;
    }
    // The hook (the view's handling) runs before the message counts as
    // received, so a test that waits for it also sees what the hook did.
    auto hook = onSend;
    // The hook runs unlocked because it may call Notes or Count, which take the same non-recursive
    // mutex.
    lock.unlock();
    if (hook)
        hook(notifyCode, notifyArg);
    lock.lock();
    notes.push_back({notifyCode, notifyArg, false});
    lock.unlock();
    changed.notify_all();
    return 1;
}

void CRecordingView::PostImageNotify(int notifyCode, intptr_t notifyArg)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed)
            return;
        notes.push_back({notifyCode, notifyArg, true});
    }
    changed.notify_all();
}

bool CRecordingView::WaitUntil(const std::function<bool(const std::vector<Note>&)>& pred)
{
    std::unique_lock<std::mutex> lock(mutex);
    // pred runs with the mutex held, so it must use the vector it is given; calling Notes or Count
    // from it would deadlock.
    return changed.wait_for(lock, HANG_GUARD, [&] { return pred(notes); });
}

bool CRecordingView::WaitForCount(size_t n, int notifyCode)
{
    return WaitUntil([&](const std::vector<Note>& all) {
        size_t c = 0;
        for (const Note& note : all)
            c += note.notifyCode == notifyCode;
        return c >= n;
    });
}

std::vector<CRecordingView::Note> CRecordingView::Notes()
{
    std::lock_guard<std::mutex> lock(mutex);
    return notes;
}

size_t CRecordingView::Count(int notifyCode)
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t c = 0;
    for (const Note& note : notes)
        c += note.notifyCode == notifyCode;
    return c;
}

void CRecordingView::Hold()
{
    std::lock_guard<std::mutex> lock(mutex);
    holding = true;
}

void CRecordingView::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        holding = false;
    }
    changed.notify_all();
}

void CRecordingView::Close()
{
    std::unique_lock<std::mutex> lock(mutex);
    closed = true;
    changed.notify_all();
    // Like a view being destroyed: every held sender is let go first.
    changed.wait_for(lock, HANG_GUARD, [this] { return blocked == 0; });
}

int CRecordingView::Blocked()
{
    std::lock_guard<std::mutex> lock(mutex);
    return blocked;
}

std::vector<CaptureDeviceInfo> CTestCaptureDevice::Enumerate()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->devices;
}

bool CTestCaptureDevice::Open(const CaptureDeviceInfo& device, CaptureFormat& out)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->failOpen || shared->unplugged)
        return false;
    shared->openedPath = device.path;
    shared->closed = false;
    format.width = shared->width;
    format.height = shared->height;
    // At width 640 a row takes 1928 bytes instead of 1920, so a reader that ignores the stride
    // gets a skewed picture.
    format.stride = shared->width * 3 + 8;  // a device with padded rows of its own
    format.frameBytes = static_cast<size_t>(format.stride) * format.height;
    out = format;
    return true;
}

int CTestCaptureDevice::ReadFrame(uint8_t* frame, int timeoutMs)
{
    int n;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // Unplugged is a device failure, -1; a used-up frame budget is reported as 0, no frame
        // yet.
        if (shared->unplugged)
            return -1;
        if (shared->framesLeft == 0) {
            n = -1;
        } else {
            // Only a positive budget counts down. From a fresh start with 2, two reads deliver
            // frames 0 and 1 and the third returns 0; a negative budget never runs out.
            if (shared->framesLeft > 0)
                --shared->framesLeft;
            n = shared->framesDelivered++;
        }
    }
    if (n < 0) {
        // The sleep is capped at 5 ms, so even with a timeout of 100 ms a raised budget is noticed
        // soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
        return 0;
    }
    for (int y = 0; y < format.height; ++y) {
        uint8_t* row = frame + static_cast<size_t>(y) * format.stride;
        for (int x = 0; x < format.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = Pixel(x, y, c, n);
    }
    // About 100 frames a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

void CTestCaptureDevice::Close()
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->closed = true;
}

std::vector<CaptureDeviceInfo> Devices(int n)
{
    std::vector<CaptureDeviceInfo> list;
    for (int i = 0; i < n; ++i) {
        CaptureDeviceInfo d;
        d.path = QStringLiteral("/dev/test%1").arg(i);
        d.name = QStringLiteral("Test camera %1").arg(i);
        d.altName = QStringLiteral("sysfs %1").arg(i);
        list.push_back(d);
    }
    return list;
}
