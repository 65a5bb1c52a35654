// A V4L2 capture device in user space, for tests: a FUSE file system whose
// files video0, video1, ... answer the V4L2 ioctls and serve generated
// frames, either by read() or by memory-mapped streaming buffers (as every
// UVC camera does), and can be told to fail.
//
//   qlx_v4l2double MOUNTPOINT --node 'name=video0;card=Cam;formats=YUYV,MJPG;sizes=640x480,320x240' ...
//
// Node keys (separated by ';'):
//   name      file name (video0 ...)                          default videoN
//   card      the card name QUERYCAP gives                    "QLX Test Camera N"
//   kind      capture | meta (a node that captures no video)  capture
//   io        stream (REQBUFS/QBUF/DQBUF over mapped pages) | read   stream
//   formats   YUYV, MJPG, RGB3, GREY (or any other fourcc, served as noise)
//   sizes     WxH,... discrete frame sizes, largest first    640x480,320x240
//   stepwise  MINWxMINH-MAXWxMAXH/STEPWxSTEPH instead of sizes
//   fps       frame rates offered, the first is the default   30,15
//   controls  all | none | a list of brightness, contrast, gain, awb, wbt,
//             exposureauto, exposure, powerline, panreset, saturation
//             (saturation is always reported disabled)        all
//   busy, eio, unplugged, noframes, short=N|on   faults at start
//
// The folder .double in the mount point holds:
//   control        write lines "NODE COMMAND" to change a node while running:
//                  unplug | plug | busy on|off | eio on|off | frames on|off |
//                  short N | short on|off | freeze | thaw | fps N
//   NODE.frame     the bytes of the frame served last (as the device sent it)
//   NODE.info      "sequence N\nformat F\nwidth W\nheight H\nbytesperline B\nbytes N\n"
//   NODE.served    the info, an empty line and the frame's bytes, read in one
//   NODE.stats     "opens N\nserved N\nstreaming 0|1\n"
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <cstdio>
#include <jpeglib.h>
#include <linux/version.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Also the size FsGetattr() gives for a node, so the offsets handed out for mmap() lie inside the
// file. VIDIOC_REQBUFS answers ENOMEM when the buffers would need more.
constexpr off_t FILE_BYTES = off_t(512) << 20;  // room for every buffer's pages
// Buffer lengths are rounded up to this, because mmap() takes only offsets that are whole pages.
constexpr size_t PAGE = 4096;
// Sequences 3 and 19 show the same picture. The limit bounds both the memory and the time spent on
// making frames for one format and size.
constexpr int FRAME_CYCLE = 16;                  // distinct frames before they repeat

// Short names are padded with spaces, as fourcc codes are: "Y8" becomes 'Y', '8', ' ', ' '.
// Characters after the fourth are ignored.
uint32_t FourCC(const std::string& s)
{
    char c[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < s.size(); ++i)
        c[i] = s[i];
    return v4l2_fourcc(c[0], c[1], c[2], c[3]);
}

// The reverse of FourCC(): the lowest byte is the first character, and the padding is dropped
// again.
std::string FourCCName(uint32_t f)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((f >> (8 * i)) & 0xff);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Empty pieces are left out: "a;;b" gives two pieces and an empty string gives none.
std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep))
        if (!cur.empty())
            out.push_back(cur);
    return out;
}

bool ParseSize(const std::string& s, uint32_t& w, uint32_t& h)
{
    return std::sscanf(s.c_str(), "%ux%u", &w, &h) == 2 && w > 0 && h > 0;
}

// q is what VIDIOC_QUERYCTRL reports, while the current value is kept apart from it. The inactive
// flag is not stored in q but worked out at each query.
struct Control {
    std::string key;
    v4l2_queryctrl q{};
    // Filled for menu controls only, and it may have gaps within the range of minimum to maximum.
    std::vector<std::pair<int, std::string>> menu;
    int value = 0;
    // How often a button was pressed. A button has no value to read back, so the stats file shows
    // this count.
    int presses = 0;
};

// q starts zeroed, so a control has no flags unless the caller sets them afterwards. The name is
// cut to fit the fixed field, and the control starts at its default.
Control MakeControl(const char* key, uint32_t id, uint32_t type, const char* name, int mn, int mx, int step, int def)
{
    Control c;
    c.key = key;
    c.q.id = id;
    c.q.type = type;
    std::snprintf(reinterpret_cast<char*>(c.q.name), sizeof c.q.name, "%s", name);
    c.q.minimum = mn;
    c.q.maximum = mx;
    c.q.step = static_cast<uint32_t>(step);
    c.q.default_value = def;
    c.value = def;
    return c;
}

// The order here is not that of the ids, gain coming before awb for instance. Enumeration does not
// depend on it, as VIDIOC_QUERYCTRL searches for the next higher id.
std::vector<Control> AllControls()
{
    std::vector<Control> v;
    v.push_back(MakeControl("brightness", V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0));
    v.push_back(MakeControl("contrast", V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 95, 1, 32));
    Control sat = MakeControl("saturation", V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, "Saturation", 0, 100, 1, 50);
    // It still turns up when the controls are enumerated, but getting or setting it gives EINVAL,
    // so a client has to look at the flag.
    sat.q.flags = V4L2_CTRL_FLAG_DISABLED;
    v.push_back(sat);
    v.push_back(MakeControl("gain", V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 100, 1, 0));
    v.push_back(MakeControl("awb", V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN,
                            "White Balance Temperature, Auto", 0, 1, 1, 1));
    v.push_back(MakeControl("wbt", V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER,
                            "White Balance Temperature", 2800, 6500, 10, 4600));
    Control ea = MakeControl("exposureauto", V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, "Exposure, Auto", 0, 3, 1,
                             V4L2_EXPOSURE_APERTURE_PRIORITY);
    // Values 1 and 3 of the range 0 to 3: asking for the menu entries 0 and 2 gives EINVAL. The
    // default is aperture priority, so the exposure control starts out inactive.
    ea.menu = {{V4L2_EXPOSURE_MANUAL, "Manual Mode"}, {V4L2_EXPOSURE_APERTURE_PRIORITY, "Aperture Priority Mode"}};
    v.push_back(ea);
    v.push_back(MakeControl("exposure", V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER,
                            "Exposure (Absolute)", 3, 2047, 1, 166));
    Control pl = MakeControl("powerline", V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU,
                             "Power Line Frequency", 0, 2, 1, 1);
    pl.menu = {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}};
    v.push_back(pl);
    v.push_back(MakeControl("panreset", V4L2_CID_PAN_RESET, V4L2_CTRL_TYPE_BUTTON, "Pan, Reset", 0, 0, 0, 0));
    return v;
}

// One streaming buffer. Its offset is both what the client passes to mmap() and the place in the
// file where FsRead() finds data, so the two views must agree.
struct Buffer {
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<uint8_t> data;
    bool queued = false;
    uint64_t queuedAt = 0;  // buffers are filled in the order they were queued
    bool done = false;      // dequeued, not queued again
    // Byte count, sequence and time of the last fill. FillBuf() starts from this copy and puts the
    // identity and state on top.
    v4l2_buffer last{};
};

struct Node;

