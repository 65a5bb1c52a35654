#pragma once
// The ten measuring tools as a mode of the image view: the commands that pick
// a tool, show or hide the measurements and switch the labels; point
// collection, the double-click commit and the right-button step-back; the
// cyan rubber band and the status-bar read-outs.
#include "image/ui/CViewMouseMode.h"
#include "measure/ToolModes.h"

#include <QPoint>
#include <QString>
#include <array>
#include <functional>

class CImageMeasure;
class CImageView;
class QPainter;
struct CViewTransform;

// The tool chosen and the points placed with it, on one view.
class CMeasureToolMode : public CViewMouseMode {
public:
    explicit CMeasureToolMode(const CImageView& view) : view(view) {}
    static CMeasureToolMode* Of(const CImageView& view);

    int toolMode = TOOL_NONE;
    int clickCount = 0;
    // The points placed so far are a committed item now: its rubber band is not drawn.
    bool bandCommitted = false;
    std::array<QPoint, MAX_TOOL_POINTS> clickPoints{};  // the tools other than length and centre circle
    QPoint firstPoint, secondPoint;                    // length and centre circle
    bool polygonClosing = false;
    int labelMode = LABEL_NUMBERS;

    bool MeasurementsHidden() const { return toolMode == TOOL_HIDDEN; }
    // The view's cursor in image pixels.
    QPoint Cursor() const;

    bool Tracking(const CImageView&) const override { return toolMode != TOOL_NONE; }
    void LeftDown(CImageView& view, QMouseEvent&) override;
    void LeftDoubleClick(CImageView& view, QMouseEvent&) override;
    void RightDown(CImageView& view, QMouseEvent&) override;
    void ToolStarting(CImageView&, int tool) override;
    void NewPicture(CImageView&) override;

private:
    const CImageView& view;
};

// How one tool collects its points, commits them and shows them while they
// are being placed.
struct MeasureToolSpec {
    int mode;            // TOOL_...
    int command;         // ID_MEASURE_...
    int points;          // points to collect
    int stepBackMax;     // the right button steps back while clickCount is 1...this
    bool twoFieldPoints; // firstPoint/secondPoint instead of clickPoints
    // Commits when the points are complete; the tool's counters are adjusted.
    void (*commit)(CMeasureToolMode& tool, CImageMeasure& store);
    void (*rubberBand)(QPainter& painter, const CMeasureToolMode& tool, double zoom, QPoint moving);
    // The read-out text, empty when the tool shows none at this point.
    QString (*readout)(const CMeasureToolMode& tool, QPoint moving, int decimals);
};

// The table of tools, one row per measuring mode; null for other modes.
const MeasureToolSpec* MeasureToolFor(int mode);

// Status-bar text when a commit finds the store full.
QString StoreFullMessage();

// Installs the commands, the mouse mode and the rubber-band overlay on the view.
void InstallMeasureTools(CImageView& view);

// Toolbar/menu actions, also for code outside the commands.
void SelectMeasureTool(CImageView& view, int mode);
void ToggleMeasurementsShown(CImageView& view);
// False while ID_MEASURE_SHOW has hidden them (true on a view without the tools).
bool MeasurementsShown(const CImageView& view);

// The point the rubber band follows: the cursor, or the last point once all
// are placed.
QPoint RubberBandMovingPoint(const CMeasureToolMode& tool);
