#pragma once
// The NET iCube camera, through its vendor library bound at run time. The
// camera streams by itself: the library calls FrameCallback on a thread of its
// own, which copies the frame into frameBuffer and hands it to the view.
#include "acquire/CCameraDialogMakers.h"
#include "acquire/CGrabControl.h"
#include "acquire/CICubeSDKBinding.h"
#include "image/CSharedImage.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <string>

class QObject;

enum CaptureState { CAPTURE_IDLE = 0, CAPTURE_LIVE = 1, CAPTURE_STILL = 2 };

class CNETCamControl : public CGrabControl {
public:
    static constexpr int MODE_COUNT = 8;
    static constexpr int MODE_LIST_SIZE = 10;
    // Frame size of each resolution mode, as the menu names them.
    static constexpr int MODE_SIZE[MODE_COUNT][2] = {{320, 240},   {640, 480},   {752, 480},   {800, 600},
                                                     {1024, 768},  {1280, 1024}, {1600, 1200}, {2048, 1536}};

    CNETCamControl();
    ~CNETCamControl() override;

    int Open() override;
    int Close() override;
    // A still: starts a one-frame stream when none runs.
    int Grab() override;
    int Connect() override;

    // Starts streaming to FrameCallback: 0, -20 already streaming, -11 / -12
    // / -15 a failing library call.
    int StartStream() override;
    // The view's stop: ends the stream; on success the capture state, frame
    // number and broken-frame count return to 0, on failure "Error Stop".
    int StopStream() override;
    bool Available() const override { return true; }
    FramePacing Pacing() const override { return FRAMES_BY_CALLBACK; }

    // The resolution modes are the frame sizes.
    std::vector<CameraFrameSize> FrameSizes() const override;
    int FrameSizeIndex() const override { return currentMode; }
    int SetFrameSize(int index) override { return SetResolution(index); }
    bool UsesResolutionModes() const override { return true; }
    // Switches the resolution mode: 0, -1 mode above 7, -2 / -3 / -4 a failing call.
    int SetResolution(int mode);

    bool HasParameterDialog() const override { return true; }
    void SetDialogMakers(const CCameraDialogMakers& makers) override;
    // Opens the camera parameter dialog with parent as owner. 0.
    int ShowParameterDialog(QObject* parent) override;

    static int32_t FrameCallback(void* frame, int32_t bytes, void* context);

    // The library file looked for (a test can name one that does not exist).
    std::string libraryName = "libICubeSDK.so";
    const CICubeSDKBinding& Library() const { return library; }

    int32_t cameraIndex = 0;
    int32_t currentMode = 0;
    int32_t modeList[MODE_LIST_SIZE] = {};
    std::atomic<int32_t> frameNumber{0};
    std::atomic<int32_t> captureState{CAPTURE_IDLE};
    std::atomic<int32_t> brokenFrames{0};
    // The image whose view hears of frames (set by the owner); null: nobody.
    CSharedImage* frameOwner = nullptr;
    // The camera parameter dialog created last; destroyed with the camera control.
    QPointer<QObject> paramDialog;
    // Makes the parameter dialog (installed by the user interface).
    std::function<QObject*(CNETCamControl& camera, QObject* parent)> createParameterDialog;

private:
    // Library failures: a message box on the user-interface thread, the log
    // elsewhere (worker threads never show messages).
    static void Report(const char* text);
    // The camera's mode and frame size into the members; -3 or -4 (reported) on failure.
    int ReadModeAndSize();
    // The format flag of SetCallback.
    int32_t FormatFlag() const { return frameChannels == 1 ? 0 : 1; }
    // StartStream, entering state (live or still) once the library runs, so
    // that the first frame already sees it.
    int StartStreamAs(int32_t state);
    // Refuses or accepts again the callback's sends to the view.
    void RefuseViewSends(bool refuse);

    CICubeSDKBinding library;
    // Set once the camera is closing: late callbacks are dropped.
    std::atomic<bool> closing{false};
    // True from just before the library starts until the stop: frames of a
    // stream already stopped are dropped.
    std::atomic<bool> streaming{false};
    // Counts starts: a callback of an earlier stream that is still finishing
    // leaves the new stream's frame numbers alone.
    std::atomic<uint32_t> streamGeneration{0};
    // Set once the frame of a still capture has asked the view to stop.
    std::atomic<bool> stillStopPosted{false};
    // Set once the broken-frame count could not be read (logged once a stream).
    std::atomic<bool> countUnreadable{false};
};
