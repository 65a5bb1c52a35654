#pragma once
// The image on screen as the workers and the widget-free commands see it:
// the picture, the one lock around it and the notify target of its view. The
// image document implements it; tests can hand in their own.
#include "image/CImageMem.h"

#include <mutex>

class CImageNotifyTarget;

class CSharedImage {
public:
    virtual ~CSharedImage() = default;
    // The picture; touch it only while holding LockImage().
    virtual CImageMem& SharedImage() = 0;
    // Holds the image lock; an empty lock before the lock exists.
    virtual std::unique_lock<std::recursive_mutex> LockImage() = 0;
    // Where frame notifications go; null while no view listens.
    virtual CImageNotifyTarget* ImageNotifyTarget() = 0;
    // Set by the view that shows the picture, cleared when it goes.
    virtual void SetImageNotifyTarget(CImageNotifyTarget* target) = 0;
};