// One open of a node.
struct Handle {
    // Null for an open of a .double file; that is how the handlers tell the two kinds apart.
    Node* node = nullptr;
    int generation = 0;  // the node's plug generation at open: an unplugged open stays dead
    bool nonblock = false;
    // read() mode: the frame being handed out in pieces.
    std::vector<uint8_t> frame;
    // The file offset at which the current frame starts. Offsets go on growing from one frame to
    // the next, so a place within the frame is the offset minus this.
    off_t frameBase = 0;
    size_t frameServe = 0;  // bytes of frame to hand out (less for a short read)
    bool frameOpen = false;
    // .double files: what the open saw.
    std::string snapshot;
};

// A copy of what the client last received, with the format of that moment. A later change of
// format leaves it consistent.
struct Served {
    std::vector<uint8_t> bytes;
    uint32_t sequence = 0;
    uint32_t format = 0, width = 0, height = 0, bytesperline = 0;
};

// All of it is read and changed under the one mutex once the file system runs.
struct Node {
    std::string name;
    std::string card;
    int index = 0;
    bool meta = false;
    bool readMode = false;
    std::vector<uint32_t> formats;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    bool stepwise = false;
    v4l2_frmsize_stepwise step{};
    std::vector<uint32_t> fps;
    std::vector<Control> controls;

    // faults
    bool unplugged = false;
    int generation = 0;
    bool busy = false;
    bool eio = false;
    bool noFrames = false;
    // A positive number counts down with every frame served; 0 means whole frames.
    int shortLeft = 0;  // -1: every frame
    bool frozen = false;
    // Chooses the picture alone. The sequence numbers given to the client go on while the node is
    // frozen.
    uint32_t frozenSequence = 0;

    // format
    v4l2_pix_format pix{};
    uint32_t curFps = 30;

    // streaming
    Handle* owner = nullptr;
    std::vector<Buffer> buffers;
    bool streaming = false;
    // The start of the frame clock. In read mode the zero value means that it has not started yet.
    Clock::time_point t0;
    uint32_t nextFrame = 1;  // the number of the next frame the device makes
    uint64_t queueCount = 0;

    // frames: a cycle per format and size
    std::map<std::string, std::vector<std::vector<uint8_t>>> cycles;
    Served served;
    int opens = 0;
    int servedCount = 0;
};

std::mutex mutex;  // one lock for all nodes: the double is not about speed
// Signalled when a buffer is queued, streaming starts, a command is applied, a poll comes in or
// the file system ends. Waiting on it lets go of the mutex, so a waiter has to check the node's
// state again afterwards.
std::condition_variable changed;
std::vector<std::unique_ptr<Node>> nodes;

// A poll not answered yet. The entry owns ph until PollNotifier() signals and destroys it. The
// node pointer stays valid, since the nodes are made before the file system starts and are not
// removed.
struct PendingPoll {
    fuse_pollhandle* ph;
    Node* node;
};
std::vector<PendingPoll> polls;
std::atomic<bool> quitting{false};

Node* FindNode(const char* path)
{
    if (!path || path[0] != '/')
        return nullptr;
    for (auto& n : nodes)
        if (n->name == path + 1)
            return n.get();
    return nullptr;
}

// .double/NODE.frame, .info, .stats
Node* FindInfo(const char* path, std::string& what)
{
    const std::string p(path);
    const std::string prefix = "/.double/";
    if (p.rfind(prefix, 0) != 0)
        return nullptr;
    const std::string rest = p.substr(prefix.size());
    // The last dot counts, so a node name may contain dots: "cam.0.info" is the info of "cam.0".
    const size_t dot = rest.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    what = rest.substr(dot + 1);
    if (what != "frame" && what != "info" && what != "stats" && what != "served")
        return nullptr;
    const std::string name = rest.substr(0, dot);
    for (auto& n : nodes)
        if (n->name == name)
            return n.get();
    return nullptr;
}

// 0 for MJPG, whose lines have no fixed length. Unknown formats count as two bytes a pixel, the
// size MakeFrame() gives its noise.
uint32_t BytesPerLine(uint32_t format, uint32_t width)
{
    switch (format) {
    case V4L2_PIX_FMT_YUYV: return width * 2;
    case V4L2_PIX_FMT_RGB24: return width * 3;
    case V4L2_PIX_FMT_GREY: return width;
    case V4L2_PIX_FMT_MJPEG: return 0;
    default: return width * 2;
    }
}

void FillPix(Node& n, v4l2_pix_format& p)
{
    p.field = V4L2_FIELD_NONE;
    p.bytesperline = BytesPerLine(p.pixelformat, p.width);
    // A JPEG's size is not known beforehand, so this is a generous upper bound: 640x480 gives
    // 614400 + 65536 = 679936 bytes. The buffers are sized from this number.
    p.sizeimage = p.pixelformat == V4L2_PIX_FMT_MJPEG ? p.width * p.height * 2 + 65536 : p.bytesperline * p.height;
    p.colorspace = p.pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
    p.priv = 0;
    p.flags = 0;
    p.ycbcr_enc = 0;
    p.quantization = 0;
    p.xfer_func = 0;
    (void)n;
}

// The size the device agrees to: the nearest it offers.
void Adjust(Node& n, v4l2_pix_format& p)
{
    // An unknown format is not an error: the device answers with its first one and the client has
    // to look at what it got.
    if (std::find(n.formats.begin(), n.formats.end(), p.pixelformat) == n.formats.end())
        p.pixelformat = n.formats.front();
    if (n.stepwise) {
        // Clamps to the range, then rounds down to a whole step counted from the minimum. With
        // minimum 160 and step 16, a wish for 333 gives 160 + 160 = 320. A step of 0 is treated as
        // 1 to avoid dividing by zero.
        auto fit = [](uint32_t v, uint32_t mn, uint32_t mx, uint32_t st) {
            v = std::clamp(v, mn, mx);
            return mn + (v - mn) / std::max(st, 1u) * std::max(st, 1u);
        };
        p.width = fit(p.width, n.step.min_width, n.step.max_width, n.step.step_width);
        p.height = fit(p.height, n.step.min_height, n.step.max_height, n.step.step_height);
    } else {
        // The distance is the difference in width plus that in height, and on a tie the earlier
        // entry wins. A wish for 500x400 is 220 away from 640x480 and 340 from 320x240, so it gets
        // 640x480.
        long best = -1;
        std::pair<uint32_t, uint32_t> pick = n.sizes.front();
        for (auto s : n.sizes) {
            const long d = std::labs(long(s.first) - long(p.width)) + std::labs(long(s.second) - long(p.height));
            if (best < 0 || d < best) {
                best = d;
                pick = s;
            }
        }
        p.width = pick.first;
        p.height = pick.second;
    }
    FillPix(n, p);
}

