#include "acquire/CNETCamControl.h"

#include "platform/CImageNotify.h"
#include "platform/CPrompter.h"
#include "settings/CLog.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {
CImageNotifyTarget* View(const CNETCamControl* camera)
{
    return camera->frameOwner ? camera->frameOwner->ImageNotifyTarget() : nullptr;
}
}

CNETCamControl::CNETCamControl() : CGrabControl(ACQ_NETCAM) {}

CNETCamControl::~CNETCamControl()
{
    closing = true;
    // Never leave the library streaming into a destroyed object.
    if (library.Bound()) {
        if (library.IsStarted && library.IsStarted(cameraIndex))
            library.Stop(cameraIndex);
        if (library.IsOpen(cameraIndex))
            library.Close(cameraIndex);
    }
    delete paramDialog.data();
}

void CNETCamControl::Report(const char* text) { ReportCameraMessage(QString::fromUtf8(text)); }

int CNETCamControl::Open()
{
    std::string missing;
    if (!library.Load(libraryName, &missing)) {
        Report(("Can not find " + libraryName).c_str());
        return 0;
    }
    const int32_t count = library.Init();
    if (count < 1) {
        Report("No Devices!");
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        char name[16] = {};
        const int32_t r = library.GetName(i, name);
        if (r == -11) {
            Report("Error driver version mismatch ");
            return 0;
        }
        if (r != 0) {
            Report("Error getting model name ");
            return 0;
        }
    }
    cameraIndex = 0;
    return 1;
}

int CNETCamControl::ReadModeAndSize()
{
    if (library.GetMode(cameraIndex, &currentMode) != 0) {
        Report("Error GetMode");
        return -3;
    }
    if (library.GetSize(cameraIndex, &frameWidth, &frameHeight) != 0) {
        Report("Error GetSize");
        return -4;
    }
    return 0;
}

int CNETCamControl::Connect()
{
    if (!library.Bound() || library.Open(cameraIndex) != 0)
        return -1;
    int32_t count = MODE_LIST_SIZE;
    if (library.GetModeList(cameraIndex, &count, modeList) != 0) {
        Report("Error GetModeList");
        return -2;
    }
    if (const int rc = ReadModeAndSize())
        return rc;
    frameChannels = 3;
    frameDepth = 8;
    std::lock_guard<std::mutex> lock(frameLock);
    frameBuffer.Create(frameWidth, frameHeight, IMAGE_DEPTH_8U, 3);
    return 1;
}

int CNETCamControl::Close()
{
    if (!library.Bound())
        return 0;
    if (library.IsOpen(cameraIndex)) {
        closing = true;
        // Closing stops the stream: a callback waiting for this thread goes first.
        RefuseViewSends(true);
        if (library.Close(cameraIndex) != 0) {
            closing = false;
            RefuseViewSends(false);
            Report("Error close Cam");
            return -5;
        }
    }
    return 0;
}

int CNETCamControl::Grab()
{
    if (captureState == CAPTURE_IDLE) {
        StartStreamAs(CAPTURE_STILL);
        // A still image whatever the start gave: the view's stop resets it.
        captureState = CAPTURE_STILL;
    }
    return 0;
}

int CNETCamControl::StartStream() { return StartStreamAs(CAPTURE_LIVE); }

int CNETCamControl::StartStreamAs(int32_t state)
{
    if (captureState != CAPTURE_IDLE)
        return -20;
    if (!library.Bound())
        return -15;
    frameNumber = 0;
    if (library.SetMode(cameraIndex, currentMode) != 0) {
        Report("Error SetMode");
        return -11;
    }
    if (library.SetCallback(cameraIndex, FormatFlag(), &CNETCamControl::FrameCallback, this) != 0) {
        Report("Error SetCallback");
        return -12;
    }
    closing = false;
    // Counted from the library's fresh start, so the first frame is not
    // taken for a broken one.
    brokenFrames = 0;
    captureState = state;
    stillStopPosted = false;
    countUnreadable = false;
    ++streamGeneration;
    streaming = true;
    RefuseViewSends(false);
    if (library.Start(cameraIndex, nullptr, 0, 1) != 0) {
        streaming = false;
        captureState = CAPTURE_IDLE;
        Report("Error Start");
        return -15;
    }
    return 0;
}

