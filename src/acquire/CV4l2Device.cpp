#include "acquire/CV4l2Device.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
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
}

CV4l2Device::~CV4l2Device() { Close(); }

std::vector<CaptureDeviceInfo> CV4l2Device::Enumerate()
{
    QDir dev(QStringLiteral("/dev"));
    QStringList nodes = dev.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    static const QRegularExpression numbered(QStringLiteral("^video(\\d+)$"));
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [](const QString& n) { return !numbered.match(n).hasMatch(); }),
                nodes.end());
    std::sort(nodes.begin(), nodes.end(), [](const QString& a, const QString& b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });

    std::vector<CaptureDeviceInfo> list;
    for (const QString& node : nodes) {
        CaptureDeviceInfo info;
        info.path = dev.filePath(node);
        info.altName = SysfsName(node);
        const int f = ::open(QFile::encodeName(info.path).constData(), O_RDWR | O_NONBLOCK);
        v4l2_capability cap{};
        if (f < 0 || Xioctl(f, VIDIOC_QUERYCAP, &cap, false) < 0) {
            info.readable = false;
        } else {
            const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            // Metadata and output nodes of a camera are not capture devices.
            if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
                ::close(f);
                continue;
            }
            info.name = QString::fromUtf8(reinterpret_cast<const char*>(cap.card),
                                          static_cast<int>(strnlen(reinterpret_cast<const char*>(cap.card),
                                                                   sizeof cap.card)))
                            .trimmed();
        }
        if (f >= 0)
            ::close(f);
        list.push_back(info);
    }
    return list;
}

bool CV4l2Device::Open(const CaptureDeviceInfo& device, CaptureFormat& format)
{
    Close();
    fd = v4l2_open(QFile::encodeName(device.path).constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(fd, VIDIOC_G_FMT, &fmt, true) < 0) {
        Close();
        return false;
    }
    // Keep the device's own frame size; ask for BGR, which libv4l2 converts to.
    if (fmt.fmt.pix.width == 0 || fmt.fmt.pix.height == 0) {
        fmt.fmt.pix.width = 640;
        fmt.fmt.pix.height = 480;
    }
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (Xioctl(fd, VIDIOC_S_FMT, &fmt, true) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) {
        Close();
        return false;
    }
    current.width = static_cast<int>(fmt.fmt.pix.width);
    current.height = static_cast<int>(fmt.fmt.pix.height);
    current.stride = std::max(static_cast<int>(fmt.fmt.pix.bytesperline), current.width * 3);
    current.frameBytes = static_cast<size_t>(current.stride) * static_cast<size_t>(current.height);
    format = current;
    return current.width > 0 && current.height > 0;
}

int CV4l2Device::ReadFrame(uint8_t* frame, int timeoutMs)
{
    if (fd < 0)
        return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = v4l2_read(fd, frame, current.frameBytes);
        if (n > 0) {
            // A short frame keeps the rest of the previous one.
            return 1;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        if (attempt == 0) {
            // The first read starts the stream; after that poll waits for a frame.
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, timeoutMs);
            if (r == 0)
                return 0;
            if (r < 0 && errno != EINTR)
                return -1;
        }
    }
    return 0;
}

void CV4l2Device::Close()
{
    if (fd >= 0)
        v4l2_close(fd);
    fd = -1;
    current = CaptureFormat();
}