// Frame k: colour gradients, a square that moves and the frame number in the
// top row, so every frame differs and a torn one shows.
void Pattern(const Node& n, uint32_t w, uint32_t h, uint32_t k, std::vector<uint8_t>& bgr)
{
    bgr.resize(size_t(w) * h * 3);
    const uint32_t sq = std::max(8u, w / 8);
    // The remainder keeps the square inside the picture: at 640 wide it is 80 wide and starts at 0
    // to 560. The inner min() keeps the unsigned subtraction from wrapping in a frame smaller than
    // the square. The node's index shifts it, so two nodes differ at the same k.
    const uint32_t sx = (k * 13 + n.index * 50) % std::max(1u, w - std::min(w, sq) + 1);
    const uint32_t sy = (k * 7) % std::max(1u, h - std::min(h, sq) + 1);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = &bgr[size_t(y) * w * 3];
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t b = static_cast<uint8_t>((x * 255) / std::max(1u, w - 1) + k * 5);
            uint8_t g = static_cast<uint8_t>((y * 255) / std::max(1u, h - 1));
            uint8_t r = static_cast<uint8_t>(((x + y) * 3 + k * 17 + n.index * 40) & 0xff);
            if (x >= sx && x < sx + sq && y >= sy && y < sy + sq) {
                b = static_cast<uint8_t>(255 - b);
                g = static_cast<uint8_t>(255 - g);
            }
            if ((y * 4) / std::max(1u, h) == (k & 3))
                r = static_cast<uint8_t>(r ^ 0x80);
            row[x * 3] = b;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = r;
        }
    }
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& bgr, uint32_t w, uint32_t h)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // Libjpeg's standard handler ends the process on a fatal error, so no error return is handled
    // below.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Libjpeg allocates the memory and updates both variables; they are final after
    // jpeg_finish_compress(). The memory is the caller's to free.
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    // Takes the pattern's byte order as it is; this colour space is an extension of libjpeg-turbo.
    // It has to be set before jpeg_set_defaults(), which chooses the file's colour space from it.
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The interface wants a pointer to writable data, but compressing only reads the row.
        // Writing it advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(&bgr[size_t(c.next_scanline) * w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> v(out, out + outSize);
    jpeg_destroy_compress(&c);
    std::free(out);
    return v;
}

// Draws the pattern as BGR and converts it. The result depends on nothing but the arguments and
// the node's index, which is what allows CycleFrame() to keep it.
std::vector<uint8_t> MakeFrame(const Node& n, uint32_t format, uint32_t w, uint32_t h, uint32_t k)
{
    std::vector<uint8_t> bgr;
    Pattern(n, w, h, k, bgr);
    std::vector<uint8_t> out;
    switch (format) {
    case V4L2_PIX_FMT_MJPEG:
        return EncodeJpeg(bgr, w, h);
    case V4L2_PIX_FMT_RGB24:
        out.resize(bgr.size());
        for (size_t i = 0; i < bgr.size(); i += 3) {
            out[i] = bgr[i + 2];
            out[i + 1] = bgr[i + 1];
            out[i + 2] = bgr[i];
        }
        return out;
    case V4L2_PIX_FMT_GREY:
        out.resize(size_t(w) * h);
        // The weights 29, 150 and 77 add up to 256, so the shift by 8 brings white back to exactly
        // 255.
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>((bgr[i * 3] * 29 + bgr[i * 3 + 1] * 150 + bgr[i * 3 + 2] * 77) >> 8);
        return out;
    case V4L2_PIX_FMT_YUYV: {
        out.resize(size_t(w) * h * 2);
        // The usual whole-number conversion to video range: black gives a brightness of 16 and
        // white 219 + 16 = 235, while greys give 128 for both colour parts.
        auto yuv = [](const uint8_t* p, int& y, int& u, int& v) {
            const int b = p[0], g = p[1], r = p[2];
            y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
            u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
            v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
        };
        // Two neighbouring pixels keep their own brightness and share the average of their colour.
        // The loop takes complete pairs only, so with an odd width the last column keeps its zero
        // bytes.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x + 1 < w; x += 2) {
                const uint8_t* p = &bgr[(size_t(y) * w + x) * 3];
                int y0, u0, v0, y1, u1, v1;
                yuv(p, y0, u0, v0);
                yuv(p + 3, y1, u1, v1);
                uint8_t* o = &out[(size_t(y) * w + x) * 2];
                o[0] = static_cast<uint8_t>(y0);
                o[1] = static_cast<uint8_t>((u0 + u1) / 2);
                o[2] = static_cast<uint8_t>(y1);
                o[3] = static_cast<uint8_t>((v0 + v1) / 2);
            }
        return out;
    }
    default:
        // A format nothing converts: noise of the right size.
        out.resize(size_t(BytesPerLine(format, w)) * h);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>((i * 2654435761u + k) >> 13);
        return out;
    }
}

// Makes a picture the first time it is needed and keeps it under a key such as "YUYV640x480". The
// reference points into the cache; the frames in it are not replaced, so it stays valid when
// others are added.
const std::vector<uint8_t>& CycleFrame(Node& n, uint32_t sequence)
{
    const v4l2_pix_format& p = n.pix;
    const std::string key = FourCCName(p.pixelformat) + std::to_string(p.width) + "x" + std::to_string(p.height);
    auto& cycle = n.cycles[key];
    if (cycle.empty())
        cycle.resize(FRAME_CYCLE);
    const uint32_t k = (n.frozen ? n.frozenSequence : sequence) % FRAME_CYCLE;
    if (cycle[k].empty())
        cycle[k] = MakeFrame(n, p.pixelformat, p.width, p.height, k);
    return cycle[k];
}

// Whole microseconds: 30 frames a second give 33333.
uint32_t IntervalUs(const Node& n) { return 1000000u / std::max(1u, n.curFps); }

// Whether a frame is due; sequence gets the number of the latest one.
bool FrameDue(Node& n, Clock::time_point now, uint32_t& sequence)
{
    if (n.noFrames)
        return false;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - n.t0).count();
    // Counts whole intervals since t0, so the first frame is due one interval after the start. At
    // 30 frames a second and 110 ms this is 3: if frame 2 was the next one, the client gets 3 and
    // nextFrame becomes 4.
    const uint32_t made = static_cast<uint32_t>(since / IntervalUs(n));
    if (made < n.nextFrame)
        return false;
    sequence = made;  // frames missed in between are dropped, as a device does
    n.nextFrame = made + 1;
    return true;
}

// The product is taken in 64 bits. In 32 bits it would overflow after some 128850 frames, about 72
// minutes at 30 a second.
Clock::time_point NextDue(const Node& n)
{
    return n.t0 + std::chrono::microseconds(uint64_t(IntervalUs(n)) * n.nextFrame);
}

// The bytes are copied because the client may queue the buffer again, and the next frame then
// overwrites it. For a short frame count is the shortened length.
void Record(Node& n, const uint8_t* bytes, size_t count, uint32_t sequence)
{
    n.served.bytes.assign(bytes, bytes + count);
    n.served.sequence = sequence;
    n.served.format = n.pix.pixelformat;
    n.served.width = n.pix.width;
    n.served.height = n.pix.height;
    n.served.bytesperline = n.pix.bytesperline;
    ++n.servedCount;
}

// Uses up one short frame with each call that returns true, so it must be called once per frame
// served: from 2 it gives true, true, false. A negative count is left as it is and goes on without
// end.
bool TakeShort(Node& n)
{
    if (n.shortLeft == 0)
        return false;
    if (n.shortLeft > 0)
        --n.shortLeft;
    return true;
}

// The generation is compared as well as the flag, because plugging the node in again clears the
// flag but must not revive handles opened before.
int Gone(const Node& n, const Handle* h)
{
    if (n.unplugged || (h && h->generation != n.generation))
        return -ENODEV;
    return 0;
}

// Takes back queued and filled buffers alike, as STREAMOFF does. The memory stays, but the client
// has to queue buffers again before it can get a frame.
void StopStreaming(Node& n)
{
    n.streaming = false;
    for (Buffer& b : n.buffers) {
        b.queued = false;
        b.done = false;
    }
}

// Also gives up the ownership, after which another open may ask for buffers or change the format.
void FreeBuffers(Node& n)
{
    StopStreaming(n);
    n.buffers.clear();
    n.owner = nullptr;
}

