// The simulated NET iCube camera library. Cameras, their parameters and their
// streams live in one process-wide state guarded by one mutex; the frame
// callback is always called without that mutex held, so the callback may call
// back into the library (it reads the broken-frame count) and may block on
// the program's user-interface thread.
#include "ICubeSDK.h"

#include "CSimFaults.h"
#include "CSimFiles.h"
#include "CSimScene.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

// Equals the upper limit that Read puts on the device count, so a valid index stays inside
// State::cameras.
constexpr int MAX_CAMERAS = 8;
// Indexed by the mode number, width first. SetMode refuses numbers outside the table, so the
// lookups need no check of their own.
constexpr int MODE_SIZE[ICUBE_MODE_COUNT][2] = {{320, 240},   {640, 480},   {752, 480},   {800, 600},
                                                {1024, 768},  {1280, 1024}, {1600, 1200}, {2048, 1536}};
constexpr int DEFAULT_EXPOSURE = 3300;  // 33.00 ms

// The fixed description of one parameter. The current values are kept per camera in Camera::values
// and start from defaultValue.
struct ParamDef {
    int id;
    int enabled, autoAvailable, onePushAvailable;
    int defaultValue, minimum, maximum;
    bool colourOnly;
};

// Bits 12 to 19 of the exposure maximum hold 47: the rough slider's range.
const ParamDef PARAMS[] = {
    {ICUBE_PARAM_COLOR_PROCESSING, 1, 0, 0, 1, 0, 1, true},
    {ICUBE_PARAM_BRIGHTNESS, 1, 0, 0, 128, 0, 255, false},
    {ICUBE_PARAM_CONTRAST, 1, 0, 0, 128, 0, 255, false},
    {ICUBE_PARAM_SATURATION, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_HUE, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_GAMMA_ENABLE, 1, 0, 0, 1, 0, 1, false},
    {ICUBE_PARAM_GAMMA, 1, 0, 0, 64, 16, 255, false},
    {ICUBE_PARAM_GAMMA_MODE, 1, 0, 0, 2, 0, 2, false},
    {ICUBE_PARAM_BLACKLEVEL, 1, 1, 0, 16, 0, 255, false},
    {ICUBE_PARAM_EXPOSURE, 1, 1, 0, DEFAULT_EXPOSURE, 10, (47 << 12) | 0xFFF, false},
    {ICUBE_PARAM_EXPOSURE_TARGET, 1, 0, 0, 128, 16, 240, false},
    {ICUBE_PARAM_GAIN, 1, 0, 0, 32, 8, 255, false},
    {ICUBE_PARAM_CLOCK, 0, 0, 0, 48, 24, 96, false},
    {ICUBE_PARAM_WHITE_BALANCE, 1, 1, 1, 1, 0, 1, true},
    {ICUBE_PARAM_RED_GAIN, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_GREEN_GAIN, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_BLUE_GAIN, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_RED_OFFSET, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_GREEN_OFFSET, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_BLUE_OFFSET, 1, 0, 0, 128, 0, 255, true},
    {ICUBE_PARAM_COLOR_CORRECTION, 1, 0, 0, 0, 0, 1, true},
    {ICUBE_PARAM_TNR, 1, 0, 0, 0, 0, 1, false},
    {ICUBE_PARAM_INVERT, 1, 0, 0, 0, 0, 1, false},
    {ICUBE_PARAM_BAYER_METHOD, 1, 0, 0, 0, 0, 1, true},
};

// Returns null for an id that is not in the table, which CheckParam turns into ICUBE_ERR_PARAM_ID.
const ParamDef* FindParam(int id)
{
    for (const ParamDef& p : PARAMS)
        if (p.id == id)
            return &p;
    return nullptr;
}

// What a call asks of a parameter beyond being known, checked in this order.
enum ParamNeed : unsigned {
    NEED_KNOWN = 0,     // nothing more
    NEED_AUTO = 1,      // an automatic control
    NEED_ONE_PUSH = 2,  // a one-push adjustment
    NEED_ENABLED = 4,   // changeable
    NEED_COLOUR = 8,    // a colour model, where the parameter exists only on those
};

// The order decides which error a caller sees. Asking for automatic hue on a mono camera gives
// ICUBE_ERR_NO_AUTO, not ICUBE_ERR_COLOR_ONLY, because the automatic control is tested first.
int32_t CheckParam(int id, unsigned needs, const ParamDef*& p)
{
    p = FindParam(id);
    if (!p)
        return ICUBE_ERR_PARAM_ID;
    if ((needs & NEED_AUTO) && !p->autoAvailable)
        return ICUBE_ERR_NO_AUTO;
    if ((needs & NEED_ONE_PUSH) && !p->onePushAvailable)
        return ICUBE_ERR_NO_AUTO;
    if ((needs & NEED_ENABLED) && !p->enabled)
        return ICUBE_ERR_NOT_ENABLED;
    // This takes the fault mutex while the caller holds the state mutex. CSimFaults never takes
    // the state mutex, so the two cannot deadlock.
    if ((needs & NEED_COLOUR) && p->colourOnly && SimFaults().Setup().mono)
        return ICUBE_ERR_COLOR_ONLY;
    return ICUBE_OK;
}

// One streaming thread. A stopped stream whose thread is still inside the
// callback is left to finish on its own and joined later.
struct Run {
    std::thread thread;
    int camera = 0;
    // Set under the state mutex and never cleared; a new stream gets a new Run.
    bool stop = false;
    // Set by the thread itself, under the state mutex, as it leaves its loop. ReapRuns joins only
    // threads that have set it, so the join is short.
    bool finished = false;
};

