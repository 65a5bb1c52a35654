#pragma once
// The capture-device camera (V4L2 through libv4l2): the first device listed,
// streaming from its own thread into CKepAcquisition from the start-up on;
// the view's frame timer asks the grab thread for each frame. A device that
// stops delivering is reported lost and opened again at the next live start.
#include "acquire/CCameraDialogMakers.h"
#include "acquire/CGrabControl.h"
#include "acquire/CKepAcquisition.h"

#include <QPointer>

class CCaptureCamControl : public CGrabControl {
public:
    static constexpr int MAX_CAMERA_NAMES = 4;

    CCaptureCamControl();
    ~CCaptureCamControl() override;

    int Open() override { return 1; }
    // Start: the result of Connect.
    int Connect() override { return Start(); }
    // Stops the device. 1.
    int Close() override;
    // A device lost since the last live display is opened again: 1 running,
    // negative (reported) when it cannot be.
    int StartStream() override;
    int StopStream() override { return 0; }
    // The device's latest frame into frameBuffer, upright: 0; -2 once the
    // device is lost (the buffer keeps the last whole frame).
    int Grab() override;
    bool Available() const override { return true; }
    FramePacing Pacing() const override { return FRAMES_PACED_BY_VIEW; }
    QString DeviceName() const override { return cameraNames[0]; }

    bool HasParameterDialog() const override { return static_cast<bool>(createParameterDialog); }
    void SetDialogMakers(const CCameraDialogMakers& makers) override { createParameterDialog = makers.capture; }
    int ShowParameterDialog(QObject* parent) override;

    // Lists the devices and starts the first: 1 started, 0 no device or it
    // failed to start (frameBuffer unchanged).
    int Start();

    CKepAcquisition acquisition;
    QString cameraNames[MAX_CAMERA_NAMES];
    std::function<QObject*(CCaptureCamControl& camera, QObject* parent)> createParameterDialog;
    // The parameter dialog created last; destroyed with the camera.
    QPointer<QObject> paramDialog;

private:
    // Sizes frameBuffer for the device's frames.
    void SizeFrameBuffer();
};