// The index comes by value because callers pass the structure it was read from as out, and the
// first assignment overwrites that.
void FillBuf(const Node& n, const Buffer& b, uint32_t index, v4l2_buffer& out)
{
    out = b.last;
    out.index = index;
    out.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out.memory = V4L2_MEMORY_MMAP;
    out.m.offset = b.offset;
    out.length = b.length;
    out.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | (b.queued ? V4L2_BUF_FLAG_QUEUED : 0) |
                (b.done ? V4L2_BUF_FLAG_DONE : 0);
    out.field = V4L2_FIELD_NONE;
    (void)n;
}

// Fills the oldest queued buffer with the frame that is due.
int Dequeue(Node& n, Handle& h, v4l2_buffer& out, std::unique_lock<std::mutex>& lock, bool& invalidate)
{
    if (out.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || out.memory != V4L2_MEMORY_MMAP)
        return -EINVAL;
    // The wait at the bottom lets go of the mutex, so an unplug, an error switched on or a
    // STREAMOFF can happen meanwhile. That is why the state is checked again on each round.
    for (;;) {
        if (int e = Gone(n, &h))
            return e;
        if (n.eio)
            return -EIO;
        if (!n.streaming || n.owner != &h)
            return -EINVAL;
        // The number of buffers stands for "none queued"; otherwise the loop finds the one with
        // the lowest queuing number.
        size_t pick = n.buffers.size();
        for (size_t i = 0; i < n.buffers.size(); ++i)
            if (n.buffers[i].queued && (pick == n.buffers.size() || n.buffers[i].queuedAt < n.buffers[pick].queuedAt))
                pick = i;
        uint32_t sequence = 0;
        // The order of the two conditions matters: FrameDue() uses the frame up when it returns
        // true, so it must not be asked while there is no buffer to put the frame in.
        if (pick < n.buffers.size() && FrameDue(n, Clock::now(), sequence)) {
            Buffer& b = n.buffers[pick];
            const std::vector<uint8_t>& f = CycleFrame(n, sequence);
            const size_t count = std::min(f.size(), b.data.size());
            // A short frame: only the first part arrived, the rest of the
            // buffer holds what an earlier frame left there.
            const size_t used = TakeShort(n) ? count / 2 : count;
            std::memcpy(b.data.data(), f.data(), used);
            b.queued = false;
            b.done = true;
            b.last = v4l2_buffer{};
            b.last.bytesused = static_cast<uint32_t>(used);
            b.last.sequence = sequence;
            // Taken from the steady clock, to agree with the monotonic timestamp flag that
            // FillBuf() sets.
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            b.last.timestamp.tv_sec = us / 1000000;
            b.last.timestamp.tv_usec = us % 1000000;
            FillBuf(n, b, static_cast<uint32_t>(pick), out);
            Record(n, b.data.data(), used, sequence);
            // Tells FsIoctl() that the kernel's cached pages of the buffer are out of date.
            invalidate = true;
            return 0;
        }
        // Reached only when no frame could be delivered, so a non-blocking client still gets one
        // that is due.
        if (h.nonblock)
            return -EAGAIN;
        if (fuse_interrupted())
            return -EINTR;
        const auto until = pick < n.buffers.size() && !n.noFrames ? NextDue(n) : Clock::now() + std::chrono::milliseconds(50);
        // At most 50 ms at a time, since an interrupted request does not signal the condition
        // variable and would otherwise go unnoticed while no frames come.
        changed.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(50)));
    }
}

