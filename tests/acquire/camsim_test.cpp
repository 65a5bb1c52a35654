// The simulated camera library on its own, loaded with dlopen: parameters,
// frames that move and answer to the settings, modes, fault injection and a
// stop that never waits on a blocked callback.
#include "AcquireTestSupport.h"

#include "acquire/CICubeSDKBinding.h"

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>
#include <QImage>
#include <opencv2/core.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {
// Collects frames delivered to the callback.
struct Frames {
    // Guards frames and keep, which the streaming thread uses in Callback while the test thread
    // waits or changes them. Once the stream has stopped, or frames has reached keep, the tests
    // read frames without it.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::vector<uint8_t>> frames;
    // Upper limit on stored frames. Later callbacks still arrive but leave frames untouched, so a
    // full vector can be read during the stream. WaitFor(n) needs n no larger than this, or it
    // runs into its timeout.
    size_t keep = 4;
    // Optional hook, called before the frame is stored and outside the mutex, so it may block or
    // call Stop without holding up WaitFor. Set it before Start, since no lock protects it.
    std::function<void()> inside;

    // Static, so that it fits the library's plain function pointer. The object comes back through
    // the context given to SetCallback, so a Frames must outlive the callbacks made on it.
    static int32_t Callback(void* data, int32_t bytes, void* context)
    {
        auto* self = static_cast<Frames*>(context);
        if (self->inside)
            self->inside();
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->frames.size() < self->keep) {
            auto* p = static_cast<uint8_t*>(data);
            // Copies the bytes, so the tests do not depend on the library's buffer once the
            // callback has returned.
            self->frames.emplace_back(p, p + bytes);
        }
        self->arrived.notify_all();
        return 0;
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked under the lock before waiting, so frames that came earlier
        // count at once. Returns false if n frames are not there within 20 seconds.
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return frames.size() >= n; });
    }
};

struct SimFixture : ::testing::Test {
    void SetUp() override
    {
        env.Set("QLX_CAMSIM_FPS", "200");
        // Stop waits for a callback however long it takes (the default): the
        // quarter-second escape would, on a busy machine, leave a merely slow
        // callback running on a Frames that the test has already destroyed.
        ASSERT_TRUE(lib.Load("libICubeSDK.so"));
        // Init returns the number of cameras found, here 1, whereas Open returns 0 for success.
        ASSERT_EQ(lib.Init(), 1);
        ASSERT_EQ(lib.Open(0), 0);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, so Bound is asked before anything is called
        // through the library. Some tests end with the camera already closed, hence IsOpen.
        if (lib.Bound() && lib.IsOpen(0))
            lib.Close(0);
    }
    // Mean of each channel of one colour frame.
    cv::Scalar FrameMeans()
    {
        Frames f;
        f.keep = 1;
        // Runs a stream of its own, so it must not be called during another one: Start would
        // return ICUBE_ERR_BUSY. The checks are EXPECT because ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
        EXPECT_EQ(lib.Start(0, nullptr, 0, 1), 0);
        EXPECT_TRUE(f.WaitFor(1));
        EXPECT_EQ(lib.Stop(0), 0);
        if (f.frames.empty())
            return {};
        int32_t w = 0, h = 0;
        lib.GetSize(0, &w, &h);
        // The Mat refers to the stored bytes without copying them, which works because f lives
        // until the mean is computed. Rows come first: a 640 by 480 frame is Mat(480, 640).
        return cv::mean(cv::Mat(h, w, CV_8UC3, f.frames[0].data()));
    }
    // Mean brightness of one frame taken with the current settings.
    double FrameMean(int format = 1)
    {
        Frames f;
        f.keep = 1;
        EXPECT_EQ(lib.SetCallback(0, format, &Frames::Callback, &f), 0);
        EXPECT_EQ(lib.Start(0, nullptr, 0, 1), 0);
        EXPECT_TRUE(f.WaitFor(1));
        EXPECT_EQ(lib.Stop(0), 0);
        if (f.frames.empty())
            return 0;
        // Averages the bytes without regard to channels, so a colour frame gives one brightness
        // over its three channels together.
        const auto& data = f.frames[0];
        double sum = 0;
        for (uint8_t v : data)
            sum += v;
        return sum / static_cast<double>(data.size());
    }
    // Declared before lib, so it is destroyed after it: members go in reverse order.
    CScopedEnv env;
    CICubeSDKBinding lib;
};
}  // namespace

