#pragma once
// The picture on screen with everything that belongs to it: its lock, the
// view that shows it (as worker threads reach it), the measurements made on
// it and the count marks. Widget-free; the composition root owns the one the
// program shows, and tests make their own.
#include "image/CImageMem.h"
#include "measure/CCountMarks.h"
#include "measure/CImageMeasure.h"
#include "measure/CMeasuredImage.h"

#include <atomic>
#include <memory>
#include <mutex>

class CImageNotifyTarget;

class CImageDocument : public CMeasuredImage {
public:
    CImageDocument() { countMarks.Clear(); }
    CImageDocument(const CImageDocument&) = delete;
    CImageDocument& operator=(const CImageDocument&) = delete;

    CImageMem currentImage;  // 640 x 480 grey zeros until something is shown
    // Made at start-up, after the camera's first frame; code running before
    // (or without) a start sees no lock.
    std::unique_ptr<std::recursive_mutex> imageLock;
    // Set and cleared by the view that shows the picture; atomic because
    // worker threads read it while the view sets it.
    std::atomic<CImageNotifyTarget*> imageNotify{nullptr};
    CImageMeasure measure;
    CCountMarks countMarks;

    std::unique_lock<std::recursive_mutex> LockImage() override
    {
        if (!imageLock)
            return std::unique_lock<std::recursive_mutex>();
        return std::unique_lock<std::recursive_mutex>(*imageLock);
    }
    CImageMem& SharedImage() override { return currentImage; }
    CImageNotifyTarget* ImageNotifyTarget() override { return imageNotify.load(); }
    void SetImageNotifyTarget(CImageNotifyTarget* target) override { imageNotify = target; }
    CImageMeasure& Measurements() override { return measure; }
};