// Answers one ioctl with 0 or a negative errno, reading and filling the structure in data. The
// caller holds the mutex; the lock is passed on because VIDIOC_DQBUF may have to wait with it.
int DoIoctl(Node& n, Handle& h, unsigned int cmd, void* data, std::unique_lock<std::mutex>& lock, bool& invalidate)
{
    if (int e = Gone(n, &h))
        return e;
    switch (cmd) {
    case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(data);
        std::memset(c, 0, sizeof *c);
        std::snprintf(reinterpret_cast<char*>(c->driver), sizeof c->driver, "qlxdouble");
        std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", n.card.c_str());
        std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "usb-qlx-1.%d", n.index);
        c->version = KERNEL_VERSION(6, 1, 0);
        c->device_caps = n.meta ? (V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING)
                                : (V4L2_CAP_VIDEO_CAPTURE | (n.readMode ? V4L2_CAP_READWRITE : V4L2_CAP_STREAMING));
        // The capabilities describe the whole device and device_caps this one node. A metadata
        // node therefore also shows video capture here, and a client that looks at the wrong field
        // takes it for a camera.
        c->capabilities = c->device_caps | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING |
                          V4L2_CAP_DEVICE_CAPS;
        if (n.readMode)
            c->capabilities |= V4L2_CAP_READWRITE;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(data);
        if (n.meta || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= n.formats.size())
            return -EINVAL;
        const uint32_t pf = n.formats[f->index];
        // Saved because the structure is cleared before it is filled. An index past the last
        // format gives EINVAL above, which is how the client's enumeration ends.
        const uint32_t index = f->index;
        std::memset(f, 0, sizeof *f);
        f->index = index;
        f->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f->pixelformat = pf;
        f->flags = pf == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s",
                      pf == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : pf == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2"
                                                 : FourCCName(pf).c_str());
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* f = static_cast<v4l2_format*>(data);
        if (n.meta || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        f->fmt.pix = n.pix;
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(data);
        if (n.meta || f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        // Trying and setting share the same adjustment, so a client that tries a format first
        // learns exactly what setting it would give.
        Adjust(n, f->fmt.pix);
        if (cmd == VIDIOC_S_FMT) {
            if (!n.buffers.empty() && n.owner != &h)
                return -EBUSY;  // another open is streaming
            // The existing buffers were sized for the present format. Setting the same format
            // again is allowed, a different one has to wait until the buffers are freed.
            if (!n.buffers.empty() && (f->fmt.pix.width != n.pix.width || f->fmt.pix.height != n.pix.height ||
                                       f->fmt.pix.pixelformat != n.pix.pixelformat))
                return -EBUSY;
            n.pix = f->fmt.pix;
        }
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(data);
        if (n.meta || std::find(n.formats.begin(), n.formats.end(), s->pixel_format) == n.formats.end())
            return -EINVAL;
        if (n.stepwise) {
            // A range is a single entry, so index 1 already ends the enumeration.
            if (s->index != 0)
                return -EINVAL;
            s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
            s->stepwise = n.step;
            return 0;
        }
        if (s->index >= n.sizes.size())
            return -EINVAL;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = n.sizes[s->index].first;
        s->discrete.height = n.sizes[s->index].second;
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(data);
        if (n.meta || std::find(n.formats.begin(), n.formats.end(), i->pixel_format) == n.formats.end() ||
            i->index >= n.fps.size())
            return -EINVAL;
        // Tests whether the size is offered by letting Adjust() work on a copy: if it comes back
        // changed, the device does not have that size and so no rates for it.
        v4l2_pix_format p{};
        p.pixelformat = i->pixel_format;
        p.width = i->width;
        p.height = i->height;
        Adjust(n, p);
        if (p.width != i->width || p.height != i->height)
            return -EINVAL;
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete.numerator = 1;
        i->discrete.denominator = n.fps[i->index];
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(data);
        if (n.meta || p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        // The structure holds seconds per frame, so the rate is the denominator over the
        // numerator. A wish for 1/20 with 30 and 15 on offer gives 15, which is 5 away instead of
        // 10. A numerator of 0 leaves the rate as it is.
        if (cmd == VIDIOC_S_PARM && p->parm.capture.timeperframe.numerator > 0) {
            const double want = double(p->parm.capture.timeperframe.denominator) / p->parm.capture.timeperframe.numerator;
            uint32_t best = n.fps.front();
            for (uint32_t f : n.fps)
                if (std::abs(f - want) < std::abs(best - want))
                    best = f;
            n.curFps = best;
        }
        std::memset(&p->parm, 0, sizeof p->parm);
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe.numerator = 1;
        p->parm.capture.timeperframe.denominator = n.curFps;
        p->parm.capture.readbuffers = n.readMode ? 2 : 0;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(data);
        if (in->index != 0)
            return -EINVAL;
        std::memset(in, 0, sizeof *in);
        std::snprintf(reinterpret_cast<char*>(in->name), sizeof in->name, "Camera 1");
        in->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(data) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(data) == 0 ? 0 : -EINVAL;
    case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(data);
        // With the "next" flag the answer is the lowest id above the given one, so repeated calls
        // walk through the controls in order of id. Without the flag the id has to match.
        const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
        const uint32_t id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        const Control* found = nullptr;
        for (const Control& c : n.controls)
            if (next ? c.q.id > id && (!found || c.q.id < found->q.id) : c.q.id == id)
                found = &c;
        if (!found)
            return -EINVAL;
        *q = found->q;
        // Automatic modes rule the values they set.
        auto value = [&](uint32_t cid) {
            for (const Control& c : n.controls)
                if (c.q.id == cid)
                    return c.value;
            return -1;
        };
        // Worked out from the present value of the automatic control, so switching that to manual
        // frees the value at once. If the node has no such control, value() gives -1 and the value
        // stays active.
        if ((q->id == V4L2_CID_WHITE_BALANCE_TEMPERATURE && value(V4L2_CID_AUTO_WHITE_BALANCE) == 1) ||
            (q->id == V4L2_CID_EXPOSURE_ABSOLUTE && value(V4L2_CID_EXPOSURE_AUTO) == V4L2_EXPOSURE_APERTURE_PRIORITY))
            q->flags |= V4L2_CTRL_FLAG_INACTIVE;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto* m = static_cast<v4l2_querymenu*>(data);
        for (const Control& c : n.controls)
            if (c.q.id == m->id && c.q.type == V4L2_CTRL_TYPE_MENU)
                for (const auto& e : c.menu)
                    if (e.first == static_cast<int>(m->index)) {
                        std::memset(m->name, 0, sizeof m->name);
                        std::snprintf(reinterpret_cast<char*>(m->name), sizeof m->name, "%s", e.second.c_str());
                        m->reserved = 0;
                        return 0;
                    }
        // Reached for an unknown control, one without a menu, and a gap in a menu. A client should
        // skip such an index rather than stop at it.
        return -EINVAL;
    }
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(data);
        Control* ctl = nullptr;
        for (Control& x : n.controls)
            if (x.q.id == c->id && !(x.q.flags & V4L2_CTRL_FLAG_DISABLED))
                ctl = &x;
        if (!ctl)
            return -EINVAL;
        if (cmd == VIDIOC_G_CTRL) {
            if (ctl->q.type == V4L2_CTRL_TYPE_BUTTON)
                return -EACCES;
            c->value = ctl->value;
            return 0;
        }
        if (ctl->q.flags & V4L2_CTRL_FLAG_READ_ONLY)
            return -EACCES;
        v4l2_queryctrl q{};
        q.id = ctl->q.id;
        v4l2_queryctrl* qp = &q;
        bool inv = false;
        // Asks its own query code so that the rule about automatic modes exists in one place. The
        // mutex is already held, and a query neither waits nor locks.
        DoIoctl(n, h, VIDIOC_QUERYCTRL, qp, lock, inv);
        if (q.flags & V4L2_CTRL_FLAG_INACTIVE)
            return -EBUSY;  // the device refuses a value its automatic mode sets
        switch (ctl->q.type) {
        case V4L2_CTRL_TYPE_BUTTON:
            ++ctl->presses;
            return 0;
        case V4L2_CTRL_TYPE_MENU: {
            for (const auto& e : ctl->menu)
                if (e.first == c->value) {
                    ctl->value = c->value;
                    return 0;
                }
            return -EINVAL;
        }
        default: {
            // As the kernel does: clamp to the range, round to the step.
            const int mn = ctl->q.minimum, mx = ctl->q.maximum, st = std::max(1, int(ctl->q.step));
            int v = std::clamp(c->value, mn, mx);
            // Rounds to the nearest step counted from the minimum. For the white balance, with
            // minimum 2800 and step 10, 4604 gives 4600 and 4605 gives 4610.
            v = mn + ((v - mn) + st / 2) / st * st;
            // Rounding up can pass the maximum when the range is not a whole number of steps.
            if (v > mx)
                v -= st;
            ctl->value = v;
            // The client learns the value that was really set.
            c->value = v;
            return 0;
        }
        }
    }
    case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(data);
        if (n.meta || n.readMode || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return -EINVAL;
        if (r->memory != V4L2_MEMORY_MMAP)
            return -EINVAL;
        if (n.owner && n.owner != &h)
            return -EBUSY;
        // A count of 0 frees the buffers, and this is tested before the check for streaming, so it
        // also works while streaming and ends it.
        if (r->count == 0) {
            FreeBuffers(n);
            r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
            return 0;
        }
        if (n.streaming)
            return -EBUSY;
        // The count is a wish: asking for 1 gives 2 and asking for 20 gives 8. The number granted
        // is written back below.
        const uint32_t count = std::clamp(r->count, 2u, 8u);
        // Rounded up to whole pages, so that the offsets i * length can be mapped. A 320x240 GREY
        // frame of 76800 bytes takes 19 pages, 77824 bytes.
        const uint32_t length = static_cast<uint32_t>((n.pix.sizeimage + PAGE - 1) / PAGE * PAGE);
        if (uint64_t(length) * count > uint64_t(FILE_BYTES))
            return -ENOMEM;
        n.buffers.assign(count, Buffer{});
        for (uint32_t i = 0; i < count; ++i) {
            n.buffers[i].offset = i * length;
            n.buffers[i].length = length;
            n.buffers[i].data.assign(length, 0);
        }
        n.owner = &h;
        r->count = count;
        r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        // Pages the kernel cached from earlier buffers at the same offsets must not show through.
        invalidate = true;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(data);
        if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= n.buffers.size() || n.owner != &h)
            return -EINVAL;
        Buffer& buf = n.buffers[b->index];
        if (cmd == VIDIOC_QBUF) {
            // Queuing a buffer twice is refused, as it would spoil the order in which buffers are
            // filled.
            if (b->memory != V4L2_MEMORY_MMAP || buf.queued)
                return -EINVAL;
            buf.queued = true;
            // A running number rather than a time, so two buffers queued in quick succession still
            // have a clear order.
            buf.queuedAt = ++n.queueCount;
            buf.done = false;
            changed.notify_all();
        }
        FillBuf(n, buf, b->index, *b);
        return 0;
    }
    case VIDIOC_DQBUF:
        return Dequeue(n, h, *static_cast<v4l2_buffer*>(data), lock, invalidate);
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (*static_cast<int*>(data) != V4L2_BUF_TYPE_VIDEO_CAPTURE || n.owner != &h)
            return -EINVAL;
        if (cmd == VIDIOC_STREAMOFF) {
            StopStreaming(n);
            return 0;
        }
        if (n.eio)
            return -EIO;
        // A second STREAMON changes nothing. After a STREAMOFF the clock starts anew and the
        // sequence numbers begin low again.
        if (!n.streaming) {
            n.streaming = true;
            n.t0 = Clock::now();
            n.nextFrame = 1;
        }
        changed.notify_all();
        return 0;
    }
    default:
        // The usual answer of a V4L2 driver to an ioctl it does not support.
        return -ENOTTY;
    }
}

