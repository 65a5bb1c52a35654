/*
 * Finds V4L2 capture nodes, opens one and turns its frames into BGR24 in a buffer of the caller.
 * OpenAt settles a pair of formats, source for what the device delivers and dest for what the
 * converter writes, and the frame path relies on both until Close. ReadFrame repeats TakeFrame
 * until a deadline; TakeFrame gets raw bytes by read or from a mapped buffer and passes them
 * through Convert, which drops what WholeFrame rejects. Streaming starts with the first frame
 * asked for, not with the opening. The control methods need only the open descriptor.
 */
#include "acquire/CV4l2Device.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <libv4l2.h>
#include <libv4lconvert.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// Repeats a request that a signal interrupted. With viaLibrary the request passes through libv4l2,
// which needs a descriptor from v4l2_open; without it the driver itself answers.
int Xioctl(int fd, unsigned long request, void* arg, bool viaLibrary)
{
    int r;
    do {
        r = viaLibrary ? v4l2_ioctl(fd, request, arg) : ioctl(fd, request, arg);
    } while (r < 0 && errno == EINTR);
    return r;
}

QString SysfsName(const QString& node)
{
    QFile f(QStringLiteral("/sys/class/video4linux/%1/name").arg(node));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

// The kernel's name fields are fixed arrays; strnlen keeps the read inside the array even when no
// null ends the text.
QString Text(const uint8_t* s, size_t size)
{
    const char* c = reinterpret_cast<const char*>(s);
    return QString::fromUtf8(c, static_cast<int>(strnlen(c, size))).trimmed();
}

// The capabilities field covers the whole physical device, device_caps just the opened node.
// Without this choice a camera's metadata node would pass for a capture node.
uint32_t Caps(const v4l2_capability& cap)
{
    return (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
}

int OpenError(int e)
{
    switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CAPTURE_OPEN_MISSING;
    case EBUSY:
        return CAPTURE_OPEN_BUSY;
    case EACCES:
    case EPERM:
        return CAPTURE_OPEN_DENIED;
    default:
        return CAPTURE_OPEN_FAILED;
    }
}

// Orders by area, then by width: 640x360 and 480x480 both have 230400 pixels, so 640x360 comes
// first. The 1LL makes the product 64-bit, so large sizes do not overflow an int. Sizes that tie
// on both are equal, which SortSizes relies on.
bool Larger(const CaptureSize& a, const CaptureSize& b)
{
    const long long pa = 1LL * a.width * a.height, pb = 1LL * b.width * b.height;
    return pa != pb ? pa > pb : a.width > b.width;
}

// std::unique drops only neighbours that are equal, so the sort has to come first.
void SortSizes(std::vector<CaptureSize>& sizes)
{
    std::sort(sizes.begin(), sizes.end(), Larger);
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
}

bool IsCompressed(uint32_t pixelformat)
{
    return pixelformat == V4L2_PIX_FMT_MJPEG || pixelformat == V4L2_PIX_FMT_JPEG;
}
}

CV4l2Device::~CV4l2Device() { Close(); }

QString CV4l2Device::DeviceFolder()
{
    const QString dir = qEnvironmentVariable("QLX_V4L2_DIR");
    return dir.isEmpty() ? QStringLiteral("/dev") : dir;
}

