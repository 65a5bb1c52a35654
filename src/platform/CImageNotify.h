#pragma once
// The image view's private message, reachable from worker threads and the
// camera library's callback thread without widgets: senders talk to the
// application's notify target, which the image view implements.
#include <cstdint>

constexpr int WM_USER_BASE = 0x400;
constexpr int WM_IMAGE_NOTIFY = WM_USER_BASE + 16;  // 0x410
constexpr int WM_CELL_MEASURE = WM_USER_BASE + 17;  // 1041

// wParam codes of WM_IMAGE_NOTIFY.
enum ImageNotifyCode {
    IMAGE_NOTIFY_THRESHOLD = 1,   // lParam: the new threshold
    IMAGE_NOTIFY_NET_FRAME = 2,   // NET camera frame to copy in
    IMAGE_NOTIFY_STOP_LIVE = 3,   // end of live display (posted after a still capture)
    IMAGE_NOTIFY_DS_FRAME = 4,    // capture-device frame already copied in
    IMAGE_NOTIFY_BAD_FRAME = 5,   // broken frame
    IMAGE_NOTIFY_CAMERA_LOST = 6, // the camera stopped delivering (posted by the grab thread)
};

class CImageNotifyTarget {
public:
    virtual ~CImageNotifyTarget() = default;
    // Sent: runs on the user-interface thread and returns its result; from
    // another thread the caller waits for it. Returns 0 when the target is
    // gone or shutting down (the sender is released, never left blocked).
    virtual intptr_t SendImageNotify(int wParam, intptr_t lParam) = 0;
    // Posted: queued for the user-interface thread, returns at once.
    virtual void PostImageNotify(int wParam, intptr_t lParam) = 0;
    // While refused, the camera callback's sends (codes 2 and 5) return 0 at
    // once, and refusing releases one already waiting: the camera library can
    // then be stopped from the user-interface thread even when its Stop waits
    // for a callback that waits for that thread.
    virtual void RefuseCameraSends(bool refuse) { (void)refuse; }
};

// The codes a camera's frame callback sends.
constexpr bool IsCameraNotify(int wParam)
{
    return wParam == IMAGE_NOTIFY_NET_FRAME || wParam == IMAGE_NOTIFY_BAD_FRAME;
}
