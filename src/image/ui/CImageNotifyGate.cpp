/*
 * Routes a notify code from any thread to a view's OnImageNotify. The relay registered for a
 * picture's address looks up its current gate and passes the message on. A send from another
 * thread puts a Call in the gate's pending list, queues Deliver on the view's thread and sleeps
 * until the call is finished. Whoever takes a call out of pending under the gate's mutex (Deliver,
 * Close or RefuseCameraSends) is the one that finishes it, so it is finished once. Handlers and
 * Finish run with the gate's mutex released.
 */
#include "image/ui/CImageNotifyGate.h"

#include "image/CSharedImage.h"
#include "image/ui/CImageView.h"

#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <iterator>
#include <map>

void CImageNotifyGate::Call::Finish(intptr_t value)
{
    {
        std::lock_guard<std::mutex> lk(mutex);
        finished = true;
        result = value;
    }
    done.notify_all();
}

intptr_t CImageNotifyGate::Send(int notifyCode, intptr_t notifyArg)
{
    // Shared because the sender, the pending list and the queued lambda each hold it, and any of
    // them may let go first.
    auto call = std::make_shared<Call>();
    call->notifyCode = notifyCode;
    {
        std::unique_lock<std::mutex> lk(mutex);
        // Tested before the thread check, so a refused camera code returns 0 on the view's own
        // thread too.
        if (!view || (refusingCamera && IsCameraNotify(notifyCode)))
            return 0;
        if (QThread::currentThread() == view->thread()) {
            CImageView* v = view;
            // The mutex is not recursive: a handler that sends again or closes the gate would
            // deadlock if it were still held.
            lk.unlock();
            return v->OnImageNotify(notifyCode, notifyArg);
        }
        pending.push_back(call);
        // Posted while the gate is held, so the view cannot go in between;
        // Qt drops the event if the view is deleted before it runs.
        auto self = shared_from_this();
        QMetaObject::invokeMethod(
            view, [self, call, notifyCode, notifyArg] { self->Deliver(call, notifyCode, notifyArg); }, Qt::QueuedConnection);
    }
    std::unique_lock<std::mutex> wait(call->mutex);
    // The predicate covers a Finish that came before this wait began, as well as spurious
    // wake-ups.
    call->done.wait(wait, [&] { return call->finished; });
    return call->result;
}

void CImageNotifyGate::Deliver(const std::shared_ptr<Call>& call, int notifyCode, intptr_t notifyArg)
{
    CImageView* v = nullptr;
    {
        std::lock_guard<std::mutex> lk(mutex);
        auto it = std::find(pending.begin(), pending.end(), call);
        if (it == pending.end() || !view)
            return;  // already released by Close
        pending.erase(it);
        v = view;
    }
    call->Finish(v->OnImageNotify(notifyCode, notifyArg));
}

void CImageNotifyGate::Post(int notifyCode, intptr_t notifyArg)
{
    std::lock_guard<std::mutex> lk(mutex);
    if (!view)
        return;
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        view,
        [self, notifyCode, notifyArg] {
            // Close may have run since the post was queued, so the view is read again here; a post
            // has no Call to look up.
            CImageView* v = nullptr;
            {
                std::lock_guard<std::mutex> inner(self->mutex);
                v = self->view;
            }
            if (v)
                v->OnImageNotify(notifyCode, notifyArg);
        },
        Qt::QueuedConnection);
}

void CImageNotifyGate::Close()
{
    // Swapped out under the lock, so a Deliver that runs later finds its call gone.
    std::vector<std::shared_ptr<Call>> waiting;
    {
        std::lock_guard<std::mutex> lk(mutex);
        view = nullptr;
        waiting.swap(pending);
    }
    for (auto& call : waiting)
        call->Finish(0);
}

void CImageNotifyGate::RefuseCameraSends(bool refuse)
{
    std::vector<std::shared_ptr<Call>> released;
    {
        std::lock_guard<std::mutex> lk(mutex);
        // Set under the same lock as the sweep below, so no camera send can join pending between
        // the two.
        refusingCamera = refuse;
        if (refuse) {
            // The queued delivery finds its call gone and does nothing.
            auto camera = [](const std::shared_ptr<Call>& c) { return IsCameraNotify(c->notifyCode); };
            // Copied before remove_if, which leaves the tail unspecified. With camera A, other B,
            // camera C pending, A and C are released and B stays.
            std::copy_if(pending.begin(), pending.end(), std::back_inserter(released), camera);
            pending.erase(std::remove_if(pending.begin(), pending.end(), camera), pending.end());
        }
    }
    for (auto& call : released)
        call->Finish(0);
}

bool CImageNotifyGate::IsOpen() const
{
    std::lock_guard<std::mutex> lk(mutex);
    return view != nullptr;
}

CImageNotifyRelay& CImageNotifyRelay::For(const CSharedImage* image)
{
    // Never destroyed: worker threads may still hold the pointer at exit. A
    // picture made where another was gets that one's relay, unattached by then.
    static std::mutex mapMutex;
    static auto* relays = new std::map<const CSharedImage*, CImageNotifyRelay*>;
    std::lock_guard<std::mutex> lk(mapMutex);
    CImageNotifyRelay*& relay = (*relays)[image];
    if (!relay)
        relay = new CImageNotifyRelay;
    return *relay;
}

void CImageNotifyRelay::Attach(std::shared_ptr<CImageNotifyGate> newGate, CSharedImage* image)
{
    std::lock_guard<std::mutex> lk(mutex);
    gate = std::move(newGate);
    if (image)
        image->SetImageNotifyTarget(this);
}

void CImageNotifyRelay::Detach(const CImageNotifyGate* old, CSharedImage* image)
{
    std::lock_guard<std::mutex> lk(mutex);
    // If another view has attached its gate meanwhile, the old view's detach must leave that one
    // in place.
    if (gate.get() != old)
        return;
    if (image && image->ImageNotifyTarget() == this)
        image->SetImageNotifyTarget(nullptr);
    gate.reset();
}

std::shared_ptr<CImageNotifyGate> CImageNotifyRelay::Current()
{
    std::lock_guard<std::mutex> lk(mutex);
    // Returns a copy, so a long Send keeps the gate alive without holding the relay's mutex, which
    // Detach needs.
    return gate;
}

intptr_t CImageNotifyRelay::SendImageNotify(int notifyCode, intptr_t notifyArg)
{
    auto g = Current();
    return g ? g->Send(notifyCode, notifyArg) : 0;
}

void CImageNotifyRelay::RefuseCameraSends(bool refuse)
{
    if (auto g = Current())
        g->RefuseCameraSends(refuse);
}

void CImageNotifyRelay::PostImageNotify(int notifyCode, intptr_t notifyArg)
{
    if (auto g = Current())
        g->Post(notifyCode, notifyArg);
}
