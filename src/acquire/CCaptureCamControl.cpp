#include "acquire/CCaptureCamControl.h"

#include "settings/CIniFileCtrl.h"
#include "settings/CLog.h"

#include <QObject>
#include <QUrl>
#include <opencv2/core.hpp>

#include <algorithm>

namespace {
// How long a device opened again may take for its first frame (UVC cameras
// take up to a second or so to start streaming).
constexpr int FIRST_FRAME_WAIT_MS = 3000;

QString SizeText(CaptureSize s) { return QStringLiteral("%1x%2").arg(s.width).arg(s.height); }

CaptureSize ParseSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return {};
    bool okW = false, okH = false;
    const CaptureSize s{parts[0].toInt(&okW), parts[1].toInt(&okH)};
    return okW && okH && s.width > 0 && s.height > 0 ? s : CaptureSize{};
}
}

CCaptureCamControl::CCaptureCamControl() : CGrabControl(ACQ_CAPTURE_DEVICE) {}

CCaptureCamControl::~CCaptureCamControl()
{
    acquisition.StopStreaming();
    delete paramDialog.data();
}

QString CCaptureCamControl::SizeKey() const
{
    // Device names may hold anything; keys must not hold '=', ';' or brackets.
    return QStringLiteral("CaptureSize_") + QString::fromLatin1(QUrl::toPercentEncoding(DeviceName()));
}

QString CCaptureCamControl::ControlKey(uint32_t id) const
{
    return QStringLiteral("CaptureControl_%1_%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(DeviceName())))
        .arg(id, 8, 16, QLatin1Char('0'));
}

int CCaptureCamControl::Start()
{
    acquisition.EnumerateCameras();
    for (int i = 0; i < MAX_CAMERA_NAMES && i < acquisition.cameraCount; ++i)
        cameraNames[i] = acquisition.cameraName[i];
    if (!OpenAtKeptSize()) {
        // No device at all is no camera, said by nobody; one that is there
        // and cannot be used is named.
        if (acquisition.cameraCount > 0)
            ReportOpenFailure();
        return 0;
    }
    SizeFrameBuffer();
    return 1;
}

bool CCaptureCamControl::OpenAt(CaptureSize size)
{
    acquisition.StopStreaming();
    acquisition.requestedSize = size;
    if (!acquisition.OpenDevice())
        return false;
    if (!acquisition.StartStreaming()) {
        acquisition.openResult = CAPTURE_OPEN_FAILED;
        acquisition.StopStreaming();
        return false;
    }
    sizes = acquisition.FrameSizes();
    return true;
}

bool CCaptureCamControl::OpenAtKeptSize()
{
    const CaptureSize kept = settings ? ParseSize(settings->ReadString(SizeKey(), QString())) : CaptureSize{};
    if (!OpenAt(kept))
        return false;
    // A size the device no longer offers gives way to its largest.
    if (kept.width > 0 && std::find(sizes.begin(), sizes.end(), kept) == sizes.end() && !sizes.empty() &&
        !OpenAt({}))
        return false;
    RestoreControls();
    return true;
}

void CCaptureCamControl::RestoreControls()
{
    if (!settings)
        return;
    std::vector<CaptureControl> controls = acquisition.Controls();
    // Automatic modes first: the values they rule can be set only once they are off.
    std::stable_sort(controls.begin(), controls.end(), [](const CaptureControl& a, const CaptureControl& b) {
        return (a.type != CAPTURE_CONTROL_INT) && (b.type == CAPTURE_CONTROL_INT);
    });
    for (const CaptureControl& c : controls) {
        if (c.type == CAPTURE_CONTROL_BUTTON || c.readOnly)
            continue;
        const QString text = settings->ReadString(ControlKey(c.id), QString());
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value == c.value)
            continue;
        const int r = acquisition.SetControl(c.id, value, nullptr);
        if (r != CAPTURE_CONTROL_OK)
            Log(LogInstance(), LOG_INFO, "Capture control %s: %d not set again (%d)", qUtf8Printable(c.name), value,
                r);
    }
}

void CCaptureCamControl::ReportOpenFailure() const
{
    const QString name = DeviceName().isEmpty() ? acquisition.OpenedDevice().path : DeviceName();
    QString text;
    switch (acquisition.openResult) {
    case CAPTURE_OPEN_BUSY:
        text = QString::fromUtf8("カメラ「%1」は他のプログラムが使用中です。\n"
                                 "そのプログラムを終了してから、もう一度お試し下さい。");
        break;
    case CAPTURE_OPEN_NO_FORMAT:
        text = QString::fromUtf8("カメラ「%1」は、このプログラムで表示できる形式 (libv4l2 が BGR24 に変換できる形式) "
                                 "の画像を送りません。");
        break;
    case CAPTURE_OPEN_NOT_CAPTURE:
        text = QString::fromUtf8("「%1」は映像を取り込むデバイスではありません。");
        break;
    case CAPTURE_OPEN_DENIED:
        text = QString::fromUtf8("カメラ「%1」を開く権限がありません。\n"
                                 "ユーザーが video グループに入っているか確かめて下さい。");
        break;
    case CAPTURE_OPEN_MISSING:
        text = QString::fromUtf8("カメラ「%1」が見つかりません。カメラの接続を確かめて下さい。");
        break;
    default:
        text = QString::fromUtf8("カメラ「%1」を開けませんでした。");
        break;
    }
    ReportCameraMessage(text.arg(name));
}

