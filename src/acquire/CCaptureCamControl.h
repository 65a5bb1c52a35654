#pragma once
// The capture-device camera (V4L2 through libv4l2): the first device listed,
// streaming from its own thread into CKepAcquisition from the start-up on;
// the view's frame timer asks the grab thread for each frame. A device that
// stops delivering is reported lost and opened again at the next live start.
// The frame size chosen and the control values set are kept per device name
// in the settings and used again at the next start.
#include "acquire/CCameraDialogMakers.h"
#include "acquire/CGrabControl.h"
#include "acquire/CKepAcquisition.h"

#include <QPointer>

class CIniFileCtrl;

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

    std::vector<CameraFrameSize> FrameSizes() const override;
    int FrameSizeIndex() const override;
    // Opens the device again at that size and keeps the choice: 0; negative
    // (reported) when it cannot be opened, at any size.
    int SetFrameSize(int index) override;

    bool HasParameterDialog() const override { return static_cast<bool>(createParameterDialog); }
    void SetDialogMakers(const CCameraDialogMakers& makers) override { createParameterDialog = makers.capture; }
    int ShowParameterDialog(QObject* parent) override;

    // The open device's controls (a control it lacks is not there).
    std::vector<CaptureControl> Controls();
    // A CaptureControlResult; a value the device takes is kept for the next start.
    int SetControl(uint32_t id, int value, int* applied = nullptr);
    int GetControl(uint32_t id, int& value);

    // Lists the devices and starts the first: 1 started, 0 no device or it
    // failed to start (reported; frameBuffer unchanged).
    int Start();

    // Where sizes and control values are kept (null: nowhere).
    CIniFileCtrl* settings = nullptr;
    CKepAcquisition acquisition;
    QString cameraNames[MAX_CAMERA_NAMES];
    std::function<QObject*(CCaptureCamControl& camera, QObject* parent)> createParameterDialog;
    // The parameter dialog created last; destroyed with the camera.
    QPointer<QObject> paramDialog;

    // The settings keys of this device's size and of one of its controls.
    QString SizeKey() const;
    QString ControlKey(uint32_t id) const;

private:
    // Opens the listed device at size and starts streaming; false (with
    // acquisition.openResult) when it cannot.
    bool OpenAt(CaptureSize size);
    // Opens at the size kept for the device, or its largest.
    bool OpenAtKeptSize();
    // Sets the control values kept for the device.
    void RestoreControls();
    // Sizes frameBuffer for the device's frames.
    void SizeFrameBuffer();
    // Tells the operator why the device could not be opened.
    void ReportOpenFailure() const;

    std::vector<CaptureSize> sizes;  // of the device as last opened
};
