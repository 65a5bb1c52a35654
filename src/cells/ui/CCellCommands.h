#pragma once
// The main frame's side of the cell measurement: the modeless dialog it
// owns, ID_TOOL_CELL, the CELL_MEASURE_MESSAGE requests and the numbered
// rectangles drawn over the image.
#include <QObject>
#include <cstdint>

class CBlobCtrlDlg;
class CImageView;
class CFrameHost;
class CSharedImage;
class CSystemProperty;

// What the cells overlay of one view shows: the last run's rectangles while
// on, the one picked in the dialog's list in red.
class CCellOverlay : public QObject {
    Q_OBJECT
public:
    explicit CCellOverlay(CImageView& view);
    static CCellOverlay* Of(const CImageView& view);

    bool shown = false;
    int selectedBlob = -1;
    void Hide()
    {
        shown = false;
        selectedBlob = -1;
    }
};

class CCellCommands {
public:
    // Measures the picture image is, in the units of the settings' scale.
    CCellCommands(CFrameHost& frame, CImageView& view, CSharedImage& image, CSystemProperty& settings);

    // CELL_MEASURE_MESSAGE, called synchronously by the dialog.
    intptr_t OnCellMeasure(int notifyCode, intptr_t notifyArg);
    void Toggle();  // ID_TOOL_CELL

    CBlobCtrlDlg* cellDialog = nullptr;  // owned by the frame (Qt parent)
    int cellOn = 0;
    CCellOverlay* overlay = nullptr;  // a child of the view

private:
    void HandThreshold(int level);
    CFrameHost& frame;
    CImageView& view;
    CSharedImage& image;
    CSystemProperty& systemProperty;
};

// Creates the dialog (hidden) and registers the command and the overlay.
CCellCommands* InstallCellMeasurement(CFrameHost& frame, CImageView& view, CSharedImage& image, CSystemProperty& settings);