int CNETCamControl::StopStream()
{
    if (!library.Bound())
        return 0;
    // A library's Stop may wait for its callback thread, and that callback
    // may be waiting for this thread in its send: release it first.
    const bool wasStreaming = streaming.exchange(false);
    RefuseViewSends(true);
    const int32_t r = library.Stop(cameraIndex);
    if (r != 0) {
        // Still streaming: its frames reach the view as before.
        streaming = wasStreaming;
        RefuseViewSends(false);
        Report("Error Stop");
        return r;
    }
    captureState = CAPTURE_IDLE;
    frameNumber = 0;
    brokenFrames = 0;
    return 0;
}

int CNETCamControl::SetResolution(int mode)
{
    if (mode < 0 || mode >= MODE_COUNT || !library.Bound())
        return -1;
    if (library.SetMode(cameraIndex, mode) != 0) {
        Report("Error SetMode");
        return -2;
    }
    if (const int rc = ReadModeAndSize())
        return rc;
    std::lock_guard<std::mutex> lock(frameLock);
    frameBuffer.Create(frameWidth, frameHeight, frameDepth, frameChannels);
    return 0;
}

std::vector<CameraFrameSize> CNETCamControl::FrameSizes() const
{
    std::vector<CameraFrameSize> sizes;
    for (const auto& s : MODE_SIZE)
        sizes.push_back({s[0], s[1]});
    return sizes;
}

void CNETCamControl::SetDialogMakers(const CCameraDialogMakers& makers)
{
    createParameterDialog = makers.net;
}

int CNETCamControl::ShowParameterDialog(QObject* parent)
{
    // Without the library nothing is open either; say so rather than nothing.
    if (!library.Bound() || library.IsOpen(cameraIndex) == 0) {
        Report("Camera not open!");
        return 0;
    }
    if (!createParameterDialog)
        return 0;
    // The previous dialog goes; only the last one is kept.
    delete paramDialog.data();
    paramDialog = createParameterDialog(*this, parent);
    return 0;
}

int32_t CNETCamControl::FrameCallback(void* frame, int32_t bytes, void* context)
{
    auto* self = static_cast<CNETCamControl*>(context);
    if (!self || self->closing || !self->streaming)
        return -1;
    const uint32_t generation = self->streamGeneration;
    const int32_t number = self->frameNumber;
    int32_t broken = self->brokenFrames;
    // A count that cannot be read vouches for no frame: it is dropped as broken.
    const bool counted = self->library.GetBrokenFrames(self->cameraIndex, &broken) == 0;
    if (!counted || broken != self->brokenFrames) {
        if (!counted && !self->countUnreadable.exchange(true))
            Log(LogInstance(), LOG_WARNING, "Error GetBrokenFrames");
        self->brokenFrames = broken;
        if (CImageNotifyTarget* view = View(self))
            view->SendImageNotify(IMAGE_NOTIFY_BAD_FRAME, 0);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(self->frameLock);
        CImageMem& buffer = self->frameBuffer;
        if (frame && bytes > 0 && buffer.image) {
            const size_t room = buffer.image->step[0] * static_cast<size_t>(buffer.height);
            std::memcpy(buffer.Bits(), frame, std::min(room, static_cast<size_t>(bytes)));
        }
    }
    // Sent without frameLock: the view copies frameBuffer while this waits.
    if (CImageNotifyTarget* view = View(self))
        view->SendImageNotify(IMAGE_NOTIFY_NET_FRAME, number);
    // A stop while the view handled the frame has already reset the count.
    if (self->streaming && self->streamGeneration == generation)
        self->frameNumber = number + 1;
    // One stop request per still: a stop that fails leaves the stream running,
    // and a request per frame would report that failure again and again.
    if (self->captureState == CAPTURE_STILL && !self->stillStopPosted.exchange(true)) {
        if (CImageNotifyTarget* view = View(self))
            view->PostImageNotify(IMAGE_NOTIFY_STOP_LIVE, 0);
    }
    return 0;
}

void CNETCamControl::RefuseViewSends(bool refuse)
{
    if (CImageNotifyTarget* view = View(this))
        view->RefuseCameraSends(refuse);
}