TEST_F(SimFixture, EveryParameterHasARangeADefaultAndAValue)
{
    const int ids[] = {117, 1, 2, 19, 109, 111, 3, 112, 12, 7, 8, 13, 15, 6, 9, 10, 11, 106, 107, 108, 110, 115, 113, 116};
    for (int id : ids) {
        SCOPED_TRACE(id);
        ICubeParamRange r{};
        ASSERT_EQ(lib.GetCamParameterRange(0, id, &r), 0);
        EXPECT_LE(r.minimum, r.defaultValue);
        EXPECT_LE(r.defaultValue, r.maximum);
        int32_t v = -1;
        ASSERT_EQ(lib.GetCamParameter(0, id, &v), 0);
        // Enabled parameters are left at their maximum by this loop, so the check also shows that
        // raising one does not move those later in the list off their defaults.
        EXPECT_EQ(v, r.defaultValue);
        if (r.autoAvailable) {
            int32_t state = -1;
            EXPECT_EQ(lib.GetParamAuto(0, id, &state), 0);
            EXPECT_EQ(state, 0);
        }
        if (r.enabled) {
            EXPECT_EQ(lib.SetCamParameter(0, id, r.maximum), 0);
            EXPECT_EQ(lib.GetCamParameter(0, id, &v), 0);
            EXPECT_EQ(v, r.maximum);
            EXPECT_NE(lib.SetCamParameter(0, id, r.maximum + 1), 0);
        } else {
            // Even the default, which is within the range, is refused, so the error comes from the
            // parameter being disabled and not from the value.
            EXPECT_EQ(lib.SetCamParameter(0, id, r.defaultValue), ICUBE_ERR_NOT_ENABLED);
        }
    }
    ICubeParamRange r{};
    EXPECT_EQ(lib.GetCamParameterRange(0, 4242, &r), ICUBE_ERR_PARAM_ID);
    // The exposure needs the rough slider: bits 12 to 19 of its maximum are 47.
    ASSERT_EQ(lib.GetCamParameterRange(0, ICUBE_PARAM_EXPOSURE, &r), 0);
    EXPECT_GT(r.maximum, 0x7FFF);
    // A 47 in these bits alone stands for 47 * 4096 = 192512, far above the 32767 of the check
    // before.
    EXPECT_EQ((r.maximum >> 12) & 0xFF, 47);
    // Gamma 64 is 1.00 and the gamma modes are 0 to 2.
    ASSERT_EQ(lib.GetCamParameterRange(0, ICUBE_PARAM_GAMMA, &r), 0);
    EXPECT_EQ(r.defaultValue, 64);
    ASSERT_EQ(lib.GetCamParameterRange(0, ICUBE_PARAM_GAMMA_MODE, &r), 0);
    EXPECT_EQ(r.minimum, 0);
    EXPECT_EQ(r.maximum, 2);
}

