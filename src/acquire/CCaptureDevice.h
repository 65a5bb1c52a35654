#pragma once
// Access to one kind of video-capture device: list the devices, open one in
// 8-bit BGR at a frame size it offers, read its frames, list and set its
// controls. The V4L2 implementation serves the program; tests put a device
// of their own behind the same calls.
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

// A frame size the device offers. {0, 0} asks for the largest.
struct CaptureSize {
    int width = 0;
    int height = 0;
    bool operator==(const CaptureSize&) const = default;
};

// Results of OpenAt.
enum CaptureOpenResult : int {
    CAPTURE_OPEN_OK = 1,
    CAPTURE_OPEN_FAILED = 0,        // any other failure of the device
    CAPTURE_OPEN_MISSING = -1,      // no such device (unplugged, wrong path)
    CAPTURE_OPEN_BUSY = -2,         // another program is using it
    CAPTURE_OPEN_NOT_CAPTURE = -3,  // a device, but not one that captures video
    CAPTURE_OPEN_NO_FORMAT = -4,    // captures, but in no format convertible to BGR
    CAPTURE_OPEN_DENIED = -5,       // no permission to open it
};

// Results of ReadFrame.
enum CaptureReadResult : int {
    CAPTURE_READ_FRAME = 1,    // a whole frame was written
    CAPTURE_READ_NONE = 0,     // no whole frame yet (time-out, short read): the buffer is untouched
    CAPTURE_READ_FAILED = -1,  // the device failed and will not recover (unplugged, I/O error)
};

enum CaptureControlType : int {
    CAPTURE_CONTROL_INT = 1,
    CAPTURE_CONTROL_BOOL = 2,
    CAPTURE_CONTROL_MENU = 3,
    CAPTURE_CONTROL_BUTTON = 4,
};

struct CaptureMenuEntry {
    int value = 0;     // what GetControl / SetControl take
    QString name;
};

// One control of the open device, as the device describes it.
struct CaptureControl {
    uint32_t id = 0;   // the device's own identifier (V4L2: the control id)
    QString name;      // the device's own name ("Exposure Time, Absolute")
    CaptureControlType type = CAPTURE_CONTROL_INT;
    int minimum = 0;
    int maximum = 0;
    int step = 1;
    int defaultValue = 0;
    int value = 0;     // current value when listed
    std::vector<CaptureMenuEntry> menu;  // menu controls: the entries the device names
    bool readOnly = false;
    bool inactive = false;  // e.g. exposure while automatic exposure is on
};

// Results of GetControl and SetControl.
enum CaptureControlResult : int {
    CAPTURE_CONTROL_OK = 1,
    CAPTURE_CONTROL_FAILED = 0,     // the device failed (unplugged, I/O error) or is not open
    CAPTURE_CONTROL_UNKNOWN = -1,   // the device has no such control
    CAPTURE_CONTROL_REFUSED = -2,   // the device refused the value (out of range, not a menu entry)
    CAPTURE_CONTROL_BLOCKED = -3,   // read-only, or inactive while another control (an automatic mode) rules it
};

class CCaptureDevice {
public:
    virtual ~CCaptureDevice() = default;
    // Capture devices in the system's order; nodes that do not capture video
    // are left out.
    virtual std::vector<CaptureDeviceInfo> Enumerate() = 0;
    // Opens the device for BGR frames at its largest size; false when it
    // cannot deliver them.
    virtual bool Open(const CaptureDeviceInfo& device, CaptureFormat& format) = 0;
    // Opens the device for BGR frames at the given size (or the nearest the
    // device agrees to; {0, 0}: its largest) and says why it could not.
    virtual int OpenAt(const CaptureDeviceInfo& device, CaptureSize size, CaptureFormat& format)
    {
        (void)size;
        return Open(device, format) ? CAPTURE_OPEN_OK : CAPTURE_OPEN_FAILED;
    }
    // Waits up to timeoutMs for the next frame and writes format.frameBytes
    // bytes into frame: a CaptureReadResult. Only a whole frame is written.
    virtual int ReadFrame(uint8_t* frame, int timeoutMs) = 0;
    virtual void Close() = 0;

    // The frame sizes the open device offers in a format convertible to BGR,
    // largest first (by pixels, then width); empty when not open.
    virtual std::vector<CaptureSize> FrameSizes() { return {}; }

    // The open device's controls, in the device's order; empty when not open.
    virtual std::vector<CaptureControl> Controls() { return {}; }
    // A CaptureControlResult; value is set only on CAPTURE_CONTROL_OK.
    virtual int GetControl(uint32_t id, int& value)
    {
        (void)id;
        (void)value;
        return CAPTURE_CONTROL_UNKNOWN;
    }
    // A CaptureControlResult. A value the device changes (rounds to its step,
    // clamps to its range) counts as refused; applied, when given, receives
    // the value the device holds afterwards.
    virtual int SetControl(uint32_t id, int value, int* applied = nullptr)
    {
        (void)id;
        (void)value;
        (void)applied;
        return CAPTURE_CONTROL_UNKNOWN;
    }

    // The system's error number of the last failure (0 if none), for the log.
    virtual int LastError() const { return 0; }
};