std::vector<CaptureDeviceInfo> CV4l2Device::Enumerate()
{
    const QString folder = DeviceFolder();
    QDir dev(folder);
    // QDir::System is what lets device nodes into the list; QDir::Files adds ordinary files and
    // links to them.
    QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    static const QRegularExpression numbered(QStringLiteral("^video(\\d+)$"));
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [](const QString& n) { return !numbered.match(n).hasMatch(); }),
                nodes.end());
    // Compares the number after the five letters of "video", so video2 comes before video10, which
    // a plain text sort would reverse.
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    // The system's names belong to /dev; another folder's nodes have none.
    const bool system = QDir(folder).canonicalPath() == QStringLiteral("/dev");

    std::vector<CaptureDeviceInfo> list;
    for (const QString& node : nodes) {
        CaptureDeviceInfo info;
        info.path = dev.filePath(node);
        info.altName = system ? SysfsName(node) : QString();
        const int f = ::open(QFile::encodeName(info.path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (f < 0) {
            // A device another program holds is still offered, so that
            // opening it can say it is busy.
            info.readable = errno == EBUSY;
            // The card name cannot be asked for without a descriptor, so the node's own name
            // stands in when sysfs gave none.
            if (info.altName.isEmpty())
                info.altName = node;
            list.push_back(info);
            continue;
        }
        v4l2_capability cap{};
        if (Xioctl(f, VIDIOC_QUERYCAP, &cap, false) < 0) {
            // A node that opens but does not answer the query stays in the list, marked
            // unreadable.
            info.readable = false;
        } else if (!(Caps(cap) & V4L2_CAP_VIDEO_CAPTURE)) {
            // Metadata and output nodes of a camera are not capture devices.
            ::close(f);
            continue;
        } else {
            info.name = Text(cap.card, sizeof cap.card);
        }
        ::close(f);
        list.push_back(info);
    }
    return list;
}

// Folds the result codes of OpenAt into success or failure; the system's error, if there was one,
// is still in LastError.
bool CV4l2Device::Open(const CaptureDeviceInfo& device, CaptureFormat& format)
{
    return OpenAt(device, CaptureSize(), format) == CAPTURE_OPEN_OK;
}

// Undoes a half-finished OpenAt, leaving fd at -1 and convert null, and hands the result back so
// that callers can return it directly. Callers store errno in lastError first, because the calls
// made by Close can change errno.
int CV4l2Device::Fail(int result)
{
    const int saved = lastError;
    Close();
    lastError = saved;
    return result;
}

// Opens the device and agrees on a format close to the wanted size. A width or height of zero or
// less means the largest size listed. The caller's format is written only on success and may
// differ from the size asked for, so frame buffers must be sized from it.
int CV4l2Device::OpenAt(const CaptureDeviceInfo& device, CaptureSize size, CaptureFormat& format)
{
    // A device opened earlier is given up first, and stays closed even if this opening fails.
    Close();
    lastError = 0;
    fd = v4l2_open(QFile::encodeName(device.path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError = errno;
        return OpenError(lastError);
    }
    v4l2_capability cap{};
    if (Xioctl(fd, VIDIOC_QUERYCAP, &cap, true) < 0) {
        lastError = errno;
        // A file that is no V4L2 device at all does not know the request.
        return Fail(lastError == ENOTTY || lastError == EINVAL ? CAPTURE_OPEN_NOT_CAPTURE : OpenError(lastError));
    }
    const uint32_t caps = Caps(cap);
    // The node must capture video and also offer at least one way to fetch frames, read or
    // streaming.
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_READWRITE | V4L2_CAP_STREAMING)))
        return Fail(CAPTURE_OPEN_NOT_CAPTURE);

    // FrameSizes asks the converter, so it has to exist before the sizes are listed.
    convert = v4lconvert_create(fd);
    if (!convert) {
        lastError = errno;
        return Fail(CAPTURE_OPEN_FAILED);
    }
    const std::vector<CaptureSize> sizes = FrameSizes();
    if (size.width <= 0 || size.height <= 0) {
        // FrameSizes sorts largest first, so the front is the largest.
        if (!sizes.empty()) {
            size = sizes.front();
        } else {
            // A device that lists no sizes: keep the one it is set to.
            v4l2_format now{};
            now.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // Asked of the driver directly, to learn the device's own setting. If that fails or
            // reports a zero side, 640x480 is tried.
            if (Xioctl(fd, VIDIOC_G_FMT, &now, false) == 0 && now.fmt.pix.width && now.fmt.pix.height)
                size = {static_cast<int>(now.fmt.pix.width), static_cast<int>(now.fmt.pix.height)};
            else
                size = {640, 480};
        }
    }

    // Which of the device's formats libv4l2 would convert to BGR24 at this size.
    dest = v4l2_format{};
    dest.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dest.fmt.pix.width = static_cast<uint32_t>(size.width);
    dest.fmt.pix.height = static_cast<uint32_t>(size.height);
    dest.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    dest.fmt.pix.field = V4L2_FIELD_ANY;
    // Left empty for v4lconvert_try_format to fill with the device format it would convert from.
    // The call may also change the size in dest to one the device can deliver.
    source = v4l2_format{};
    if (v4lconvert_try_format(convert, &dest, &source) < 0 || dest.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 ||
        source.fmt.pix.pixelformat == V4L2_PIX_FMT_BGR24) {
        lastError = errno;
        return Fail(CAPTURE_OPEN_NO_FORMAT);
    }
    // The source format goes to the device as it is: libv4l2 passes frames
    // of it through unconverted, with their true length.
    v4l2_format set = source;
    if (Xioctl(fd, VIDIOC_S_FMT, &set, true) < 0) {
        lastError = errno;
        return Fail(lastError == EBUSY ? CAPTURE_OPEN_BUSY : OpenError(lastError));
    }
    // VIDIOC_S_FMT writes back what the driver really set, which need not be what was asked.
    if (set.fmt.pix.pixelformat != source.fmt.pix.pixelformat || set.fmt.pix.width != source.fmt.pix.width ||
        set.fmt.pix.height != source.fmt.pix.height) {
        // The device settled on something else: convert from what it took.
        v4l2_format again = dest;
        // If 1280x720 was asked and the device took 1280x960, the destination is worked out anew
        // for 1280x960. The converter must then name the very format and size the device is
        // already set to, or source and dest would not belong together.
        again.fmt.pix.width = set.fmt.pix.width;
        again.fmt.pix.height = set.fmt.pix.height;
        v4l2_format from{};
        if (v4lconvert_try_format(convert, &again, &from) < 0 || again.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 ||
            from.fmt.pix.pixelformat != set.fmt.pix.pixelformat || from.fmt.pix.width != set.fmt.pix.width ||
            from.fmt.pix.height != set.fmt.pix.height)
            return Fail(CAPTURE_OPEN_NO_FORMAT);
        dest = again;
    }
    // From here on source is the driver's own answer, including its line length and image size,
    // and no longer the converter's proposal.
    source = set;
    compressed = IsCompressed(source.fmt.pix.pixelformat);
    rawFrameBytes = source.fmt.pix.sizeimage;
    if (!compressed && source.fmt.pix.bytesperline > 0)
        rawFrameBytes = static_cast<size_t>(source.fmt.pix.bytesperline) * source.fmt.pix.height;
    // As libv4l2 does: a device that streams is streamed from, even if it can read.
    streams = (caps & V4L2_CAP_STREAMING) != 0;
    if (!streams) {
        // Room for one more byte than a whole frame, so that an overlong frame shows.
        raw.assign(std::max<size_t>(source.fmt.pix.sizeimage, rawFrameBytes) + 1, 0);
    }

    current.width = static_cast<int>(dest.fmt.pix.width);
    current.height = static_cast<int>(dest.fmt.pix.height);
    current.stride = std::max(static_cast<int>(dest.fmt.pix.bytesperline), current.width * 3);
    dest.fmt.pix.bytesperline = static_cast<uint32_t>(current.stride);
    current.frameBytes = static_cast<size_t>(current.stride) * static_cast<size_t>(current.height);
    dest.fmt.pix.sizeimage = static_cast<uint32_t>(current.frameBytes);
    if (current.width <= 0 || current.height <= 0)
        return Fail(CAPTURE_OPEN_NO_FORMAT);
    format = current;
    return CAPTURE_OPEN_OK;
}

