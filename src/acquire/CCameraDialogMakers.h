#pragma once
// Makers of the cameras' parameter dialogs, installed by the user interface
// (the cameras themselves have no widgets). Each camera takes the one that
// fits it (CGrabControl::SetDialogMakers); a maker returns the dialog shown.
#include <functional>

class CNETCamControl;
class CCaptureCamControl;
class QObject;

struct CCameraDialogMakers {
    std::function<QObject*(CNETCamControl& camera, QObject* parent)> net;
    std::function<QObject*(CCaptureCamControl& camera, QObject* parent)> capture;
};
