#pragma once
// The image view's filter, undo/redo and colour-mode commands with their menu
// states, and the threshold popup that black and white brings up.
#include "image/CUndoHistory.h"

#include <QObject>
#include <QRect>

class CImageView;
class CThresholdDlg;

// The filters' undo and redo steps of the picture a view shows: a child of the
// view, emptied whenever the view takes a new picture.
class CPictureUndo : public QObject {
    Q_OBJECT
public:
    explicit CPictureUndo(CImageView& view);
    // The view's, made by InstallFilterCommands; null before.
    static CPictureUndo* Of(const CImageView& view);

    CUndoHistory steps;
};

// Creates the view's threshold popup (hidden) and registers the commands on
// the view's command target.
void InstallFilterCommands(CImageView& view);

// The view window's rectangle in screen coordinates, where the popup goes.
QRect ViewScreenRect(const CImageView& view);

// The view's threshold popup, made by InstallFilterCommands; null before.
CThresholdDlg* ThresholdDialog(const CImageView& view);