// The state mutex guards these fields, except for the drawing done by the scene, which has its own
// mutex. The slots are part of State and are reused, so a pointer to a Camera stays valid after
// the state mutex is released.
struct Camera {
    bool open = false;
    int mode = 1;
    int roiX = 0, roiY = 0, roiW = 0, roiH = 0;  // 0 width: the whole frame
    int binSkip = 0;
    int trigger = 0;
    int displayMode = 0;
    std::map<int, int> values;
    std::map<int, int> autoState;
    bool onePushPending = false;
    Clock::time_point onePushDone;
    int format = 1;
    ICubeFrameCallback callback = nullptr;
    void* context = nullptr;
    // Points into State::runs, which owns the Run. Null means not streaming, also while a stopped
    // stream is still finishing.
    Run* run = nullptr;  // the running stream
    int32_t broken = 0;
    int32_t good = 0;
    int64_t frames = 0;
    // A first estimate of the blue, green and red means, so that a white balance asked for before
    // any stream has run has something to work on. A colour stream replaces it with measured
    // values.
    cv::Scalar backgroundMean{205 * 0.95 * 0.9, 175 * 0.95 * 0.9, 220 * 0.95 * 0.9};
    std::shared_ptr<CSimScene> scene = std::make_shared<CSimScene>();
    std::mutex sceneMutex;      // the scene is not thread-safe
    std::mutex callbackMutex;   // one callback at a time, even across streams
};

struct State {
    std::mutex mutex;
    // One condition variable serves stop requests and ended threads alike. Waiters therefore test
    // a predicate, and signals go to all of them.
    std::condition_variable changed;
    bool initialised = false;
    int devices = 0;
    Camera cameras[MAX_CAMERAS];
    // Holds stopped streams too, until ReapRuns has taken over their threads.
    std::list<std::shared_ptr<Run>> runs;

    ~State();
};

// Created on first use. Every library function goes through SimFaults() before it gets here, so
// the fault object is built first and destroyed last, and streams that are still ending at exit
// can go on reading it.
State& S()
{
    static State state;
    return state;
}

// False for every number before the first Init, and also when Init found no cameras. Needs the
// state mutex.
bool ValidIndex(const State& s, int camera) { return s.initialised && camera >= 0 && camera < s.devices; }

// Works from the table, so a new row needs no change here. Only parameters with an automatic
// control get an entry in autoState.
void ResetParameters(Camera& c)
{
    c.values.clear();
    c.autoState.clear();
    for (const ParamDef& p : PARAMS) {
        c.values[p.id] = p.defaultValue;
        if (p.autoAvailable)
            c.autoState[p.id] = 0;
    }
    c.onePushPending = false;
}

// The size as delivered: 752 x 480 becomes 376 x 240 with skipping on. An odd size rounds down, as
// it does when the frames are made.
void FrameSize(const Camera& c, int& width, int& height)
{
    width = c.roiW > 0 ? c.roiW : MODE_SIZE[c.mode][0];
    height = c.roiW > 0 ? c.roiH : MODE_SIZE[c.mode][1];
    if (c.binSkip) {
        width /= 2;
        height /= 2;
    }
}

// Scales the red and blue gains so that the last frame's channel means meet
// green's; repeated, it settles.
void ApplyWhiteBalance(Camera& c)
{
    // With green at 150, blue at 175 and a blue gain of 128, the new blue gain is 128 * 150 / 175
    // = 109.7, stored as 110. The lower limit of 1 avoids a division by zero on a black picture.
    // Green itself is not touched.
    const double g = std::max(1.0, c.backgroundMean[1]);
    auto scaled = [&](int id, double mean) {
        const double gain = c.values[id] * g / std::max(1.0, mean);
        return std::clamp(static_cast<int>(gain + 0.5), 0, 255);
    };
    c.values[ICUBE_PARAM_BLUE_GAIN] = scaled(ICUBE_PARAM_BLUE_GAIN, c.backgroundMean[0]);
    c.values[ICUBE_PARAM_RED_GAIN] = scaled(ICUBE_PARAM_RED_GAIN, c.backgroundMean[2]);
}

// Called with the state mutex held: what the next frame looks like.
CSimLook LookOf(Camera& c, bool mono)
{
    // This does more than read: values under automatic control are written back to the camera, so
    // that a later read of the parameter returns what the picture uses.
    auto& v = c.values;
    if (c.autoState[ICUBE_PARAM_EXPOSURE]) {
        // Automatic exposure settles on the target brightness at once.
        const double want = DEFAULT_EXPOSURE * v[ICUBE_PARAM_EXPOSURE_TARGET] / 128.0 * 32.0 /
                            std::max(1, v[ICUBE_PARAM_GAIN]);
        // Target 128 with gain 32 gives 3300, and gain 64 halves that to 1650. The limits repeat
        // those of the exposure row in PARAMS and must change with it.
        v[ICUBE_PARAM_EXPOSURE] = std::clamp(static_cast<int>(want), 10, (47 << 12) | 0xFFF);
    }
    if (c.autoState[ICUBE_PARAM_BLACKLEVEL])
        v[ICUBE_PARAM_BLACKLEVEL] = 16;
    if (!mono && c.autoState[ICUBE_PARAM_WHITE_BALANCE])
        ApplyWhiteBalance(c);

    CSimLook look;
    // Exposure 3300 with gain 32 gives 1.0; doubling both gives 4.0. Anything above 16 is cut.
    look.exposureFactor = std::min(16.0, static_cast<double>(v[ICUBE_PARAM_EXPOSURE]) / DEFAULT_EXPOSURE *
                                             v[ICUBE_PARAM_GAIN] / 32.0);
    look.brightness = v[ICUBE_PARAM_BRIGHTNESS];
    look.contrast = v[ICUBE_PARAM_CONTRAST];
    look.blackLevel = v[ICUBE_PARAM_BLACKLEVEL];
    look.channelGain[0] = v[ICUBE_PARAM_BLUE_GAIN];
    look.channelGain[1] = v[ICUBE_PARAM_GREEN_GAIN];
    look.channelGain[2] = v[ICUBE_PARAM_RED_GAIN];
    look.channelOffset[0] = v[ICUBE_PARAM_BLUE_OFFSET];
    look.channelOffset[1] = v[ICUBE_PARAM_GREEN_OFFSET];
    look.channelOffset[2] = v[ICUBE_PARAM_RED_OFFSET];
    look.gammaOn = v[ICUBE_PARAM_GAMMA_ENABLE] != 0;
    look.gamma = v[ICUBE_PARAM_GAMMA];
    look.invert = v[ICUBE_PARAM_INVERT] != 0;
    look.colour = !mono && v[ICUBE_PARAM_COLOR_PROCESSING] != 0;
    look.saturation = v[ICUBE_PARAM_SATURATION];
    // The setters refuse colour parameters on a mono camera, but values set before the environment
    // switched to mono may still be stored. Neutral ones take their place in the look and the
    // stored ones stay.
    if (mono) {
        for (int i = 0; i < 3; ++i) {
            look.channelGain[i] = 128;
            look.channelOffset[i] = 128;
        }
    }
    return look;
}