void CCaptureCamControl::SizeFrameBuffer()
{
    std::lock_guard<std::mutex> lock(frameLock);
    frameBuffer.Release();
    frameBuffer.width = acquisition.frameImage->cols;
    frameBuffer.height = acquisition.frameImage->rows;
    frameBuffer.depth = IMAGE_DEPTH_8U;
    frameBuffer.channels = 3;
    frameBuffer.Allocate();
}

int CCaptureCamControl::Close()
{
    acquisition.StopStreaming();
    return 1;
}

int CCaptureCamControl::StartStream()
{
    failure = CAMERA_OK;
    if (acquisition.deviceOpen && !acquisition.Lost())
        return 1;
    // A grab still finishing must not see the device's image go.
    std::lock_guard<std::mutex> grabbing(grabMutex);
    if (!OpenAtKeptSize()) {
        // Gone is said by the view; a device that is there but refuses is named here.
        const bool gone = acquisition.openResult == CAPTURE_OPEN_MISSING;
        failure = gone ? CAMERA_LOST : CAMERA_REFUSED;
        if (!gone)
            ReportOpenFailure();
        return -1;
    }
    // The last picture stays in the buffer unless the size changed.
    const cv::Mat& image = *acquisition.frameImage;
    if (frameBuffer.width != image.cols || frameBuffer.height != image.rows)
        SizeFrameBuffer();
    // A still taken now wants the device's picture, not an empty buffer.
    if (!acquisition.WaitFirstFrame(FIRST_FRAME_WAIT_MS)) {
        failure = CAMERA_LOST;
        return -1;
    }
    return 1;
}

std::vector<CameraFrameSize> CCaptureCamControl::FrameSizes() const
{
    std::vector<CameraFrameSize> list;
    for (const CaptureSize& s : sizes)
        list.push_back({s.width, s.height});
    return list;
}

int CCaptureCamControl::FrameSizeIndex() const
{
    CameraFrameSize now;
    {
        // The grab thread re-creates the buffer when a frame's size differs.
        std::lock_guard<std::mutex> lock(frameLock);
        now = {frameBuffer.width, frameBuffer.height};
    }
    const std::vector<CameraFrameSize> list = FrameSizes();
    const auto it = std::find(list.begin(), list.end(), now);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

int CCaptureCamControl::SetFrameSize(int index)
{
    if (index < 0 || index >= static_cast<int>(sizes.size()))
        return -1;
    const CaptureSize chosen = sizes[static_cast<size_t>(index)];
    std::lock_guard<std::mutex> grabbing(grabMutex);
    if (!OpenAt(chosen)) {
        ReportOpenFailure();
        // Back to what worked, if it still does.
        if (OpenAtKeptSize())
            SizeFrameBuffer();
        return -1;
    }
    if (settings)
        settings->WriteString(SizeKey(), SizeText(chosen));
    RestoreControls();
    SizeFrameBuffer();
    return 0;
}

std::vector<CaptureControl> CCaptureCamControl::Controls() { return acquisition.Controls(); }

int CCaptureCamControl::GetControl(uint32_t id, int& value) { return acquisition.GetControl(id, value); }

int CCaptureCamControl::SetControl(uint32_t id, int value, int* applied)
{
    int held = value;
    const int r = acquisition.SetControl(id, value, &held);
    if (applied)
        *applied = held;
    // What the device holds is kept, also when it rounded the value asked for.
    if (settings && (r == CAPTURE_CONTROL_OK || (r == CAPTURE_CONTROL_REFUSED && held != value)))
        settings->WriteString(ControlKey(id), QString::number(r == CAPTURE_CONTROL_OK ? value : held));
    return r;
}

int CCaptureCamControl::Grab()
{
    // The still capture and the grab thread may both grab: the device's
    // image is flipped in place.
    std::lock_guard<std::mutex> grabbing(grabMutex);
    if (!acquisition.deviceOpen || acquisition.Lost()) {
        failure = CAMERA_LOST;
        return -2;
    }
    cv::Mat* frame = acquisition.frameImage.get();
    // Without a new frame the previous picture stays: flipping the old pixels
    // again would show them upside down.
    if (!frame || !acquisition.GetCurrentBuffer(acquisition.bitmapHeader.sizeImage, frame->data))
        return 0;
    // The device hands frames out bottom row first.
    cv::flip(*frame, *frame, 0);
    std::lock_guard<std::mutex> lock(frameLock);
    if (!frameBuffer.image || frameBuffer.width != frame->cols || frameBuffer.height != frame->rows ||
        frameBuffer.channels != 3 || frameBuffer.depth != IMAGE_DEPTH_8U)
        frameBuffer.Create(frame->cols, frame->rows, IMAGE_DEPTH_8U, 3);
    if (frameBuffer.image)
        frame->copyTo(*frameBuffer.image);
    return 0;
}

int CCaptureCamControl::ShowParameterDialog(QObject* parent)
{
    if (!createParameterDialog)
        return 0;
    // The previous dialog goes; only the last one is kept.
    delete paramDialog.data();
    paramDialog = createParameterDialog(*this, parent);
    return 0;
}
