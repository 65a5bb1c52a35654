#include "acquire/CCaptureCamControl.h"

#include <opencv2/core.hpp>

namespace {
// How long a device opened again may take for its first frame (UVC cameras
// take up to a second or so to start streaming).
constexpr int FIRST_FRAME_WAIT_MS = 3000;
}

CCaptureCamControl::CCaptureCamControl() : CGrabControl(ACQ_DIRECTSHOW) {}

CCaptureCamControl::~CCaptureCamControl()
{
    acquisition.StopDirectShow();
    delete paramDialog.data();
}

int CCaptureCamControl::Start()
{
    acquisition.EnumerateCameras();
    for (int i = 0; i < MAX_CAMERA_NAMES && i < acquisition.cameraCount; ++i)
        cameraNames[i] = acquisition.cameraName[i];
    if (!acquisition.BuildGraph() || !acquisition.StartDirectShow())
        return 0;
    SizeFrameBuffer();
    return 1;
}

void CCaptureCamControl::SizeFrameBuffer()
{
    std::lock_guard<std::mutex> lock(frameLock);
    frameBuffer.Release();
    frameBuffer.width = acquisition.m_pIplImage->cols;
    frameBuffer.height = acquisition.m_pIplImage->rows;
    frameBuffer.depth = IMAGE_DEPTH_8U;
    frameBuffer.channels = 3;
    frameBuffer.Allocate();
}

int CCaptureCamControl::Close()
{
    acquisition.StopDirectShow();
    return 1;
}

int CCaptureCamControl::StartStream()
{
    failure = CAMERA_OK;
    if (!acquisition.Lost())
        return 1;
    acquisition.StopDirectShow();
    if (!acquisition.BuildGraph() || !acquisition.StartDirectShow()) {
        failure = CAMERA_LOST;
        return -1;
    }
    // The last picture stays in the buffer unless the size changed.
    const cv::Mat& image = *acquisition.m_pIplImage;
    if (frameBuffer.width != image.cols || frameBuffer.height != image.rows)
        SizeFrameBuffer();
    // A still taken now wants the device's picture, not an empty buffer.
    if (!acquisition.WaitFirstFrame(FIRST_FRAME_WAIT_MS)) {
        failure = CAMERA_LOST;
        return -1;
    }
    return 1;
}

int CCaptureCamControl::Grab()
{
    // The still capture and the grab thread may both grab: the device's
    // image is flipped in place.
    std::lock_guard<std::mutex> grabbing(grabMutex);
    if (acquisition.Lost()) {
        failure = CAMERA_LOST;
        return -2;
    }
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

int CCaptureCamControl::ShowParameterDialog(QObject* parent)
{
    if (!createParameterDialog)
        return 0;
    // The previous dialog goes; only the last one is kept.
    delete paramDialog.data();
    paramDialog = createParameterDialog(*this, parent);
    return 0;
}