// Renders one frame as the camera delivers it (format 1 BGR, 0 grey).
void RenderFrame(Camera& c, int fullW, int fullH, const cv::Rect& roi, bool skip, int format,
                 const CSimLook& look, double seconds, cv::Mat& full, cv::Mat& out)
{
    {
        // Saving runs without the state mutex and may meet a stream of the same camera, which uses
        // the same scene.
        std::lock_guard<std::mutex> lock(c.sceneMutex);
        c.scene->Render(fullW, fullH, look, seconds, full);
    }
    // A view into full, not a copy. The intersection keeps the region inside the frame.
    cv::Mat part = full(roi & cv::Rect(0, 0, fullW, fullH));
    // A full-width region without skipping is handed out as it lies, so out may share its pixels
    // with full and the next call with the same buffers overwrites it. Other regions are copied to
    // get rows without gaps.
    if (skip)
        cv::resize(part, out, cv::Size(part.cols / 2, part.rows / 2), 0, 0, cv::INTER_NEAREST);
    else if (part.isContinuous())
        out = part;
    else
        part.copyTo(out);
    if (format == 0) {
        cv::Mat grey;
        cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
        out = grey;
    }
}

// Everything a frame depends on, copied under the state mutex, so that rendering can run without
// it and a setting changed meanwhile counts from the next snapshot.
struct Snapshot {
    int fullW, fullH;
    cv::Rect roi;
    bool skip;
    int format;
    CSimLook look;
};

// Needs the state mutex, since LookOf may also update the automatic values.
Snapshot TakeSnapshot(Camera& c, bool mono)
{
    Snapshot s;
    s.fullW = MODE_SIZE[c.mode][0];
    s.fullH = MODE_SIZE[c.mode][1];
    s.roi = c.roiW > 0 ? cv::Rect(c.roiX, c.roiY, c.roiW, c.roiH) : cv::Rect(0, 0, s.fullW, s.fullH);
    s.skip = c.binSkip != 0;
    s.format = c.format;
    s.look = LookOf(c, mono);
    return s;
}

// Compares the whole look, so a running automatic white balance causes new frames to be finished
// only until its gains stop changing.
bool SameFrames(const Snapshot& a, const Snapshot& b)
{
    return a.fullW == b.fullW && a.fullH == b.fullH && a.roi == b.roi && a.skip == b.skip && a.format == b.format &&
           a.look == b.look;
}

// The frames of one stream, as a camera hands them over by DMA: the scene is
// rendered once, somewhat taller than the frame and with the settings
// applied, and each frame is a window of whole rows into it, drifting up and
// down like a slowly moving stage, handed out without a copy. Only a change
// of size, region, skipping, format or settings renders again.
class CStreamFrames {
public:
    // The next frame; its pixels stay valid until the next call.
    cv::Mat Next(Camera& c, const Snapshot& snap)
    {
        // Only a new frame size draws the scene again. Zero seconds leave the cells in place,
        // since the movement of a stream comes from the sliding window. A new size also fails the
        // comparison below, so Finish always follows and stores the new key.
        if (!valid || snap.fullW != key.fullW || snap.fullH != key.fullH) {
            std::lock_guard<std::mutex> lock(c.sceneMutex);
            c.scene->RenderScene(snap.fullW, snap.fullH + Margin(snap.fullH), 0.0, scene);
        }
        if (!valid || !SameFrames(snap, key))
            Finish(c, snap);
        // A 640 x 480 stream holds 540 rows, so the offset runs from 0 to 60. At 60 the next step
        // would give 61, so the direction turns and the offset becomes 59.
        const int maxOffset = finished.rows - frameRows;
        if (offset + step < 0 || offset + step > maxOffset)
            step = -step;
        offset = std::clamp(offset + step, 0, std::max(0, maxOffset));
        // A header on rows of finished that does not keep them alive. StreamLoop is done with it
        // before it asks for the next frame.
        return cv::Mat(frameRows, finished.cols, finished.type(), finished.ptr(offset));
    }
    // Channel means of what is delivered, for the white balance.
    cv::Scalar mean;

private:
    // The spare rows the window can slide over: 60 for a height of 480. RenderScene and Finish
    // must use the same figure, or the crop would reach past the scene.
    static int Margin(int height) { return std::max(8, height / 8); }

    void Finish(Camera& c, const Snapshot& snap)
    {
        const int margin = Margin(snap.fullH);
        const cv::Rect roi = snap.roi & cv::Rect(0, 0, snap.fullW, snap.fullH);
        // Cloned because ApplyLook works in place; without the copy each change of settings would
        // be laid over the one before. The margin rows below the region are included.
        cv::Mat looked = scene(cv::Rect(roi.x, roi.y, roi.width, roi.height + margin)).clone();
        {
            // The lookup table is cached inside the scene, so applying a look needs the scene
            // mutex as well.
            std::lock_guard<std::mutex> lock(c.sceneMutex);
            c.scene->ApplyLook(snap.look, looked);
        }
        frameRows = roi.height;
        // The margin is halved along with the frame: 540 rows become 270 and the frame 240, which
        // leaves 30 rows to slide over.
        if (snap.skip) {
            cv::resize(looked, looked, cv::Size(roi.width / 2, looked.rows / 2), 0, 0, cv::INTER_NEAREST);
            frameRows = roi.height / 2;
        }
        if (snap.format == 0)
            cv::cvtColor(looked, finished, cv::COLOR_BGR2GRAY);
        else
            finished = looked.isContinuous() ? looked : looked.clone();
        // Every eighth row is plenty (colour frames only).
        if (finished.channels() == 3)
            mean = cv::mean(cv::Mat(std::max(1, finished.rows / 8), finished.cols, finished.type(), finished.data,
                                    finished.step[0] * 8));
        // One row per frame up to a height of 959, three at 1536. After a change the window always
        // starts downwards.
        step = std::max(1, snap.fullH / 480);
        // The offset is kept over a change of settings, so the picture does not jump, and is
        // limited in case the new frames have less spare height.
        offset = std::clamp(offset, 0, std::max(0, finished.rows - frameRows));
        key = snap;
        valid = true;
    }

