#pragma once
// The ten measuring tools as a mode of the image view: the commands that pick
// a tool, show or hide the measurements and switch the labels; point
// collection, the double-click commit and the right-button step-back; the
// cyan rubber band and the status-bar read-outs.
#include "measure/ToolModes.h"

#include <QPoint>
#include <QString>
#include <functional>

class CImageMeasure;
class CImageView;
class QPainter;
struct CViewTransform;

// How one tool collects its points, commits them and shows them while they
// are being placed.
struct MeasureToolSpec {
    int mode;            // TOOL_...
    int command;         // ID_MEASURE_...
    int points;          // points to collect
    int stepBackMax;     // the right button steps back while clickCount is 1...this
    bool twoFieldPoints; // firstPoint/secondPoint instead of clickPoints
    // Commits when the points are complete; the view's counters are adjusted.
    void (*commit)(CImageView& view, CImageMeasure& store);
    void (*rubberBand)(QPainter& painter, const CImageView& view, double zoom, QPoint moving);
    // The read-out text, empty when the tool shows none at this point.
    QString (*readout)(const CImageView& view, QPoint moving, int decimals);
};

// The table of tools, TOOL_LENGTH...TOOL_PERPENDICULAR; null for other modes.
const MeasureToolSpec* MeasureToolFor(int mode);

// Status-bar text when a commit finds the store full.
QString StoreFullMessage();

// Installs the commands, the mouse mode and the rubber-band overlay on the view.
void InstallMeasureTools(CImageView& view);

// Toolbar/menu actions, also for code outside the commands.
void SelectMeasureTool(CImageView& view, int mode);
void ToggleMeasurementsShown(CImageView& view);

// The point the rubber band follows: the cursor, or the last point once all
// are placed.
QPoint RubberBandMovingPoint(const CImageView& view);
