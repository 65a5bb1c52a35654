#pragma once
// The view's inspection tools: the intensity profile, the centre cross lines,
// the two-point distance read-out (from which a scale is calibrated) and the
// scale bar, with their commands, mouse handling and drawing.
#include "image/ui/CViewMouseMode.h"

#include <QPoint>

class CImageView;
class CSystemProperty;
class QWidget;

// Asks for the scale a measured distance (in pixels) stands for and adds it to
// properties; false when the operator declines.
using ScaleFromDistance = bool (*)(QWidget* parent, double distance, CSystemProperty& properties);

// The intensity profile along the cursor's row and column.
class CProfileMode : public CViewMouseMode {
public:
    enum { OFF = 0, FOLLOWING = 1, FROZEN = 2 };
    int state = OFF;

    static CProfileMode* Of(const CImageView& view);
    bool Tracking(const CImageView&) const override { return state == FOLLOWING; }
    void MouseMove(CImageView& view, QMouseEvent&) override;
    void LeftDown(CImageView& view, QMouseEvent&) override;
    void RightDown(CImageView& view, QMouseEvent&) override;
    void ToolStarting(CImageView&, int tool) override;
};

// The two-point distance read-out: 1 follows the cursor, 2 has the base
// point fixed, 3 the second point too (a double-click then defines a scale).
class CDistanceMode : public CViewMouseMode {
public:
    explicit CDistanceMode(ScaleFromDistance define) : defineScale(define) {}
    int state = 0;
    QPoint firstPoint, secondPoint;
    double distancePixels = 0.0;  // the distance of the points, as last drawn or defined

    static CDistanceMode* Of(const CImageView& view);
    bool Tracking(const CImageView&) const override { return state == 1 || state == 2; }
    void MouseMove(CImageView& view, QMouseEvent&) override;
    void LeftDown(CImageView& view, QMouseEvent&) override;
    void RightDown(CImageView& view, QMouseEvent&) override;
    void LeftDoubleClick(CImageView& view, QMouseEvent&) override;
    void ToolStarting(CImageView&, int tool) override;

private:
    ScaleFromDistance defineScale;
};

// defineScale is what the double-click that ends a distance read-out runs;
// without it the read-out defines no scale.
void InstallViewTools(CImageView& view, ScaleFromDistance defineScale = nullptr);

// One division of the scale bar and of the cross-line ticks, in image pixels:
// the active scale's interval over its factor (10 / 1 without scales).
double ScaleStep(const CSystemProperty& settings);
int ScaleInterval(const CSystemProperty& settings);