    // Means nothing until valid is set.
    Snapshot key{};
    bool valid = false;
    cv::Mat scene;     // as the sensor sees it, full width, taller than a frame
    cv::Mat finished;  // as delivered, taller than a frame
    int frameRows = 0;
    int offset = 0;
    int step = 1;
};

// Body of a streaming thread. It holds the state mutex except while rendering, calling back and
// waiting, and tests stop again each time it has the mutex back. The raw pointer holds because
// ReapRuns drops a Run only after finished is set.
void StreamLoop(Run* run)
{
    State& s = S();
    Camera& c = s.cameras[run->camera];
    CStreamFrames frames;
    cv::Mat frame;
    Clock::time_point next = Clock::now();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!run->stop) {
        // Read anew for each frame, so a changed rate or fault setting reaches a running stream.
        const CSimSetup setup = SimFaults().Setup();
        // 30 frames a second give 33333 microseconds. The rate is at least 1, so this cannot
        // divide by zero.
        const auto period = std::chrono::microseconds(1000000 / setup.fps);
        // The wait ends early only for a stop, so switching the trigger off is noticed within one
        // frame period.
        if (c.trigger != 0) {
            // Waiting for an external trigger that a simulation never gets.
            s.changed.wait_for(lock, period, [&] { return run->stop; });
            continue;
        }
        const Snapshot snap = TakeSnapshot(c, setup.mono);
        // A grey stream never measures a mean. Without this line it would store the zeros of a
        // fresh CStreamFrames as the camera's mean.
        frames.mean = c.backgroundMean;
        lock.unlock();
        frame = frames.Next(c, snap);
        const cv::Scalar mean = frames.mean;
        lock.lock();
        // A stop may have arrived during rendering. Leaving here means that this frame is neither
        // counted nor delivered.
        if (run->stop)
            break;
        // Feeds the white balance of the next snapshot, which is why the gains follow the picture
        // one frame late.
        c.backgroundMean = mean;
        ++c.frames;
        // With badEvery at 10, frames 10, 20 and 30 count as broken. Only the counters differ;
        // such a frame still goes to the callback.
        if (setup.badEvery > 0 && c.frames % setup.badEvery == 0)
            ++c.broken;
        else
            ++c.good;
        // Copied while the mutex is held, because Close and Open clear both fields.
        ICubeFrameCallback callback = c.callback;
        void* context = c.context;
        lock.unlock();
        s.changed.notify_all();
        if (callback) {
            // After a Stop that gave up waiting, an old stream can still be inside the callback
            // when a new one starts. The new one waits here until it is out.
            std::lock_guard<std::mutex> one(c.callbackMutex);
            // The byte count covers the delivered frame only: 640 x 480 in colour is 921600 bytes,
            // in grey 307200.
            callback(frame.data, static_cast<int32_t>(frame.total() * frame.elemSize()), context);
        }
        lock.lock();
        s.changed.notify_all();
        // Counting from the previous deadline instead of from now keeps the time spent on a frame
        // from lowering the rate.
        next += period;
        const auto now = Clock::now();
        if (next < now)
            next = now;  // a slow receiver does not make the stream catch up
        s.changed.wait_until(lock, next, [&] { return run->stop; });
    }
    // Set while the mutex is held, so a waiter cannot miss it between testing its predicate and
    // going to sleep.
    run->finished = true;
    lock.unlock();
    s.changed.notify_all();
}

// Joins the threads of streams that have ended. Mutex held by the caller;
// released only while joining, with no iterator kept across.
void ReapRuns(State& s, std::unique_lock<std::mutex>& lock)
{
    // The threads are moved out of the list first, so the list is complete and consistent for
    // others during the joins.
    std::vector<std::thread> ended;
    for (auto it = s.runs.begin(); it != s.runs.end();) {
        Run* r = it->get();
        // A thread cannot join itself, so a run that belongs to the calling thread stays in the
        // list for a later call.
        if (r->finished && r->thread.joinable() && r->thread.get_id() != std::this_thread::get_id()) {
            ended.push_back(std::move(r->thread));
            it = s.runs.erase(it);
        } else {
            ++it;
        }
    }
    if (ended.empty())
        return;
    lock.unlock();
    for (std::thread& t : ended)
        t.join();
    lock.lock();
}

// Ends the camera's stream and waits for its thread, so that no callback
// runs once this returns, however long the callback takes, as a library that
// joins its thread does. With QLX_CAMSIM_STOP_JOINS=0 a callback that does not
// return within a quarter of a second is taken to be waiting for the stopping
// thread itself (a synchronous message to a busy user-interface thread): the
// stream then ends as soon as that callback returns, and no further callback
// follows.
void StopStream(State& s, std::unique_lock<std::mutex>& lock, Camera& c)
{
    if (!c.run)
        return;
    std::shared_ptr<Run> run;  // kept alive while waiting, whoever reaps it
    for (auto& r : s.runs)
        if (r.get() == c.run)
            run = r;
    // Cleared before the wait, which releases the mutex. Meanwhile the camera already counts as
    // stopped, and a second Stop returns at once.
    c.run = nullptr;
    run->stop = true;
    s.changed.notify_all();
    // Stop was called from inside the frame callback. Waiting for finished would never end, since
    // the loop cannot go on until the callback returns; it then sees stop and leaves.
    if (run->thread.get_id() == std::this_thread::get_id())
        return;
    // Both waits release the state mutex, which the streaming thread needs in order to set
    // finished.
    if (SimFaults().Setup().stopJoins)
        s.changed.wait(lock, [&] { return run->finished; });
    else
        s.changed.wait_for(lock, std::chrono::milliseconds(250), [&] { return run->finished; });
    // A run that timed out is not finished, so it stays in the list until a later call reaps it.
    ReapRuns(s, lock);
}

