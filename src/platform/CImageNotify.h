#pragma once
// The image view's private message, reachable from worker threads and the
// camera library's callback thread without widgets: senders talk to the
// shown picture's notify target, which the image view implements.
#include <cstdint>

constexpr int NOTIFY_MESSAGE_BASE = 0x400;
constexpr int IMAGE_NOTIFY_MESSAGE = NOTIFY_MESSAGE_BASE + 16;  // 0x410
constexpr int CELL_MEASURE_MESSAGE = NOTIFY_MESSAGE_BASE + 17;  // 1041

// Codes (notifyCode) of IMAGE_NOTIFY_MESSAGE.
enum ImageNotifyCode {
    IMAGE_NOTIFY_THRESHOLD = 1,   // notifyArg: the new threshold
    IMAGE_NOTIFY_NET_FRAME = 2,   // NET camera frame to copy in
    IMAGE_NOTIFY_STOP_LIVE = 3,   // end of live display (posted after a still capture)
    IMAGE_NOTIFY_DEVICE_FRAME = 4,    // capture-device frame already copied in
    IMAGE_NOTIFY_BAD_FRAME = 5,   // broken frame
    IMAGE_NOTIFY_CAMERA_LOST = 6, // the camera stopped delivering (posted by the grab thread)
};

class CImageNotifyTarget {
public:
    virtual ~CImageNotifyTarget() = default;
    // Sent: runs on the user-interface thread and returns its result; from
    // another thread the caller waits for it. Returns 0 when the target is
    // gone or shutting down (the sender is released, never left blocked).
    virtual intptr_t SendImageNotify(int notifyCode, intptr_t notifyArg) = 0;
    // Posted: queued for the user-interface thread, returns at once.
    virtual void PostImageNotify(int notifyCode, intptr_t notifyArg) = 0;
    // While refused, the camera callback's sends (codes 2 and 5) return 0 at
    // once, and refusing releases one already waiting: the camera library can
    // then be stopped from the user-interface thread even when its Stop waits
    // for a callback that waits for that thread.
    virtual void RefuseCameraSends(bool refuse) { (void)refuse; }
};

// The codes a camera's frame callback sends.
constexpr bool IsCameraNotify(int notifyCode)
{
    return notifyCode == IMAGE_NOTIFY_NET_FRAME || notifyCode == IMAGE_NOTIFY_BAD_FRAME;
}
