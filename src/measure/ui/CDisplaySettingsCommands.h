#pragma once
// The 測定 > 表示設定 commands of the image view: colour and width of new
// items, the label font, the decimals.
class CImageView;
class CSystemProperty;

void InstallDisplaySettingsCommands(CImageView& view, CSystemProperty& settings);