// Waits a little for stopped streams of a camera that are still in a callback.
void WaitForStreams(State& s, std::unique_lock<std::mutex>& lock, int camera, std::chrono::milliseconds limit)
{
    // Done when the camera has no unfinished run other than the calling thread's own, which could
    // not finish while it waits here. Running into the limit is not reported to the caller.
    s.changed.wait_for(lock, limit, [&] {
        for (auto& r : s.runs)
            if (r->camera == camera && !r->finished && r->thread.get_id() != std::this_thread::get_id())
                return false;
        return true;
    });
    ReapRuns(s, lock);
}

State::~State()
{
    // At process exit: end every stream; threads still blocked in a callback
    // are left behind rather than hanging the exit.
    std::unique_lock<std::mutex> lock(mutex);
    for (int i = 0; i < MAX_CAMERAS; ++i)
        if (cameras[i].run) {
            cameras[i].run->stop = true;
            cameras[i].run = nullptr;
        }
    changed.notify_all();
    // The limit applies to each camera in turn, so the exit is delayed by up to 500 ms for every
    // one with a blocked callback.
    for (int i = 0; i < MAX_CAMERAS; ++i)
        WaitForStreams(*this, lock, i, std::chrono::milliseconds(500));
    // Destroying a std::thread that is still joinable would end the process through
    // std::terminate.
    for (auto& r : runs)
        if (r->thread.joinable())
            r->thread.detach();
    runs.clear();
}

// Text that does not fit is cut but still terminated: a size of 4 turns 2.3.1 into 2.3, and the
// result is ICUBE_OK all the same.
int WriteText(char* text, int32_t size, const char* value)
{
    if (!text || size < 1)
        return ICUBE_ERR_ARGUMENT;
    std::snprintf(text, static_cast<size_t>(size), "%s", value);
    return ICUBE_OK;
}

// Macros, because the return must leave the library function itself and because s, lock and c must
// live on in it; the mutex is then held until that function returns. A rule with code 0 also
// returns here, so the function reports success without doing its work.
#define FAULT(name)                                          \
    do {                                                     \
        if (auto injected = SimFaults().Check(name))         \
            return *injected;                                \
    } while (0)

// Common entry checks: a known camera that is open.
#define OPEN_CAMERA(s, lock, camera)                         \
    State& s = S();                                          \
    std::unique_lock<std::mutex> lock(s.mutex);              \
    if (!ValidIndex(s, camera))                              \
        return ICUBE_ERR_INDEX;                              \
    if (!s.cameras[camera].open)                             \
        return ICUBE_ERR_NOT_OPEN;                           \
    Camera& c = s.cameras[camera]

// The entry of a call on one camera: an injected fault first, then the checks.
#define CAMERA_CALL(name, camera)                            \
    FAULT(name);                                             \
    OPEN_CAMERA(s, lock, camera)

// The same for a call on one parameter, which it names p.
#define PARAM_CALL(name, camera, id, needs)                  \
    CAMERA_CALL(name, camera);                               \
    const ParamDef* p = nullptr;                             \
    if (const int32_t rc = CheckParam(id, needs, p))         \
        return rc
}  // namespace

extern "C" {

int32_t ICubeSDK_Init(void)
{
    // Read before the fault check, so that a rule just placed in the environment already applies
    // to this call.
    SimFaults().Read(true);
    // An injected failure leaves open cameras and running streams as they were.
    FAULT("Init");
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    // A new enumeration: streams end and cameras close.
    for (int i = 0; i < MAX_CAMERAS; ++i) {
        // Covers all slots, since the previous Init may have found more cameras than this one
        // will.
        StopStream(s, lock, s.cameras[i]);
        s.cameras[i].open = false;
    }
    s.devices = SimFaults().Setup().devices;
    s.initialised = true;
    // The result is the number of cameras, so success is not ICUBE_OK here unless there are none.
    return s.devices;
}

int32_t ICubeSDK_GetVersion(char* text, int32_t size)
{
    // Needs neither Init nor an open camera.
    FAULT("GetVersion");
    return WriteText(text, size, "camsim 1.0.0");
}

int32_t ICubeSDK_GetFWVersion(int32_t camera, char* text, int32_t size)
{
    CAMERA_CALL("GetFWVersion", camera);
    (void)c;
    return WriteText(text, size, "2.3.1");
}

int32_t ICubeSDK_GetSerialNum(int32_t camera, char* text, int32_t size)
{
    CAMERA_CALL("GetSerialNum", camera);
    (void)c;
    char serial[32];
    // Camera 0 is SIM10001, camera 1 is SIM10002.
    std::snprintf(serial, sizeof serial, "SIM%05d", 10001 + camera);
    return WriteText(text, size, serial);
}

int32_t ICubeSDK_GetFPGAVersion(int32_t camera, char* text, int32_t size)
{
    CAMERA_CALL("GetFPGAVersion", camera);
    (void)c;
    return WriteText(text, size, "1.7");
}

int32_t ICubeSDK_Open(int32_t camera)
{
    // Keeps the device count, but the other settings and the fault counts are shared, so opening
    // one camera renews them for all.
    SimFaults().Read(false);
    FAULT("Open");
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!ValidIndex(s, camera))
        return ICUBE_ERR_INDEX;
    Camera& c = s.cameras[camera];
    // Opening twice succeeds and leaves settings, callback and a running stream alone.
    if (c.open)
        return ICUBE_OK;
    c.open = true;
    c.mode = 1;
    c.roiW = c.roiH = c.roiX = c.roiY = 0;
    c.binSkip = 0;
    c.trigger = 0;
    c.format = 1;
    c.callback = nullptr;
    c.context = nullptr;
    c.broken = c.good = 0;
    c.frames = 0;
    // The scene and the measured channel means are not reset, so they carry over from the last
    // time the camera was open.
    ResetParameters(c);
    return ICUBE_OK;
}

int32_t ICubeSDK_Close(int32_t camera)
{
    CAMERA_CALL("Close", camera);
    StopStream(s, lock, c);
    // StopStream may have given up on a slow callback, now or in an earlier Stop. This allows up
    // to another second before the callback and its context are cleared.
    WaitForStreams(s, lock, camera, std::chrono::milliseconds(1000));
    c.open = false;
    c.callback = nullptr;
    c.context = nullptr;
    return ICUBE_OK;
}

