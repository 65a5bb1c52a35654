#pragma once
// The view's inspection tools: the intensity profile, the centre cross lines,
// the two-point distance read-out (from which a scale is calibrated) and the
// scale bar, with their commands, mouse handling and drawing.
class CImageView;
class CSystemProperty;
class QWidget;

// Asks for the scale a measured distance (in pixels) stands for and adds it to
// properties; false when the operator declines.
using ScaleFromDistance = bool (*)(QWidget* parent, double distance, CSystemProperty& properties);

// defineScale is what the double-click that ends a distance read-out runs;
// without it the read-out defines no scale.
void InstallViewTools(CImageView& view, ScaleFromDistance defineScale = nullptr);

// One division of the scale bar and of the cross-line ticks, in image pixels:
// the active scale's interval over its factor (10 / 1 without scales).
double ScaleStep(const CSystemProperty& settings);
int ScaleInterval(const CSystemProperty& settings);