// Judges a raw frame before conversion: uncompressed data by its length alone, JPEG data by its
// markers. Here room is the size of the space the frame came in, and a JPEG frame that fills it
// completely is refused, since it may have been cut off there.
bool CV4l2Device::WholeFrame(const uint8_t* data, size_t bytes, size_t room) const
{
    if (!compressed)
        return bytes == rawFrameBytes;
    // A JPEG frame runs from its start marker to its end marker; a frame cut
    // short has no end marker (the entropy-coded data cannot hold one).
    size_t end = bytes;
    // Zero padding after the image is skipped. For data ending in FF D9 00 00, end drops by two
    // and the check below finds FF D9. Requiring at least 4 bytes keeps the start and end markers
    // from overlapping and the indexes in range.
    while (end > 0 && data[end - 1] == 0)
        --end;
    return bytes < room && end >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[end - 2] == 0xFF &&
           data[end - 1] == 0xD9;
}

// The caller's frame must have space for current.frameBytes bytes. It may have been partly written
// even when this returns false, so its content counts only on true.
bool CV4l2Device::Convert(const uint8_t* data, size_t bytes, size_t room, uint8_t* frame)
{
    if (!WholeFrame(data, bytes, room))
        return false;
    const int r = v4lconvert_convert(convert, &source, &dest, const_cast<uint8_t*>(data), static_cast<int>(bytes),
                                     frame, static_cast<unsigned int>(current.frameBytes));
    // The converter returns the number of bytes it wrote, or a negative value on failure; only a
    // full picture is accepted.
    return r == static_cast<int>(current.frameBytes);
}