TEST_F(SimFixture, AutomaticControlAndOnePushWhiteBalance)
{
    int32_t state = -1;
    EXPECT_EQ(lib.SetParamAuto(0, ICUBE_PARAM_EXPOSURE, 1), 0);
    EXPECT_EQ(lib.GetParamAuto(0, ICUBE_PARAM_EXPOSURE, &state), 0);
    EXPECT_EQ(state, 1);
    // Goes back to the default automatic state, which is off, undoing the switch above.
    EXPECT_EQ(lib.SetParamAutoDef(0, ICUBE_PARAM_EXPOSURE), 0);
    EXPECT_EQ(lib.GetParamAuto(0, ICUBE_PARAM_EXPOSURE, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(lib.SetParamAuto(0, ICUBE_PARAM_BRIGHTNESS, 1), ICUBE_ERR_NO_AUTO);
    EXPECT_EQ(lib.SetParamOnePush(0, ICUBE_PARAM_GAIN), ICUBE_ERR_NO_AUTO);

    // One push balances the colours of what the camera sees.
    auto imbalance = [&] {
        // Distance of the outer two channels from the middle one, 0 for a grey average. Means of
        // 90, 100 and 120 give 10 + 20 = 30, and the push would then have to bring that below 15.
        // Swapping the outer channels changes nothing.
        const cv::Scalar m = FrameMeans();
        return std::abs(m[0] - m[1]) + std::abs(m[2] - m[1]);
    };
    const double before = imbalance();
    ASSERT_EQ(lib.SetParamOnePush(0, ICUBE_PARAM_WHITE_BALANCE), 0);
    int32_t done = 0;
    int polls = 0;
    // The parameter reads 0 until the push has finished. With 20000 polls at least 1 ms apart, the
    // loop gives up after 20 seconds or more, and the check after it then fails on done still
    // being 0.
    while (done == 0 && polls++ < 20000) {
        ASSERT_EQ(lib.GetCamParameter(0, ICUBE_PARAM_WHITE_BALANCE, &done), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(done, 0);
    int32_t red = 0, blue = 0;
    lib.GetCamParameter(0, ICUBE_PARAM_RED_GAIN, &red);
    lib.GetCamParameter(0, ICUBE_PARAM_BLUE_GAIN, &blue);
    EXPECT_NE(red, 128);
    EXPECT_NE(blue, 128);
    // imbalance starts a new stream, so this frame is taken with the new gains.
    EXPECT_LT(imbalance(), before / 2);

    float ms = 0;
    // Automatic exposure is off again and no exposure value was set here, so this is the time for
    // the setting the camera opened with.
    EXPECT_EQ(lib.GetExposure(0, &ms), 0);
    EXPECT_FLOAT_EQ(ms, 33.0f);
}

TEST_F(SimFixture, SettingsVisiblyChangeTheFrames)
{
    // Baseline taken before any setting is touched. Each case below puts the old value back, so
    // its effect is compared with this one alone and the cases do not add up.
    const double nominal = FrameMean();
    struct Case {
        int id;
        int value;
        bool brighter;
    };
    // Inverting darkens the picture only if it is bright to begin with: with a mean m it becomes
    // about 255 - m, which is below m - 10 when m is above 132.5.
    const Case cases[] = {{ICUBE_PARAM_BRIGHTNESS, 200, true}, {ICUBE_PARAM_BRIGHTNESS, 40, false},
                          {ICUBE_PARAM_GAIN, 64, true},        {ICUBE_PARAM_GAIN, 12, false},
                          {ICUBE_PARAM_EXPOSURE, 6600, true},  {ICUBE_PARAM_EXPOSURE, 1000, false},
                          {ICUBE_PARAM_INVERT, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << "=" << c.value);
        int32_t old = 0;
        ASSERT_EQ(lib.GetCamParameter(0, c.id, &old), 0);
        ASSERT_EQ(lib.SetCamParameter(0, c.id, c.value), 0);
        const double mean = FrameMean();
        if (c.brighter)
            EXPECT_GT(mean, nominal + 10);
        else
            EXPECT_LT(mean, nominal - 10);
        ASSERT_EQ(lib.SetCamParameter(0, c.id, old), 0);
    }
    // Contrast spreads the values apart.
    auto spread = [&] {
        Frames f;
        f.keep = 1;
        lib.SetCallback(0, 0, &Frames::Callback, &f);
        lib.Start(0, nullptr, 0, 1);
        f.WaitFor(1);
        lib.Stop(0);
        // Format 0 delivers one byte per pixel. The size is fixed here, so this works for the 640
        // by 480 mode the camera opens in.
        cv::Mat grey(480, 640, CV_8U, f.frames[0].data());
        cv::Scalar mean, dev;
        cv::meanStdDev(grey, mean, dev);
        return dev[0];
    };
    const double flat = spread();
    ASSERT_EQ(lib.SetCamParameter(0, ICUBE_PARAM_CONTRAST, 220), 0);
    EXPECT_GT(spread(), flat * 1.3);
}

TEST_F(SimFixture, FramesMoveAndComeInEachModesSize)
{
    Frames f;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    EXPECT_EQ(lib.IsStarted(0), 1);
    // A second Start is refused and leaves the running stream alone: the frames waited for next
    // still arrive.
    EXPECT_EQ(lib.Start(0, nullptr, 0, 1), ICUBE_ERR_BUSY);
    ASSERT_TRUE(f.WaitFor(3));
    ASSERT_EQ(lib.Stop(0), 0);
    EXPECT_EQ(lib.IsStarted(0), 0);
    ASSERT_EQ(f.frames[0].size(), 640u * 480u * 3u);
    EXPECT_NE(f.frames[0], f.frames[2]);  // the cells drift
    int32_t good = 0;
    EXPECT_EQ(lib.GetGoodFrames(0, &good), 0);
    // At least 3, not exactly: the stream runs on between the third frame and Stop.
    EXPECT_GE(good, 3);

    // Goes in as the room in modes and comes back as the number of modes.
    int32_t count = 10;
    int32_t modes[10] = {};
    ASSERT_EQ(lib.GetModeList(0, &count, modes), 0);
    ASSERT_EQ(count, 8);
    const int sizes[8][2] = {{320, 240}, {640, 480}, {752, 480}, {800, 600},
                             {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
    for (int m = 0; m < 8; ++m) {
        SCOPED_TRACE(m);
        ASSERT_EQ(lib.SetMode(0, m), 0);
        int32_t mode = -1, w = 0, h = 0;
        ASSERT_EQ(lib.GetMode(0, &mode), 0);
        EXPECT_EQ(mode, m);
        ASSERT_EQ(lib.GetSize(0, &w, &h), 0);
        EXPECT_EQ(w, sizes[m][0]);
        EXPECT_EQ(h, sizes[m][1]);
    }
    EXPECT_EQ(lib.SetMode(0, 8), ICUBE_ERR_ARGUMENT);
    EXPECT_EQ(lib.SetMode(0, -1), ICUBE_ERR_ARGUMENT);

    // The largest mode streams its full frame.
    Frames big;
    big.keep = 1;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &big), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    ASSERT_TRUE(big.WaitFor(1));
    lib.Stop(0);
    EXPECT_EQ(big.frames[0].size(), 2048u * 1536u * 3u);
}

TEST_F(SimFixture, ASettingChangedDuringTheStreamShowsInTheFramesAfterIt)
{
    auto mean = [](const std::vector<uint8_t>& data) {
        double sum = 0;
        for (uint8_t v : data)
            sum += v;
        return sum / static_cast<double>(data.size());
    };
    Frames f;
    f.keep = 1;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    ASSERT_TRUE(f.WaitFor(1));
    const double before = mean(f.frames[0]);
    ASSERT_EQ(lib.SetCamParameter(0, ICUBE_PARAM_INVERT, 1), 0);
    {
        // Clearing and raising keep under one lock stops the callback from storing a frame between
        // the two steps.
        std::lock_guard<std::mutex> lock(f.mutex);
        f.frames.clear();
        f.keep = 2;  // the first may have been on its way before the change
    }
    ASSERT_TRUE(f.WaitFor(2));
    ASSERT_EQ(lib.Stop(0), 0);
    // A mean of 140 should turn into about 115. The tolerance of 6 leaves room for the picture
    // moving between the two frames.
    EXPECT_NEAR(mean(f.frames[1]), 255 - before, 6);
}

TEST_F(SimFixture, RegionOfInterestAndSkippingShrinkTheFrame)
{
    ASSERT_EQ(lib.SetResolutionParam(0, 16, 8, 320, 200), 0);
    int32_t w = 0, h = 0;
    ASSERT_EQ(lib.GetSize(0, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // Refused because the region would end at column 400 + 320 = 720, beyond the 640 of this mode.
    EXPECT_EQ(lib.SetResolutionParam(0, 400, 0, 320, 200), ICUBE_ERR_ARGUMENT);
    // Skipping in both directions halves the region of interest: 320 by 200 becomes 160 by 100.
    ASSERT_EQ(lib.SetBinSkip(0, 1, 1), 0);
    ASSERT_EQ(lib.GetSize(0, &w, &h), 0);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 100);
    Frames f;
    f.keep = 1;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    ASSERT_TRUE(f.WaitFor(1));
    lib.Stop(0);
    EXPECT_EQ(f.frames[0].size(), 160u * 100u * 3u);
    // A new mode is seen whole again.
    ASSERT_EQ(lib.SetMode(0, 3), 0);
    // The new mode drops the region by itself, but skipping is switched off explicitly, so the
    // size below says nothing about whether a mode change resets skipping.
    ASSERT_EQ(lib.SetBinSkip(0, 0, 0), 0);
    ASSERT_EQ(lib.GetSize(0, &w, &h), 0);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(SimFixture, ACameraWithoutColourRefusesColourParameters)
{
    env.Set("QLX_CAMSIM_MONO", "1");
    lib.Close(0);
    ASSERT_EQ(lib.Open(0), 0);  // the setting is read at open
    char name[16] = {};
    ASSERT_EQ(lib.GetName(0, name), 0);
    EXPECT_STREQ(name, "QLXSIM-3M MONO");
    const int colour[] = {19, 109, 9, 10, 11, 106, 107, 108, 110, 116, 117};
    for (int id : colour)
        EXPECT_EQ(lib.SetCamParameter(0, id, 1), ICUBE_ERR_COLOR_ONLY) << id;
    EXPECT_EQ(lib.SetCamParameter(0, ICUBE_PARAM_BRIGHTNESS, 100), 0);
    EXPECT_EQ(lib.SetParamOnePush(0, ICUBE_PARAM_WHITE_BALANCE), ICUBE_ERR_COLOR_ONLY);
    // Its colour frames are grey.
    Frames f;
    f.keep = 1;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    ASSERT_TRUE(f.WaitFor(1));
    lib.Stop(0);
    const auto& px = f.frames[0];
    // Steps by 997 whole pixels, so i stays on the first byte of a pixel. In a 640 by 480 frame
    // that samples 309 pixels rather than 307200.
    for (size_t i = 0; i < px.size(); i += 3 * 997)
        ASSERT_TRUE(px[i] == px[i + 1] && px[i + 1] == px[i + 2]) << i;
}

TEST_F(SimFixture, FaultsAreReadAtEachInitAndOpen)
{
    lib.Close(0);
    // "@n": n calls succeed before the fault; the count starts again at open.
    env.Set("QLX_CAMSIM_FAIL", "GetMode:-7@2,ICubeSDK_Stop:-3");
    ASSERT_EQ(lib.Open(0), 0);
    int32_t mode = 0;
    EXPECT_EQ(lib.GetMode(0, &mode), 0);
    EXPECT_EQ(lib.GetMode(0, &mode), 0);
    // Two calls have succeeded, so the third fails, and the fault then lasts: the fourth fails as
    // well.
    EXPECT_EQ(lib.GetMode(0, &mode), -7);
    EXPECT_EQ(lib.GetMode(0, &mode), -7);
    // This fault has no "@n", so the first call already fails. It is given by the full function
    // name, while GetMode was given without the prefix.
    EXPECT_EQ(lib.Stop(0), -3);
    env.Set("QLX_CAMSIM_FAIL", nullptr);
    // Clearing the variable is not enough for a camera already open; the reopening makes it count.
    lib.Close(0);
    ASSERT_EQ(lib.Open(0), 0);
    EXPECT_EQ(lib.GetMode(0, &mode), 0);
    EXPECT_EQ(lib.Stop(0), 0);

    env.Set("QLX_CAMSIM_DEVICES", "3");
    EXPECT_EQ(lib.Init(), 3);
    EXPECT_EQ(lib.IsOpen(0), 0);  // a new enumeration closes the cameras
    char name[16];
    // Works on a camera that has been enumerated but not opened. With three devices the valid
    // indexes are 0 to 2.
    EXPECT_EQ(lib.GetName(2, name), 0);
    EXPECT_EQ(lib.GetName(3, name), ICUBE_ERR_INDEX);
    env.Set("QLX_CAMSIM_DEVICES", "0");
    EXPECT_EQ(lib.Init(), 0);
    EXPECT_EQ(lib.Open(0), ICUBE_ERR_INDEX);
    env.Set("QLX_CAMSIM_DEVICES", nullptr);
    EXPECT_EQ(lib.Init(), 1);
}

TEST_F(SimFixture, BrokenFramesAreCounted)
{
    env.Set("QLX_CAMSIM_BAD_EVERY", "2");
    lib.Close(0);
    ASSERT_EQ(lib.Open(0), 0);
    Frames f;
    f.keep = 6;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    ASSERT_TRUE(f.WaitFor(6));
    lib.Stop(0);
    int32_t broken = 0, good = 0;
    lib.GetBrokenFrames(0, &broken);
    lib.GetGoodFrames(0, &good);
    EXPECT_GE(broken, 3);
    // Good and broken frames alternate, so the counts differ by at most one wherever Stop falls.
    // Six frames already give the three broken ones asked for above.
    EXPECT_LE(std::abs(broken - good), 1);
}

TEST_F(SimFixture, StopDoesNotHangOnACallbackBlockedOnTheStoppingThread)
{
    // The callback blocks until the stopping thread has returned from Stop,
    // as a synchronous message to a busy user-interface thread would.
    env.Set("QLX_CAMSIM_STOP_JOINS", "0");
    // The fixture opened the camera before the variable was set. Init reads the environment again
    // and closes the cameras, so Open has to follow.
    ASSERT_EQ(lib.Init(), 1);
    ASSERT_EQ(lib.Open(0), 0);
    std::promise<void> stopped;
    std::shared_future<void> stoppedFuture = stopped.get_future().share();
    std::atomic<int> calls{0};
    Frames f;
    f.inside = [&] {
        // Blocks the first call alone; a later one would pass straight through and show up in
        // calls.
        if (calls++ == 0)
            stoppedFuture.wait();
    };
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    // Waits until the callback is really inside, as Stop might otherwise come before the first
    // frame and prove nothing.
    while (calls == 0)
        std::this_thread::yield();
    ASSERT_EQ(lib.Stop(0), 0);
    stopped.set_value();
    // The frame is stored after the hook returns, so its arrival shows that the released callback
    // has run on. f must still exist at this point.
    ASSERT_TRUE(f.WaitFor(1));
    // The blocked callback finishes; no further callback follows the stop.
    EXPECT_EQ(lib.Close(0), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(SimFixture, NoCallbackRunsOnceStopHasReturned)
{
    std::atomic<bool> inside{false};
    std::atomic<int> calls{0};
    Frames f;
    f.inside = [&] {
        inside = true;
        ++calls;
        // Keeps the callback busy long enough that a Stop returning too early would find inside
        // still true.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        inside = false;
    };
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
        while (calls == 0)
            std::this_thread::yield();
        ASSERT_EQ(lib.Stop(0), 0);
        EXPECT_FALSE(inside);
        const int after = calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(calls, after);
        // Reset while no stream runs, so that the next round waits for a callback of its own.
        calls = 0;
    }
}

// By default Stop joins the streaming thread: a callback far slower than the
// quarter-second escape has finished when Stop returns.
TEST_F(SimFixture, StopWaitsForASlowCallbackByDefault)
{
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    Frames f;
    f.inside = [&] {
        // The first call is slow and sets finished at its end, so finished is true after Stop only
        // if Stop waited out the full 600 ms.
        if (calls++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            finished = true;
        }
    };
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    while (calls == 0)
        std::this_thread::yield();
    ASSERT_EQ(lib.Stop(0), 0);
    EXPECT_TRUE(finished);
    EXPECT_EQ(calls, 1);
}

TEST_F(SimFixture, TheCallbackMayStopTheStreamItself)
{
    std::atomic<int> calls{0};
    Frames f;
    f.inside = [&] {
        if (calls++ == 0) {
            // Runs on the streaming thread, where a Stop that joined that thread would wait for
            // itself.
            EXPECT_EQ(lib.Stop(0), 0);
        }
    };
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &f), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    // The hook runs first, so this frame is stored after Stop has returned inside the callback.
    ASSERT_TRUE(f.WaitFor(1));
    EXPECT_EQ(lib.Close(0), 0);
    EXPECT_EQ(calls, 1);
    // A fresh start works after that.
    ASSERT_EQ(lib.Open(0), 0);
    Frames g;
    ASSERT_EQ(lib.SetCallback(0, 1, &Frames::Callback, &g), 0);
    ASSERT_EQ(lib.Start(0, nullptr, 0, 1), 0);
    EXPECT_TRUE(g.WaitFor(2));
    lib.Stop(0);
}

TEST_F(SimFixture, SavesAFrameAndAShortVideo)
{
    QTemporaryDir dir;
    const QByteArray bmp = QFile::encodeName(dir.filePath(QStringLiteral("frame.bmp")));
    // No stream has been started: saving a picture does not need one.
    ASSERT_EQ(lib.SaveToFile(0, bmp.constData()), 0);
    const QImage image(QString::fromLocal8Bit(bmp));
    EXPECT_EQ(image.width(), 640);
    EXPECT_EQ(image.height(), 480);
    EXPECT_NE(lib.SaveToFile(0, dir.filePath(QStringLiteral("no/such/dir/x.bmp")).toUtf8().constData()), 0);

    const QString avi = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_EQ(lib.SaveAvi(0, QFile::encodeName(avi).constData(), 5), 0);
    QFile f(avi);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(12);
    // An AVI file is a RIFF container: bytes 0 to 3 are the tag, 4 to 7 a size that is not checked
    // here, and 8 to 11 the form type.
    EXPECT_TRUE(head.startsWith("RIFF"));
    EXPECT_EQ(head.mid(8, 4), QByteArray("AVI "));
}

TEST_F(SimFixture, VersionTextsAndTrigger)
{
    char text[64];
    EXPECT_EQ(lib.GetVersion(text, sizeof text), 0);
    EXPECT_GT(strlen(text), 0u);
    EXPECT_EQ(lib.GetSerialNum(0, text, sizeof text), 0);
    EXPECT_STREQ(text, "SIM10001");
    // A buffer length of 0 is refused, as there is no room even for the terminating null.
    EXPECT_EQ(lib.GetFWVersion(0, text, 0), ICUBE_ERR_ARGUMENT);
    // In external-trigger mode no frame comes without a trigger.
    ASSERT_EQ(lib.SetTrigger(0, 1), 0);
    int32_t trigger = 0;
    EXPECT_EQ(lib.GetTrigger(0, &trigger), 0);
    EXPECT_EQ(trigger, 1);
    ASSERT_EQ(lib.SetTrigger(0, 0), 0);
    EXPECT_EQ(lib.SetDisplayMode(0, 1), 0);
    EXPECT_EQ(lib.SetDisplayMode(0, 7), ICUBE_ERR_ARGUMENT);
}
