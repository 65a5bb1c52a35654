#pragma once
// The recording commands (record, stop, settings) with their menu states, on
// the command target of the window that routes them.
#include <functional>

class CCommandTarget;
class CFrameHost;
class CImageMeasure;
class CImageView;
class CVideoRecorder;
class CVideoSetDlg;
class QWidget;

struct VideoCommandHooks {
    // Asked before anything is prepared: the questions that starting live
    // display asks (unsaved measurements). False: nothing starts.
    std::function<bool()> confirmStart;
    // Starts live display when it is idle, as ID_CAMERA_LIVE does; false
    // when it did not start (nothing may start then).
    std::function<bool()> startLiveIfIdle;
    // Parent of the settings dialog.
    std::function<QWidget*()> dialogParent;
    // Runs the settings dialog modally; tests drive it instead.
    std::function<int(CVideoSetDlg&)> execDialog;
    // True while there is a picture to record (a view); without it
    // recording stays disabled. Unset: always.
    std::function<bool()> hasPictureSource;
};

void InstallVideoCommands(CCommandTarget& target, CVideoRecorder& recorder, VideoCommandHooks hooks = {});

// The commands on the main frame: the dialog runs through the frame's modal
// runner, recording starts live display through the view's live command (with
// no camera it records the picture on screen), and a status-bar field
// ("recordingField") shows "録画中" with the file's name while a recording runs.
// shownView is the view whose picture is recorded, null while there is none;
// its measurements are those measure holds.
void InstallVideoCommands(CFrameHost& frame, std::function<CImageView*()> shownView, CImageMeasure& measure,
                          CVideoRecorder& recorder);