// Requests buffers, maps and queues each of them, then switches the stream on. The buffers are
// queued beforehand so that the driver has somewhere to put the first frames.
bool CV4l2Device::StartStreaming()
{
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number than the 4 asked for and writes it into req.count, which
    // the loop below uses. A grant of zero without an error sets no errno, hence ENOMEM.
    if (Xioctl(fd, VIDIOC_REQBUFS, &req, true) < 0 || req.count == 0) {
        lastError = req.count == 0 ? ENOMEM : errno;
        return false;
    }
    // Entries start with a null pointer, by which StopStreaming knows the ones that were never
    // mapped.
    buffers.assign(req.count, Mapped());
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (Xioctl(fd, VIDIOC_QUERYBUF, &b, true) < 0) {
            lastError = errno;
            return false;
        }
        // Writable as libv4l2 maps them: the converter takes a plain pointer.
        void* p = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
        if (p == MAP_FAILED) {
            lastError = errno;
            return false;
        }
        buffers[i].start = p;
        buffers[i].length = b.length;
        if (Xioctl(fd, VIDIOC_QBUF, &b, true) < 0) {
            lastError = errno;
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(fd, VIDIOC_STREAMON, &type, true) < 0) {
        lastError = errno;
        return false;
    }
    streaming = true;
    return true;
}

// Works in the reverse order of StartStreaming: stream off, unmap, then free the driver's buffers.
// It needs the descriptor, so Close calls it before closing that.
void CV4l2Device::StopStreaming()
{
    if (fd < 0)
        return;
    if (streaming) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(fd, VIDIOC_STREAMOFF, &type, true);
    }
    streaming = false;
    // Remembered here because the list is cleared before the driver is told.
    const bool hadBuffers = !buffers.empty();
    for (const Mapped& m : buffers)
        if (m.start)
            v4l2_munmap(m.start, m.length);
    buffers.clear();
    if (hadBuffers) {
        // A request with count 0 frees the driver's buffers. It follows the unmapping because a
        // driver may refuse to free buffers that are still mapped.
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Xioctl(fd, VIDIOC_REQBUFS, &req, true);
    }
}

int CV4l2Device::TakeFrame(uint8_t* frame)
{
    if (!streams) {
        // The descriptor is non-blocking, so a device with no frame ready fails with EAGAIN, which
        // counts as no frame and not as an error.
        const ssize_t n = v4l2_read(fd, raw.data(), raw.size());
        if (n > 0)
            return Convert(raw.data(), static_cast<size_t>(n), raw.size(), frame) ? 1 : 0;
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            lastError = errno;
            return -1;
        }
        return 0;
    }
    if (!streaming && !StartStreaming())
        return -1;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    // Takes a filled buffer out of the driver's queue; EAGAIN means that none is filled yet.
    if (Xioctl(fd, VIDIOC_DQBUF, &b, true) < 0) {
        if (errno == EAGAIN)
            return 0;
        lastError = errno;
        return -1;
    }
    int r = 0;
    if (b.index < buffers.size()) {
        // WholeFrame wants bytes below room, so one is added to the length: a JPEG frame that
        // exactly fills a buffer of 614400 bytes passes as 614400 < 614401. The size was already
        // checked against the true length.
        const Mapped& m = buffers[b.index];
        // A buffer the driver marks as damaged, or one cut short, is dropped.
        r = !(b.flags & V4L2_BUF_FLAG_ERROR) && b.bytesused <= m.length &&
                    Convert(static_cast<const uint8_t*>(m.start), b.bytesused, m.length + 1, frame)
                ? 1
                : 0;
    }
    // The buffer goes back even when its frame was dropped, or the driver would run out of buffers
    // to fill. This comes after the conversion, because the driver may overwrite a buffer once it
    // is queued.
    if (Xioctl(fd, VIDIOC_QBUF, &b, true) < 0) {
        lastError = errno;
        return -1;
    }
    return r;
}

