#pragma once
// The camera-settings command of the frame and the maker of the camera
// parameter dialog the NET camera control opens.
class CFrameHost;
class CNimoViewerApp;

void InstallCameraSettings(CFrameHost& frame, CNimoViewerApp& app);