int32_t ICubeSDK_IsOpen(int32_t camera)
{
    FAULT("IsOpen");
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unknown number or a missing Init reads as 0, not as an error code.
    return ValidIndex(s, camera) && s.cameras[camera].open ? 1 : 0;
}

int32_t ICubeSDK_SetCallback(int32_t camera, int32_t format, ICubeFrameCallback callback, void* context)
{
    CAMERA_CALL("SetCallback", camera);
    if (format != 0 && format != 1)
        return ICUBE_ERR_ARGUMENT;
    // The format and the callback therefore stay fixed for the length of a stream.
    if (c.run)
        return ICUBE_ERR_BUSY;
    c.format = format;
    c.callback = callback;
    c.context = context;
    return ICUBE_OK;
}

int32_t ICubeSDK_Start(int32_t camera, void* previewWindow, int32_t preview, int32_t callbacks)
{
    (void)previewWindow;
    (void)preview;
    CAMERA_CALL("Start", camera);
    if (c.run)
        return ICUBE_ERR_BUSY;
    // A null callback is accepted by SetCallback and refused only here, when frames are asked for.
    if (callbacks && !c.callback)
        return ICUBE_ERR_ARGUMENT;
    ReapRuns(s, lock);
    auto run = std::make_shared<Run>();
    run->camera = camera;
    Run* raw = run.get();
    // The list takes ownership before the thread exists; raw stays valid because the Run itself
    // does not move.
    s.runs.push_back(std::move(run));
    c.run = raw;
    c.broken = c.good = 0;
    c.frames = 0;
    // The new thread first waits for the state mutex, which is held here. So raw->thread is
    // assigned before the loop runs, and a Stop from the callback can compare thread ids.
    raw->thread = std::thread(StreamLoop, raw);
    return ICUBE_OK;
}

int32_t ICubeSDK_IsStarted(int32_t camera)
{
    FAULT("IsStarted");
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return ValidIndex(s, camera) && s.cameras[camera].run ? 1 : 0;
}

int32_t ICubeSDK_Stop(int32_t camera)
{
    CAMERA_CALL("Stop", camera);
    // Stopping a camera that does not stream is not an error.
    StopStream(s, lock, c);
    return ICUBE_OK;
}

int32_t ICubeSDK_GetResolution(int32_t camera, int32_t* width, int32_t* height)
{
    // The size before skipping. With skipping on, mode 2 still reports 752 x 480 here, while
    // GetSize reports 376 x 240.
    CAMERA_CALL("GetResolution", camera);
    if (!width || !height)
        return ICUBE_ERR_ARGUMENT;
    *width = c.roiW > 0 ? c.roiW : MODE_SIZE[c.mode][0];
    *height = c.roiW > 0 ? c.roiH : MODE_SIZE[c.mode][1];
    return ICUBE_OK;
}

int32_t ICubeSDK_SetResolutionParam(int32_t camera, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Allowed while streaming: the next snapshot picks up the new region. In mode 1 an x of 200
    // with a width of 448 ends at 648 and is refused.
    CAMERA_CALL("SetResolutionParam", camera);
    const int fullW = MODE_SIZE[c.mode][0], fullH = MODE_SIZE[c.mode][1];
    // Widths stay a multiple of 4 so that colour rows need no padding.
    if (width < 64 || height < 64 || width % 4 || x < 0 || y < 0 || x + width > fullW || y + height > fullH)
        return ICUBE_ERR_ARGUMENT;
    // The whole frame is stored as zeros, which the other functions read as no region.
    if (width == fullW && height == fullH) {
        c.roiW = c.roiH = c.roiX = c.roiY = 0;
    } else {
        c.roiX = x;
        c.roiY = y;
        c.roiW = width;
        c.roiH = height;
    }
    return ICUBE_OK;
}

int32_t ICubeSDK_SetResolution(int32_t camera, int32_t width, int32_t height)
{
    FAULT("SetResolution");
    int fullW = 0, fullH = 0;
    {
        // The block releases the mutex before the call below, which locks it again; it is not
        // recursive. That call also checks the faults listed for SetResolutionParam.
        OPEN_CAMERA(s, lock, camera);
        fullW = MODE_SIZE[c.mode][0];
        fullH = MODE_SIZE[c.mode][1];
    }
    // A centred region of interest.
    return ICubeSDK_SetResolutionParam(camera, ((fullW - width) / 2) & ~3, (fullH - height) / 2, width, height);
}

int32_t ICubeSDK_GetResolutionRange(int32_t camera, int32_t* minWidth, int32_t* minHeight, int32_t* maxWidth,
                                    int32_t* maxHeight)
{
    CAMERA_CALL("GetResolutionRange", camera);
    if (!minWidth || !minHeight || !maxWidth || !maxHeight)
        return ICUBE_ERR_ARGUMENT;
    *minWidth = 64;
    *minHeight = 64;
    *maxWidth = MODE_SIZE[c.mode][0];
    *maxHeight = MODE_SIZE[c.mode][1];
    return ICUBE_OK;
}

int32_t ICubeSDK_GetSize(int32_t camera, int32_t* width, int32_t* height)
{
    CAMERA_CALL("GetSize", camera);
    if (!width || !height)
        return ICUBE_ERR_ARGUMENT;
    int w = 0, h = 0;
    FrameSize(c, w, h);
    *width = w;
    *height = h;
    return ICUBE_OK;
}

int32_t ICubeSDK_SetMode(int32_t camera, int32_t mode)
{
    CAMERA_CALL("SetMode", camera);
    if (mode < 0 || mode >= ICUBE_MODE_COUNT)
        return ICUBE_ERR_ARGUMENT;
    // A region chosen in one mode may not fit another. Setting the current mode again keeps it.
    if (mode != c.mode)
        c.roiW = c.roiH = c.roiX = c.roiY = 0;
    c.mode = mode;
    return ICUBE_OK;
}