// Makes the content of the .double files from the live state. FsGetattr() calls it for the size
// and FsOpen() for the snapshot.
std::string InfoText(Node& n, const std::string& what)
{
    std::ostringstream o;
    if (what == "info") {
        o << "sequence " << n.served.sequence << "\nformat " << FourCCName(n.served.format) << "\nwidth "
          << n.served.width << "\nheight " << n.served.height << "\nbytesperline " << n.served.bytesperline
          << "\nbytes " << n.served.bytes.size() << "\n";
    } else if (what == "stats") {
        o << "opens " << n.opens << "\nserved " << n.servedCount << "\nstreaming " << (n.streaming ? 1 : 0) << "\n";
        for (const Control& c : n.controls)
            o << "control " << c.key << " " << c.value << " " << c.presses << "\n";
    } else {
        // The description and the bytes are put together under one hold of the mutex, so they
        // belong to the same frame. Opening NODE.info and then NODE.frame can straddle two.
        if (what == "served")
            o << InfoText(n, "info") << "\n";
        o.write(reinterpret_cast<const char*>(n.served.bytes.data()), static_cast<std::streamsize>(n.served.bytes.size()));
    }
    return o.str();
}

// Leaves out untouched when the word is unknown, so a mistyped command does not change the fault
// it names.
bool OnOff(const std::string& s, bool& out)
{
    if (s == "on" || s == "1") {
        out = true;
        return true;
    }
    if (s == "off" || s == "0") {
        out = false;
        return true;
    }
    return false;
}

// A command of the control file or of the command line.
bool Apply(Node& n, const std::string& cmd, const std::string& arg)
{
    if (cmd == "unplug") {
        n.unplugged = true;
        // Makes the handles open at this moment dead for good. Freeing the buffers and signalling
        // below lets a waiting client go on to its ENODEV.
        ++n.generation;
        FreeBuffers(n);
    } else if (cmd == "plug") {
        n.unplugged = false;
    } else if (cmd == "busy") {
        return OnOff(arg.empty() ? "on" : arg, n.busy);
    } else if (cmd == "eio") {
        return OnOff(arg.empty() ? "on" : arg, n.eio);
    } else if (cmd == "frames") {
        // Unlike busy and eio this one needs its argument: an empty one is refused by OnOff().
        bool on = true;
        if (!OnOff(arg, on))
            return false;
        n.noFrames = !on;
    } else if (cmd == "noframes") {
        n.noFrames = true;
    } else if (cmd == "short") {
        if (arg == "on" || arg.empty())
            n.shortLeft = -1;
        else if (arg == "off")
            n.shortLeft = 0;
        else
            n.shortLeft = std::max(0, std::atoi(arg.c_str()));
    } else if (cmd == "freeze") {
        n.frozen = true;
        // Repeats the picture of the frame served last. The picture comes from this number, so it
        // is taken at the moment of freezing.
        n.frozenSequence = n.served.sequence;
    } else if (cmd == "thaw") {
        n.frozen = false;
    } else if (cmd == "fps") {
        n.curFps = static_cast<uint32_t>(std::max(1, std::atoi(arg.c_str())));
    } else {
        return false;
    }
    changed.notify_all();
    return true;
}

// Blank lines count as done. An unknown node or command gives false, which the writer of the
// control file sees as an error.
bool ApplyLine(const std::string& line)
{
    std::istringstream in(line);
    std::string node, cmd, arg;
    in >> node >> cmd >> arg;
    if (node.empty())
        return true;
    for (auto& n : nodes)
        if (n->name == node)
            return Apply(*n, cmd, arg);
    return false;
}

// ---- file system ----

int FsGetattr(const char* path, struct stat* st, fuse_file_info*)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_nlink = 1;
    if (!std::strcmp(path, "/") || !std::strcmp(path, "/.double")) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (!std::strcmp(path, "/.double/control")) {
        st->st_mode = S_IFREG | 0666;
        return 0;
    }
    std::string what;
    if (Node* n = FindInfo(path, what)) {
        st->st_mode = S_IFREG | 0444;
        // The size is that of the text at this moment and can differ from what a later open sees.
        // FsOpen() therefore turns on direct_io for these files, so that reading does not stop at
        // this size.
        st->st_size = static_cast<off_t>(InfoText(*n, what).size());
        return 0;
    }
    Node* n = FindNode(path);
    // An unplugged node is gone from the folder like a device file after its camera was pulled
    // out. Opens made before that stay and get ENODEV from their ioctls.
    if (!n || n->unplugged)
        return -ENOENT;
    st->st_mode = S_IFREG | 0666;
    st->st_size = FILE_BYTES;
    return 0;
}

int FsReaddir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    std::lock_guard<std::mutex> lock(mutex);
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags(0));
    if (!std::strcmp(path, "/")) {
        fill(buf, ".double", nullptr, 0, fuse_fill_dir_flags(0));
        for (auto& n : nodes)
            if (!n->unplugged)
                fill(buf, n->name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
        return 0;
    }
    if (!std::strcmp(path, "/.double")) {
        fill(buf, "control", nullptr, 0, fuse_fill_dir_flags(0));
        // Listed for unplugged nodes too, so that a test can still read what was served before the
        // unplug.
        for (auto& n : nodes)
            for (const char* w : {".frame", ".info", ".served", ".stats"})
                fill(buf, (n->name + w).c_str(), nullptr, 0, fuse_fill_dir_flags(0));
        return 0;
    }
    return -ENOTDIR;
}

int FsOpen(const char* path, fuse_file_info* fi)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Freed by itself on the early returns below. Ownership passes to fi->fh at the end, and
    // FsRelease() deletes it there.
    auto h = std::make_unique<Handle>();
    fi->direct_io = 1;
    fi->keep_cache = 0;
    std::string what;
    if (!std::strcmp(path, "/.double/control")) {
        // nothing to keep
    } else if (Node* n = FindInfo(path, what)) {
        // Fixed at open, so a reader that fetches it in several pieces gets one consistent text
        // even while frames go on.
        h->snapshot = InfoText(*n, what);
    } else if (Node* n = FindNode(path)) {
        if (n->unplugged)
            return -ENOENT;
        // Concerns new opens only; a client that already has the node open goes on.
        if (n->busy)
            return -EBUSY;
        h->node = n;
        h->generation = n->generation;
        h->nonblock = (fi->flags & O_NONBLOCK) != 0;
        ++n->opens;
        // Streaming buffers are mapped from the file's pages, which needs the
        // page cache; read() hands out frames and must not be cached.
        fi->direct_io = n->readMode ? 1 : 0;
        fi->nonseekable = n->readMode ? 1 : 0;
    } else {
        return -ENOENT;
    }
    fi->fh = reinterpret_cast<uint64_t>(h.release());
    return 0;
}

