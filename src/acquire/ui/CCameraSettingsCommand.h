#pragma once
// The camera-settings command of the frame and the maker of the camera
// parameter dialog the NET camera control opens.
class CMainFrame;
class CNimoViewerApp;

void InstallCameraSettings(CMainFrame& frame, CNimoViewerApp& app);
