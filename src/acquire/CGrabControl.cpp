#include "acquire/CGrabControl.h"

#include "platform/CImageNotify.h"
#include "image/CSharedImage.h"
#include "settings/CLog.h"

#include <opencv2/core.hpp>

CGrabControl::CGrabControl() = default;

CGrabControl::~CGrabControl() = default;

int CGrabControl::Open() { return 1; }

int CGrabControl::Start()
{
    if (acquisitionKind != ACQ_DIRECTSHOW)
        return -1;
    acquisition.EnumerateCameras();
    for (int i = 0; i < MAX_CAMERA_NAMES && i < acquisition.cameraCount; ++i)
        cameraNames[i] = acquisition.cameraName[i];
    if (!acquisition.BuildGraph() || !acquisition.StartDirectShow())
        return 0;
    std::lock_guard<std::mutex> lock(frameLock);
    frameBuffer.Release();
    frameBuffer.width = acquisition.m_pIplImage->cols;
    frameBuffer.height = acquisition.m_pIplImage->rows;
    frameBuffer.depth = IMAGE_DEPTH_8U;
    frameBuffer.channels = 3;
    frameBuffer.Allocate();
    return 1;
}

int CGrabControl::Close()
{
    if (acquisitionKind != ACQ_DIRECTSHOW)
        return -1;
    acquisition.StopDirectShow();
    return 1;
}

int CGrabControl::Grab()
{
    if (acquisitionKind != ACQ_DIRECTSHOW)
        return -1;
    // The still capture and the grab thread may both grab: the device's
    // image is flipped in place.
    std::lock_guard<std::mutex> grabbing(grabMutex);
    cv::Mat* frame = acquisition.m_pIplImage.get();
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

void CGrabControl::CopyFrameTo(CImageMem& target)
{
    std::lock_guard<std::mutex> lock(frameLock);
    // Live frames keep their size: Copy puts them into the buffer already there.
    target.Copy(frameBuffer);
}

void CGrabControl::RequestFrame()
{
    uint64_t none = 0;
    pendingRequest.compare_exchange_strong(none, ++lastRequest);
    frameEvent.Set();
}

void CGrabControl::WithdrawFrameRequest()
{
    pendingRequest = 0;
    frameEvent.Reset();
}

int GrabLoop(CGrabControl* camera, CSharedImage* app)
{
    if (!app || !camera)
        return 0;
    camera->grabRunning = 1;
    Log(LogInstance(), LOG_INFO, "Grab Thread Run ");
    for (;;) {
        // The stop event first: it wins when both are signalled.
        const int which = CAutoEvent::WaitAny({&camera->stopEvent, &camera->frameEvent});
        if (which == 0)
            break;
        if (which != 1)
            continue;
        uint64_t request = camera->pendingRequest;
        if (request == 0)
            continue;  // withdrawn before it was served
        camera->Grab();
        {
            auto lock = app->LockImage();
            // A stop since the request withdrew it: the picture on screen now
            // is another one. A request made after that keeps its event.
            if (!camera->pendingRequest.compare_exchange_strong(request, 0))
                continue;
            camera->CopyFrameTo(app->SharedImage());
            // Under the lock: no stop and new request can come in between.
            camera->frameEvent.Reset();
        }
        // No lock is held here: the view takes imageLock while it handles this.
        if (CImageNotifyTarget* view = app->ImageNotifyTarget())
            view->SendImageNotify(IMAGE_NOTIFY_DS_FRAME, 0);
    }
    camera->stopEvent.Reset();
    Log(LogInstance(), LOG_INFO, "Grab Thread Stop ( %d ) ", 0);
    camera->grabRunning = 0;
    return 1;
}