int32_t ICubeSDK_GetMode(int32_t camera, int32_t* mode)
{
    CAMERA_CALL("GetMode", camera);
    if (!mode)
        return ICUBE_ERR_ARGUMENT;
    *mode = c.mode;
    return ICUBE_OK;
}

int32_t ICubeSDK_GetModeList(int32_t camera, int32_t* count, int32_t* modes)
{
    CAMERA_CALL("GetModeList", camera);
    (void)c;
    if (!count || !modes || *count < 0)
        return ICUBE_ERR_ARGUMENT;
    // A capacity of 3 gives modes 0, 1 and 2 and a count of 3; a capacity above 8 gives all 8.
    const int n = std::min(*count, ICUBE_MODE_COUNT);
    for (int i = 0; i < n; ++i)
        modes[i] = i;
    *count = n;
    return ICUBE_OK;
}

int32_t ICubeSDK_SetBinSkip(int32_t camera, int32_t value, int32_t skip)
{
    (void)skip;
    // The skip argument has no effect, and GetBinSkip reports 1 for it in any case.
    CAMERA_CALL("SetBinSkip", camera);
    if (value != 0 && value != 1)
        return ICUBE_ERR_ARGUMENT;
    c.binSkip = value;
    return ICUBE_OK;
}

int32_t ICubeSDK_GetBinSkip(int32_t camera, int32_t* value, int32_t* skip)
{
    CAMERA_CALL("GetBinSkip", camera);
    if (!value)
        return ICUBE_ERR_ARGUMENT;
    *value = c.binSkip;
    if (skip)
        *skip = 1;  // the simulation skips rather than bins
    return ICUBE_OK;
}

int32_t ICubeSDK_GetBinSkipList(int32_t camera, int32_t* count, int32_t* values)
{
    CAMERA_CALL("GetBinSkipList", camera);
    (void)c;
    if (!count || !values || *count < 0)
        return ICUBE_ERR_ARGUMENT;
    const int n = std::min(*count, 2);
    for (int i = 0; i < n; ++i)
        values[i] = i;
    *count = n;
    return ICUBE_OK;
}

int32_t ICubeSDK_SaveToFile(int32_t camera, const char* path)
{
    FAULT("SaveToFile");
    if (!path || !*path)
        return ICUBE_ERR_ARGUMENT;
    Snapshot snap;
    Camera* cam = nullptr;
    {
        OPEN_CAMERA(s, lock, camera);
        // The mutex is held only for the snapshot, so a running stream is not held up by rendering
        // and writing the file.
        snap = TakeSnapshot(c, SimFaults().Setup().mono);
        cam = &c;
    }
    cv::Mat full, frame;
    // Zero seconds leave the cells where they are. The format is the one given to SetCallback, so
    // format 0 saves a grey picture.
    RenderFrame(*cam, snap.fullW, snap.fullH, snap.roi, snap.skip, snap.format, snap.look, 0.0, full, frame);
    return camsim::WriteImage(path, frame) ? ICUBE_OK : ICUBE_ERR_GENERAL;
}

int32_t ICubeSDK_SaveAvi(int32_t camera, const char* path, int32_t frames)
{
    FAULT("SaveAvi");
    if (!path || !*path || frames < 1)
        return ICUBE_ERR_ARGUMENT;
    Snapshot snap;
    Camera* cam = nullptr;
    int fps = 30;
    {
        OPEN_CAMERA(s, lock, camera);
        // One snapshot serves the whole file, so settings changed during the recording do not show
        // in it.
        snap = TakeSnapshot(c, SimFaults().Setup().mono);
        fps = SimFaults().Setup().fps;
        cam = &c;
    }
    cv::Mat full, frame;
    try {
        // Closed by its destructor on every way out, including the early returns.
        camsim::CAviFile writer;
        for (int i = 0; i < frames; ++i) {
            // The format is fixed to colour because the companion opens the file for colour
            // frames. Each frame moves the cells by 1 / fps seconds, so they play back at their
            // natural speed however fast the file is written.
            RenderFrame(*cam, snap.fullW, snap.fullH, snap.roi, snap.skip, 1, snap.look, 1.0 / fps, full, frame);
            // Opened only after the first frame is rendered, since region and skipping decide its
            // size.
            if (!writer.IsOpen() && !writer.Open(path, fps, frame.size()))
                return ICUBE_ERR_GENERAL;
            if (!writer.Write(frame))
                return ICUBE_ERR_GENERAL;
        }
    } catch (const cv::Exception&) {
        return ICUBE_ERR_GENERAL;
    }
    return ICUBE_OK;
}

int32_t ICubeSDK_SetTrigger(int32_t camera, int32_t mode)
{
    CAMERA_CALL("SetTrigger", camera);
    if (mode != 0 && mode != 1)
        return ICUBE_ERR_ARGUMENT;
    c.trigger = mode;
    s.changed.notify_all();
    return ICUBE_OK;
}

int32_t ICubeSDK_GetTrigger(int32_t camera, int32_t* mode)
{
    CAMERA_CALL("GetTrigger", camera);
    if (!mode)
        return ICUBE_ERR_ARGUMENT;
    *mode = c.trigger;
    return ICUBE_OK;
}

int32_t ICubeSDK_SetCamParameter(int32_t camera, int32_t id, int32_t value)
{
    PARAM_CALL("SetCamParameter", camera, id, NEED_ENABLED | NEED_COLOUR);
    if (value < p->minimum || value > p->maximum)
        return ICUBE_ERR_ARGUMENT;
    // While the automatic exposure is on, a value set by hand lasts only until the next snapshot
    // or read replaces it.
    c.values[id] = value;
    return ICUBE_OK;
}

int32_t ICubeSDK_GetCamParameter(int32_t camera, int32_t id, int32_t* value)
{
    PARAM_CALL("GetCamParameter", camera, id, NEED_KNOWN);
    if (!value)
        return ICUBE_ERR_ARGUMENT;
    // A one-push adjustment is completed by the first read after its time is up. Until then the
    // gains stay unchanged, even in a running stream.
    if (id == ICUBE_PARAM_WHITE_BALANCE && c.onePushPending && Clock::now() >= c.onePushDone) {
        ApplyWhiteBalance(c);
        c.values[id] = 1;
        c.onePushPending = false;
    }
    // The look is thrown away; the call is made for the exposure it stores. Without a stream
    // nothing else would update it.
    if (id == ICUBE_PARAM_EXPOSURE && c.autoState[id])
        LookOf(c, SimFaults().Setup().mono);  // brings the automatic value up to date
    *value = c.values[id];
    return ICUBE_OK;
}