// Accepted without effect, so that opening the control file with truncation, as a shell's ">"
// does, succeeds.
int FsTruncate(const char*, off_t, fuse_file_info*) { return 0; }

int FsRelease(const char*, fuse_file_info* fi)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto* h = reinterpret_cast<Handle*>(fi->fh);
    // Runs once the last descriptor of the open is closed, also when the client died. Without it
    // the node would stay busy for later clients, and owner would point to a deleted handle.
    if (h && h->node && h->node->owner == h)
        FreeBuffers(*h->node);
    delete h;
    return 0;
}

// read() on a node in read mode: one frame a call (the kernel may ask for it
// in pieces at increasing offsets).
int ReadFrameBytes(Node& n, Handle& h, char* out, size_t size, off_t off, std::unique_lock<std::mutex>& lock)
{
    // True when the offset lies inside the current frame. With a frame of 614400 bytes at base 0,
    // a read at 131072 goes on with it, and one at 614400 begins a new frame whose base is 614400.
    // A read at the base itself also begins a new one.
    const bool continues = h.frameOpen && off > h.frameBase && off < h.frameBase + off_t(h.frameServe);
    if (!continues) {
        // There is no STREAMON in read mode, so the first read or poll starts the clock.
        if (n.t0 == Clock::time_point{}) {
            n.t0 = Clock::now();
            n.nextFrame = 1;
        }
        for (;;) {
            if (int e = Gone(n, &h))
                return e;
            if (n.eio)
                return -EIO;
            uint32_t sequence = 0;
            if (FrameDue(n, Clock::now(), sequence)) {
                // A copy of its own for this open, so the remaining pieces come from the same
                // frame whatever the format or other opens do in the meantime.
                h.frame = CycleFrame(n, sequence);
                h.frameBase = off;
                h.frameServe = TakeShort(n) ? h.frame.size() / 2 : h.frame.size();
                h.frameOpen = true;
                Record(n, h.frame.data(), h.frameServe, sequence);
                break;
            }
            if (h.nonblock)
                return -EAGAIN;
            if (fuse_interrupted())
                return -EINTR;
            changed.wait_until(lock, std::min(n.noFrames ? Clock::now() + std::chrono::milliseconds(50) : NextDue(n),
                                              Clock::now() + std::chrono::milliseconds(50)));
        }
    }
    const size_t at = static_cast<size_t>(off - h.frameBase);
    const size_t count = std::min(size, h.frameServe - at);
    std::memcpy(out, h.frame.data() + at, count);
    // The frame is used up, so the next read waits for a new one. Until then a smaller read leaves
    // the rest for the following call.
    if (at + count >= h.frameServe)
        h.frameOpen = false;
    return static_cast<int>(count);
}

int FsRead(const char*, char* out, size_t size, off_t off, fuse_file_info* fi)
{
    std::unique_lock<std::mutex> lock(mutex);
    auto* h = reinterpret_cast<Handle*>(fi->fh);
    if (!h)
        return -EBADF;
    if (!h->node) {
        // Reading at or past the end gives 0, the end of the file.
        if (off >= off_t(h->snapshot.size()))
            return 0;
        const size_t count = std::min(size, h->snapshot.size() - size_t(off));
        std::memcpy(out, h->snapshot.data() + off, count);
        return static_cast<int>(count);
    }
    Node& n = *h->node;
    if (n.readMode)
        return ReadFrameBytes(n, *h, out, size, off, lock);
    // The pages of the mapped buffers. They stay readable after an unplug,
    // as a driver keeps mapped buffers until they are unmapped.
    std::memset(out, 0, size);
    // Copies the part each buffer shares with the request; anything outside the buffers stays
    // zero. With buffers of 614400 bytes, a read of 131072 at 524288 takes 90112 bytes from buffer
    // 0 and 40960 from buffer 1.
    for (const Buffer& b : n.buffers) {
        const off_t start = std::max<off_t>(off, b.offset);
        const off_t end = std::min<off_t>(off + off_t(size), off_t(b.offset) + off_t(b.length));
        if (start < end)
            std::memcpy(out + (start - off), b.data.data() + (start - b.offset), size_t(end - start));
    }
    return static_cast<int>(size);
}

int FsWrite(const char* path, const char* in, size_t size, off_t, fuse_file_info* fi)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!std::strcmp(path, "/.double/control")) {
        // ApplyLine() stands first in the expression below, so the lines after a bad one are still
        // carried out. An error therefore does not mean that nothing was changed.
        bool ok = true;
        for (const std::string& line : Split(std::string(in, size), '\n'))
            ok = ApplyLine(line) && ok;
        return ok ? static_cast<int>(size) : -EINVAL;
    }
    auto* h = reinterpret_cast<Handle*>(fi->fh);
    if (!h || !h->node)
        return -EACCES;
    return static_cast<int>(size);  // pages of mapped buffers written back
}

int FsIoctl(const char* path, unsigned int cmd, void*, fuse_file_info* fi, unsigned int flags, void* data)
{
    // Calls from 32-bit programs lay some of these structures out differently and are not
    // translated.
    if (flags & FUSE_IOCTL_COMPAT)
        return -ENOSYS;
    std::unique_lock<std::mutex> lock(mutex);
    auto* h = reinterpret_cast<Handle*>(fi->fh);
    if (!h || !h->node)
        return -ENOTTY;
    bool invalidate = false;
    const int r = DoIoctl(*h->node, *h, cmd, data, lock, invalidate);
    // Unlocked first, because invalidating can make the kernel wait for requests to this file
    // system, and those need the mutex.
    lock.unlock();
    // The frame's pages must be read again before the caller looks at them.
    if (invalidate)
        fuse_invalidate_path(fuse_get_context()->fuse, path);
    return r;
}

int FsPoll(const char*, fuse_file_info* fi, fuse_pollhandle* ph, unsigned* revents)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto* h = reinterpret_cast<Handle*>(fi->fh);
    *revents = 0;
    if (!h || !h->node) {
        *revents = POLLIN;
        // The handle belongs to this function once it is passed in: it is either destroyed or kept
        // in polls.
        if (ph)
            fuse_pollhandle_destroy(ph);
        return 0;
    }
    Node& n = *h->node;
    bool ready = false;
    if (Gone(n, h) || n.eio) {
        *revents = POLLERR | POLLIN;
    } else if (!n.noFrames) {
        // When streaming, a frame can come only to the owner and only with a buffer queued.
        // Without that a poll would wait for something that cannot happen.
        const bool running = n.readMode || (n.streaming && n.owner == h &&
                                            std::any_of(n.buffers.begin(), n.buffers.end(), [](const Buffer& b) { return b.queued; }));
        if (n.readMode && n.t0 == Clock::time_point{}) {
            n.t0 = Clock::now();
            n.nextFrame = 1;
        }
        if (!running)
            *revents = n.readMode ? 0 : POLLERR;  // nothing queued: a driver says so at once
        else
            ready = Clock::now() >= NextDue(n);
        if (ready)
            *revents = POLLIN | POLLRDNORM;
    }
    // An answer that is ready needs no later signal. Otherwise the handle is kept, and
    // PollNotifier() signals it when the state may have changed.
    if (ph) {
        if (*revents)
            fuse_pollhandle_destroy(ph);
        else
            polls.push_back({ph, &n});
    }
    // Wakes the notifier, which may be sleeping longer than the new entry can wait.
    changed.notify_all();
    return 0;
}