// Waits up to timeoutMs for one good frame. Zero or a negative timeout makes a single attempt
// without waiting. An opened device is required, and frame must hold the frameBytes reported by
// OpenAt.
int CV4l2Device::ReadFrame(uint8_t* frame, int timeoutMs)
{
    if (fd < 0 || !convert)
        return CAPTURE_READ_FAILED;
    // One deadline covers all rounds, so dropped frames do not lengthen the wait: with 100 ms
    // allowed and a torn frame after 60, poll gets at most the remaining 40. The steady clock is
    // not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // The first call starts the stream; after that poll waits for a frame.
        const int r = TakeFrame(frame);
        if (r > 0)
            return CAPTURE_READ_FRAME;
        if (r < 0)
            return CAPTURE_READ_FAILED;
        // The cast cuts off fractions, so less than one millisecond left counts as time up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return CAPTURE_READ_NONE;
        pollfd p{fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, static_cast<int>(left));
        if (pr == 0)
            return CAPTURE_READ_NONE;
        // A signal is no failure; the loop goes round and works out the remaining time again.
        if (pr < 0 && errno != EINTR) {
            lastError = errno;
            return CAPTURE_READ_FAILED;
        }
        if (pr > 0 && (p.revents & POLLNVAL)) {
            lastError = EBADF;
            return CAPTURE_READ_FAILED;
        }
    }
}

// The stream is stopped while the descriptor is still open, and the converter, made from that
// descriptor, goes before it is closed. A second call finds fd at -1 and convert null and has
// nothing left to release. lastError is kept, so the reason can still be asked for afterwards.
void CV4l2Device::Close()
{
    StopStreaming();
    if (convert)
        v4lconvert_destroy(convert);
    convert = nullptr;
    if (fd >= 0)
        v4l2_close(fd);
    fd = -1;
    streams = false;
    current = CaptureFormat();
    raw.clear();
    // clear alone would keep the memory reserved.
    raw.shrink_to_fit();
}

std::vector<CaptureSize> CV4l2Device::FlattenStepwise(int minW, int maxW, int stepW, int minH, int maxH, int stepH)
{
    static const CaptureSize usual[] = {{160, 120},   {176, 144},   {320, 180},   {320, 240},   {352, 288},
                                        {424, 240},   {640, 360},   {640, 480},   {800, 448},   {800, 600},
                                        {960, 540},   {1024, 576},  {1024, 768},  {1280, 720},  {1280, 960},
                                        {1280, 1024}, {1600, 1200}, {1920, 1080}, {2048, 1536}, {2560, 1440},
                                        {2592, 1944}, {3264, 2448}, {3840, 2160}, {4096, 2160}};
    std::vector<CaptureSize> sizes;
    // An empty or reversed range offers no sizes at all.
    if (minW <= 0 || minH <= 0 || maxW < minW || maxH < minH)
        return sizes;
    // A step of zero would divide by zero below.
    stepW = std::max(stepW, 1);
    stepH = std::max(stepH, 1);
    sizes.push_back({minW, minH});
    // The largest size is rounded down to a whole step: from 160 to 1000 in steps of 16 gives 160
    // + 52 * 16 = 992. By the same rule 424 is left out below, as 424 - 160 = 264 leaves a
    // remainder of 8.
    sizes.push_back({minW + (maxW - minW) / stepW * stepW, minH + (maxH - minH) / stepH * stepH});
    for (const CaptureSize& s : usual)
        if (s.width >= minW && s.width <= maxW && s.height >= minH && s.height <= maxH &&
            (s.width - minW) % stepW == 0 && (s.height - minH) % stepH == 0)
            sizes.push_back(s);
    SortSizes(sizes);
    return sizes;
}

