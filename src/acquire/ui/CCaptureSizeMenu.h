#pragma once
// The camera menu's frame-size choice for a camera with a list of sizes of
// its own (the capture device): "フレームサイズ" lists the device's sizes with
// the one in use checked; a choice opens the device at that size, and is kept
// for the next start. Cameras with fixed resolution modes keep the
// resolution commands instead.
class CFrameHost;
class CGrabControl;
class CImageView;
class QMenu;

// Installs the menu; returns it, or null when the camera has no size list.
QMenu* InstallCaptureSizeMenu(CFrameHost& frame, CImageView& view, CGrabControl& camera);