// Wakes the pollers when their node's next frame is due or a fault changes.
void PollNotifier()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!quitting) {
        const auto now = Clock::now();
        // The longest sleep. The scan below shortens it to the earliest frame that a waiting poll
        // is interested in.
        auto wake = now + std::chrono::milliseconds(20);
        for (size_t i = 0; i < polls.size();) {
            Node& n = *polls[i].node;
            const bool due = n.unplugged || n.eio || (!n.noFrames && now >= NextDue(n));
            if (due) {
                fuse_pollhandle* ph = polls[i].ph;
                // Removed before signalling, so a handle is signalled once. The kernel then asks
                // FsPoll() again, which makes a new entry if there is still nothing. The index
                // stays put, as the next entry has moved into this place.
                polls.erase(polls.begin() + long(i));
                fuse_notify_poll(ph);
                fuse_pollhandle_destroy(ph);
                continue;
            }
            if (!n.noFrames)
                wake = std::min(wake, NextDue(n));
            ++i;
        }
        changed.wait_until(lock, wake);
    }
}

std::thread notifier;

void* FsInit(fuse_conn_info*, fuse_config* cfg)
{
    // With no caching of names and attributes the kernel asks each time, so an unplugged node
    // disappears at once and the sizes of the .double files are current.
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 0;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    // Started with the session and ended by FsDestroy().
    notifier = std::thread(PollNotifier);
    return nullptr;
}

void FsDestroy(void*)
{
    {
        // The flag is set under the mutex, so the notifier cannot miss the signal between testing
        // it and going to sleep. The block ends before the join because the notifier needs the
        // mutex to finish.
        std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
        changed.notify_all();
    }
    if (notifier.joinable())
        notifier.join();
}

// Builds one node from its text, starting from the defaults so that the text names just the
// differences. On an error it returns false with a message and the half-built node is dropped;
// nodes gets complete ones only.
bool ParseNode(const std::string& spec, int index, std::string& error)
{
    auto n = std::make_unique<Node>();
    n->index = index;
    n->name = "video" + std::to_string(index);
    n->card = "QLX Test Camera " + std::to_string(index);
    n->formats = {V4L2_PIX_FMT_YUYV};
    n->sizes = {{640, 480}, {320, 240}};
    n->fps = {30, 15};
    n->controls = AllControls();
    // Collected and applied at the end, so the position of a fault in the text does not matter and
    // Apply() works on a finished node.
    std::vector<std::pair<std::string, std::string>> faults;
    for (const std::string& kv : Split(spec, ';')) {
        const size_t eq = kv.find('=');
        // Without an equals sign the whole piece is the key and the value is empty, which is how a
        // bare "busy" works.
        const std::string key = kv.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : kv.substr(eq + 1);
        if (key == "name") {
            n->name = value;
        } else if (key == "card") {
            n->card = value;
        } else if (key == "kind") {
            n->meta = value == "meta";
        } else if (key == "io") {
            n->readMode = value == "read";
        } else if (key == "formats") {
            n->formats.clear();
            for (const std::string& f : Split(value, ','))
                n->formats.push_back(FourCC(f == "MJPEG" ? "MJPG" : f == "RGB24" ? "RGB3" : f));
        } else if (key == "sizes") {
            n->sizes.clear();
            for (const std::string& s : Split(value, ',')) {
                uint32_t w, h;
                if (!ParseSize(s, w, h)) {
                    error = "bad size " + s;
                    return false;
                }
                n->sizes.push_back({w, h});
            }
        } else if (key == "stepwise") {
            v4l2_frmsize_stepwise& s = n->step;
            if (std::sscanf(value.c_str(), "%ux%u-%ux%u/%ux%u", &s.min_width, &s.min_height, &s.max_width,
                            &s.max_height, &s.step_width, &s.step_height) != 6) {
                error = "bad stepwise " + value;
                return false;
            }
            n->stepwise = true;
        } else if (key == "fps") {
            n->fps.clear();
            for (const std::string& f : Split(value, ','))
                n->fps.push_back(static_cast<uint32_t>(std::max(1, std::atoi(f.c_str()))));
        } else if (key == "controls") {
            // "none" needs no case of its own: it matches no control's key, so the list stays
            // empty. The kept controls follow the order of AllControls(), not that of the text.
            if (value != "all") {
                const std::vector<std::string> keep = Split(value, ',');
                std::vector<Control> all = AllControls();
                n->controls.clear();
                for (Control& c : all)
                    if (std::find(keep.begin(), keep.end(), c.key) != keep.end())
                        n->controls.push_back(c);
            }
        } else if (key == "busy" || key == "eio" || key == "unplugged" || key == "noframes" || key == "short") {
            // The key describes a state and the command an action, so this one has to be renamed
            // for Apply().
            faults.push_back({key == "unplugged" ? "unplug" : key, value});
        } else {
            error = "unknown key " + key;
            return false;
        }
    }
    // Needed before the front() calls below and in Adjust(), which require lists that are not
    // empty.
    if (n->formats.empty() || (!n->stepwise && n->sizes.empty()) || n->fps.empty()) {
        error = "a node needs formats, sizes and rates";
        return false;
    }
    n->curFps = n->fps.front();
    // The node starts with its first format and its first or largest size; Adjust() then fills in
    // line length and image size, so a client may ask for buffers without setting a format.
    n->pix.pixelformat = n->formats.front();
    n->pix.width = n->stepwise ? n->step.max_width : n->sizes.front().first;
    n->pix.height = n->stepwise ? n->step.max_height : n->sizes.front().second;
    Adjust(*n, n->pix);
    for (const auto& f : faults)
        Apply(*n, f.first, f.second.empty() ? (f.first == "short" ? "on" : "") : f.second);
    nodes.push_back(std::move(n));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s MOUNTPOINT [--node SPEC]... [-d]\n", argv[0]);
        return 2;
    }
    // Ends with the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // "-f" keeps the process in the foreground. The death signal requested above would not carry
    // over to a forked child, so a double in the background would outlive its test.
    std::vector<std::string> fuseArgs = {argv[0], "-f", argv[1], "-o", "fsname=qlxv4l2double,subtype=v4l2double"};
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--node" && i + 1 < argc) {
            std::string error;
            if (!ParseNode(argv[++i], static_cast<int>(nodes.size()), error)) {
                std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
                return 2;
            }
        } else if (a == "-d" || a == "-s") {
            fuseArgs.push_back(a);
        } else {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], a.c_str());
            return 2;
        }
    }
    if (nodes.empty()) {
        std::string error;
        // An empty text gives one node, video0, made of the defaults alone.
        ParseNode("", 0, error);
    }
    // Zeroed first, so operations not assigned below are null, which libfuse takes as not
    // supported.
    fuse_operations ops{};
    ops.getattr = FsGetattr;
    ops.readdir = FsReaddir;
    ops.open = FsOpen;
    ops.truncate = FsTruncate;
    ops.release = FsRelease;
    ops.read = FsRead;
    ops.write = FsWrite;
    ops.ioctl = FsIoctl;
    ops.poll = FsPoll;
    ops.init = FsInit;
    ops.destroy = FsDestroy;
    // These point into the strings of fuseArgs, which must not change until fuse_main() returns.
    // By then the nodes are complete too, since requests come in from that call on.
    std::vector<char*> args;
    for (std::string& a : fuseArgs)
        args.push_back(a.data());
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