std::vector<CaptureSize> CV4l2Device::FrameSizes()
{
    std::vector<CaptureSize> sizes;
    if (!convert)
        return sizes;
    // libv4lconvert answers for BGR24 with the sizes of every device format
    // it converts from.
    for (uint32_t i = 0; i < 256; ++i) {
        // The index counts up until the converter reports no more entries; the limit of the loop
        // ends the listing even if that never happens.
        v4l2_frmsizeenum e{};
        e.index = i;
        e.pixel_format = V4L2_PIX_FMT_BGR24;
        if (v4lconvert_enum_framesizes(convert, &e) < 0)
            break;
        if (e.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.push_back({static_cast<int>(e.discrete.width), static_cast<int>(e.discrete.height)});
        } else {
            const v4l2_frmsize_stepwise& s = e.stepwise;
            // A continuous range allows every size between its limits, so it is treated as
            // stepwise with steps of 1.
            const bool continuous = e.type == V4L2_FRMSIZE_TYPE_CONTINUOUS;
            for (const CaptureSize& f : FlattenStepwise(
                     static_cast<int>(s.min_width), static_cast<int>(s.max_width),
                     continuous ? 1 : static_cast<int>(s.step_width), static_cast<int>(s.min_height),
                     static_cast<int>(s.max_height), continuous ? 1 : static_cast<int>(s.step_height)))
                sizes.push_back(f);
        }
    }
    // Several device formats often offer the same size; this leaves each one once, largest first,
    // as OpenAt expects.
    SortSizes(sizes);
    return sizes;
}

