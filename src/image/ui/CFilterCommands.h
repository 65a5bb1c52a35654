#pragma once
// The image view's filter, undo/redo and colour-mode commands with their menu
// states, and the threshold popup that black and white brings up.
#include <QRect>

class CImageView;
class CThresholdDlg;

// Creates the view's threshold popup (hidden) and registers the commands on
// the view's command target.
void InstallFilterCommands(CImageView& view);

// The view window's rectangle in screen coordinates, where the popup goes.
QRect ViewScreenRect(const CImageView& view);

// The view's threshold popup, made by InstallFilterCommands; null before.
CThresholdDlg* ThresholdDialog(const CImageView& view);
