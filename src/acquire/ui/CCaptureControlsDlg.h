#pragma once
// The capture device's settings dialog, built from the device's own
// controls and ranges: a slider and a number for each integer control, a
// check box for each switch, a list for each menu, a button for each action.
// A value is written as soon as its control changes; what the device
// refuses, and why, shows in the status line at the bottom. Controls an
// automatic mode rules are disabled while it is on.
#include "acquire/CCaptureDevice.h"

#include <QDialog>

#include <map>

class CCaptureCamControl;
class QLabel;
class QWidget;

class CCaptureControlsDlg : public QDialog {
    Q_OBJECT
public:
    CCaptureControlsDlg(CCaptureCamControl& camera, QWidget* parent);

    // The widget that edits the control with that id (slider, check box,
    // list or button), or null when the device has no such control.
    QWidget* Editor(uint32_t id) const;
    QString StatusText() const;
    // Reads every control back from the device.
    void Refresh();
    // Writes value to the control as the editor would.
    void Write(uint32_t id, int value);

private:
    struct Row {
        CaptureControl control;
        QWidget* editor = nullptr;      // QSlider, QCheckBox, QComboBox or QPushButton
        class QSpinBox* number = nullptr;
    };
    void Build();
    void Show(Row& row, const CaptureControl& now);
    void ResetAll();
    void SetStatus(const QString& text);

    CCaptureCamControl& camera;
    std::map<uint32_t, Row> rows;
    QLabel* status = nullptr;
    bool filling = false;
};