// Collects descriptions first and then turns them into controls with their menus and present
// values. A control that fails a query is skipped or given a fallback, and lastError is not
// touched.
std::vector<CaptureControl> CV4l2Device::Controls()
{
    std::vector<CaptureControl> list;
    if (fd < 0)
        return list;
    std::vector<v4l2_queryctrl> found;
    v4l2_queryctrl q{};
    // With this flag the driver returns the control with the next higher id and writes that id
    // into q. Setting the flag again on the returned id moves on to the following one, until the
    // query fails.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Xioctl(fd, VIDIOC_QUERYCTRL, &q, true) == 0) {
        found.push_back(q);
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    if (found.empty()) {
        // Drivers that cannot walk their controls are asked one id at a time.
        auto probe = [&](uint32_t from, uint32_t to) {
            for (uint32_t id = from; id < to; ++id) {
                v4l2_queryctrl one{};
                one.id = id;
                if (Xioctl(fd, VIDIOC_QUERYCTRL, &one, true) == 0)
                    found.push_back(one);
            }
        };
        probe(V4L2_CID_BASE, V4L2_CID_LASTP1);
        probe(V4L2_CID_CAMERA_CLASS_BASE, V4L2_CID_CAMERA_CLASS_BASE + 64);
    }
    for (const v4l2_queryctrl& c : found) {
        if (c.flags & V4L2_CTRL_FLAG_DISABLED)
            continue;
        CaptureControl control;
        switch (c.type) {
        case V4L2_CTRL_TYPE_INTEGER: control.type = CAPTURE_CONTROL_INT; break;
        case V4L2_CTRL_TYPE_BOOLEAN: control.type = CAPTURE_CONTROL_BOOL; break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU: control.type = CAPTURE_CONTROL_MENU; break;
        case V4L2_CTRL_TYPE_BUTTON: control.type = CAPTURE_CONTROL_BUTTON; break;
        default: continue;  // classes, strings, 64-bit and compound values are not offered
        }
        control.id = c.id;
        control.name = Text(c.name, sizeof c.name);
        control.minimum = c.minimum;
        control.maximum = c.maximum;
        // Some controls report a step of 0; callers get at least 1.
        control.step = std::max(1, static_cast<int>(c.step));
        control.defaultValue = c.default_value;
        control.readOnly = (c.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
        control.inactive = (c.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
        if (control.type == CAPTURE_CONTROL_MENU) {
            for (int i = c.minimum; i <= c.maximum; ++i) {
                v4l2_querymenu m{};
                m.id = c.id;
                m.index = static_cast<uint32_t>(i);
                if (Xioctl(fd, VIDIOC_QUERYMENU, &m, true) < 0)
                    continue;  // menus may have gaps
                CaptureMenuEntry e;
                e.value = i;
                // Integer menus carry a number in place of a name, so the number becomes the text.
                e.name = c.type == V4L2_CTRL_TYPE_INTEGER_MENU ? QString::number(m.value)
                                                                : Text(m.name, sizeof m.name);
                control.menu.push_back(e);
            }
            // A menu without a single readable entry leaves nothing to choose, so the control is
            // left out.
            if (control.menu.empty())
                continue;
        }
        // A button only triggers an action and has no value to read. For the others the default
        // stands in when the present value cannot be read.
        if (control.type != CAPTURE_CONTROL_BUTTON) {
            v4l2_control v{};
            v.id = c.id;
            control.value = Xioctl(fd, VIDIOC_G_CTRL, &v, true) == 0 ? v.value : c.default_value;
        }
        list.push_back(control);
    }
    return list;
}

// On failure value is left as it was, and lastError holds the system's error.
int CV4l2Device::GetControl(uint32_t id, int& value)
{
    if (fd < 0)
        return CAPTURE_CONTROL_FAILED;
    v4l2_control v{};
    v.id = id;
    if (Xioctl(fd, VIDIOC_G_CTRL, &v, true) < 0) {
        lastError = errno;
        switch (lastError) {
        case EINVAL: return CAPTURE_CONTROL_UNKNOWN;
        case EACCES:
        case EPERM: return CAPTURE_CONTROL_BLOCKED;
        default: return CAPTURE_CONTROL_FAILED;
        }
    }
    value = v.value;
    return CAPTURE_CONTROL_OK;
}

// Sets a control and reads it back to learn what the device really holds. The value goes to
// applied whenever it can be read, even if the setting failed, so a caller can show the true
// state; otherwise applied is untouched.
int CV4l2Device::SetControl(uint32_t id, int value, int* applied)
{
    if (fd < 0)
        return CAPTURE_CONTROL_FAILED;
    v4l2_queryctrl q{};
    q.id = id;
    if (Xioctl(fd, VIDIOC_QUERYCTRL, &q, true) < 0) {
        lastError = errno;
        return errno == EINVAL ? CAPTURE_CONTROL_UNKNOWN : CAPTURE_CONTROL_FAILED;
    }
    if (q.flags & V4L2_CTRL_FLAG_DISABLED)
        return CAPTURE_CONTROL_UNKNOWN;
    if (q.flags & V4L2_CTRL_FLAG_READ_ONLY)
        return CAPTURE_CONTROL_BLOCKED;
    v4l2_control v{};
    v.id = id;
    v.value = value;
    const int r = Xioctl(fd, VIDIOC_S_CTRL, &v, true);
    // Kept at once, because the GetControl call below makes a request of its own that can change
    // errno and lastError.
    const int e = errno;
    int held = value;
    // If 300 is sent to a control that stops at 255, the device may accept the call and hold 255;
    // then applied becomes 255 and the result is CAPTURE_CONTROL_REFUSED. Buttons, and controls
    // that cannot be read back, are judged by the set call alone.
    const bool readable = q.type != V4L2_CTRL_TYPE_BUTTON && GetControl(id, held) == CAPTURE_CONTROL_OK;
    if (applied && readable)
        *applied = held;
    if (r < 0) {
        lastError = e;
        switch (e) {
        case EINVAL:
        case ERANGE: return CAPTURE_CONTROL_REFUSED;
        case EACCES:
        case EPERM:
        case EBUSY: return CAPTURE_CONTROL_BLOCKED;
        default: return CAPTURE_CONTROL_FAILED;
        }
    }
    // Devices clamp and round a value they cannot take instead of refusing it.
    if (readable && held != value)
        return CAPTURE_CONTROL_REFUSED;
    return CAPTURE_CONTROL_OK;
}