int32_t ICubeSDK_GetCamParameterRange(int32_t camera, int32_t id, ICubeParamRange* range)
{
    PARAM_CALL("GetCamParameterRange", camera, id, NEED_KNOWN);
    (void)c;
    if (!range)
        return ICUBE_ERR_ARGUMENT;
    range->enabled = p->enabled;
    range->autoAvailable = p->autoAvailable;
    range->onePushAvailable = p->onePushAvailable;
    range->defaultValue = p->defaultValue;
    range->minimum = p->minimum;
    range->maximum = p->maximum;
    return ICUBE_OK;
}

int32_t ICubeSDK_GetParamAuto(int32_t camera, int32_t id, int32_t* state)
{
    PARAM_CALL("GetParamAuto", camera, id, NEED_AUTO);
    if (!state)
        return ICUBE_ERR_ARGUMENT;
    *state = c.autoState[id];
    return ICUBE_OK;
}

int32_t ICubeSDK_SetParamAuto(int32_t camera, int32_t id, int32_t state)
{
    PARAM_CALL("SetParamAuto", camera, id, NEED_AUTO | NEED_ENABLED | NEED_COLOUR);
    if (state != 0 && state != 1)
        return ICUBE_ERR_ARGUMENT;
    // Switching off leaves the last automatic value in place as the manual one.
    c.autoState[id] = state;
    return ICUBE_OK;
}

int32_t ICubeSDK_SetParamAutoDef(int32_t camera, int32_t id)
{
    PARAM_CALL("SetParamAutoDef", camera, id, NEED_AUTO);
    c.autoState[id] = 0;  // every automatic control is off by default
    return ICUBE_OK;
}

int32_t ICubeSDK_SetParamOnePush(int32_t camera, int32_t id)
{
    PARAM_CALL("SetParamOnePush", camera, id, NEED_ONE_PUSH | NEED_COLOUR);
    // The adjustment takes a few frames; the value reads 0 until it is done.
    c.values[id] = 0;
    c.onePushPending = true;
    // Asking again before the time is up starts the 60 ms afresh.
    c.onePushDone = Clock::now() + std::chrono::milliseconds(60);
    return ICUBE_OK;
}

int32_t ICubeSDK_GetName(int32_t camera, char* name)
{
    FAULT("GetName");
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A known number is enough here; the camera need not be open.
    if (!ValidIndex(s, camera))
        return ICUBE_ERR_INDEX;
    if (!name)
        return ICUBE_ERR_ARGUMENT;
    std::snprintf(name, 16, "%s", SimFaults().Setup().mono ? "QLXSIM-3M MONO" : "QLXSIM-3M");
    return ICUBE_OK;
}

int32_t ICubeSDK_GetBrokenFrames(int32_t camera, int32_t* count)
{
    // The counts can still be read after Stop; the next Start clears them.
    CAMERA_CALL("GetBrokenFrames", camera);
    if (!count)
        return ICUBE_ERR_ARGUMENT;
    *count = c.broken;
    return ICUBE_OK;
}

int32_t ICubeSDK_GetGoodFrames(int32_t camera, int32_t* count)
{
    CAMERA_CALL("GetGoodFrames", camera);
    if (!count)
        return ICUBE_ERR_ARGUMENT;
    *count = c.good;
    return ICUBE_OK;
}

int32_t ICubeSDK_SetExposure(int32_t camera, float milliseconds)
{
    CAMERA_CALL("SetExposure", camera);
    const ParamDef* p = FindParam(ICUBE_PARAM_EXPOSURE);
    // Rounded, because a float such as 0.29 times 100 falls just below 29 and truncating would
    // store 28.
    const long value = std::lround(static_cast<double>(milliseconds) * 100.0);
    // Written as a negated comparison so that NaN is refused too.
    if (!(milliseconds >= 0) || value < p->minimum || value > p->maximum)
        return ICUBE_ERR_ARGUMENT;
    c.values[ICUBE_PARAM_EXPOSURE] = static_cast<int>(value);
    return ICUBE_OK;
}

#ifndef QLX_CAMSIM_WITHOUT_EXPOSURE
// With QLX_CAMSIM_WITHOUT_EXPOSURE defined this function is left out, so a program that binds the
// names at run time does not find it.
int32_t ICubeSDK_GetExposure(int32_t camera, float* milliseconds)
{
    CAMERA_CALL("GetExposure", camera);
    if (!milliseconds)
        return ICUBE_ERR_ARGUMENT;
    if (c.autoState[ICUBE_PARAM_EXPOSURE])
        LookOf(c, SimFaults().Setup().mono);
    *milliseconds = static_cast<float>(c.values[ICUBE_PARAM_EXPOSURE] / 100.0);
    return ICUBE_OK;
}

#endif

int32_t ICubeSDK_GetExposureRange(int32_t camera, float* minimum, float* maximum, float* defaultValue)
{
    CAMERA_CALL("GetExposureRange", camera);
    (void)c;
    if (!minimum || !maximum || !defaultValue)
        return ICUBE_ERR_ARGUMENT;
    // Hundredths of a millisecond become milliseconds: 0.1 to 1966.07, with 33 as the default.
    const ParamDef* p = FindParam(ICUBE_PARAM_EXPOSURE);
    *minimum = static_cast<float>(p->minimum / 100.0);
    *maximum = static_cast<float>(p->maximum / 100.0);
    *defaultValue = static_cast<float>(p->defaultValue / 100.0);
    return ICUBE_OK;
}

int32_t ICubeSDK_SetDisplayMode(int32_t camera, int32_t mode)
{
    CAMERA_CALL("SetDisplayMode", camera);
    if (mode != 0 && mode != 1)
        return ICUBE_ERR_ARGUMENT;
    c.displayMode = mode;
    return ICUBE_OK;
}

}  // extern "C"
