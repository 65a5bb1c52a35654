#pragma once
// The frame's ツール commands "画像合成" and "画像連結": each opens its dialog
// modally on a copy of the image on screen. Nothing comes back to the main
// image; a result is saved from the dialog and opened again.
class CFrameHost;
class CSharedImage;

void InstallComposeCommands(CFrameHost& frame, CSharedImage& image);
