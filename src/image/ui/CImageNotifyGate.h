#pragma once
// Delivery of the view's private message from any thread. A send from a worker
// thread is queued to the user-interface thread and waits for its result; a
// send on that thread is a direct call. Once the view closes the gate, waiting
// senders are released with 0 and later sends return 0 at once, so a worker
// can never hang on a view that is being destroyed.
#include "platform/CImageNotify.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CImageView;

class CImageNotifyGate : public std::enable_shared_from_this<CImageNotifyGate> {
public:
    explicit CImageNotifyGate(CImageView* view) : view(view) {}
    intptr_t Send(int notifyCode, intptr_t notifyArg);
    void Post(int notifyCode, intptr_t notifyArg);
    // Called by the view before it goes; releases every waiting sender.
    void Close();
    bool IsOpen() const;
    // See CImageNotifyTarget::RefuseCameraSends.
    void RefuseCameraSends(bool refuse);

private:
    struct Call {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        intptr_t result = 0;
        int notifyCode = 0;
        void Finish(intptr_t value);
    };
    void Deliver(const std::shared_ptr<Call>& call, int notifyCode, intptr_t notifyArg);

    mutable std::mutex mutex;
    CImageView* view;
    std::vector<std::shared_ptr<Call>> pending;
    bool refusingCamera = false;
};

// The notify target a shown picture hands its senders: one object per
// picture, never destroyed, that forwards to the gate of the view attached to
// it, so a sender that read the pointer never holds a dangling one and the
// views of two pictures never receive each other's messages.
class CSharedImage;

class CImageNotifyRelay : public CImageNotifyTarget {
public:
    // The relay of image's views (of views without a picture when null).
    static CImageNotifyRelay& For(const CSharedImage* image);
    // Attaches the view's gate and makes this object the picture's notify
    // target (image may be null).
    void Attach(std::shared_ptr<CImageNotifyGate> gate, CSharedImage* image);
    // Clears the picture's notify target and forgets the gate, if it is the
    // one attached.
    void Detach(const CImageNotifyGate* gate, CSharedImage* image);
    intptr_t SendImageNotify(int notifyCode, intptr_t notifyArg) override;
    void PostImageNotify(int notifyCode, intptr_t notifyArg) override;
    void RefuseCameraSends(bool refuse) override;

private:
    std::shared_ptr<CImageNotifyGate> Current();
    std::mutex mutex;
    std::shared_ptr<CImageNotifyGate> gate;
};
