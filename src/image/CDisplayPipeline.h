#pragma once
// The two picture-making steps of every paint of the image view, without
// widgets: the colour-mode conversion of the image on screen, and the
// nearest-neighbour scaling of a part of the picture into a 32-bit buffer
// that is drawn unscaled.
#include "image/CImageMem.h"

#include <QImage>
#include <QRect>

// Colour modes of the view.
enum ColorMode { COLOR_MODE_COLOR = 0, COLOR_MODE_GRAY = 1, COLOR_MODE_BINARY = 2 };

// Converts source into display for the colour mode: colour shows grey images
// as three equal channels; grey reduces colour images to one channel; black
// and white is 255 where the grey value exceeds threshold, else 0 (an 8-bit
// picture; for deeper images the threshold applies to the grey shown). The
// display buffer is reused when its format already fits. Returns false (and
// leaves display untouched) when source has no pixels.
bool BuildDisplayImage(const CImageMem& source, int colorMode, int threshold, CImageMem& display);

// The 0...255 the picture shows for channel `channel` of pixel (x, y) of
// display: the byte itself, the upper bits of a 16-bit value, a floating-point
// value times 255. The pixel must lie in the image.
int ShownValue(const CImageMem& display, int x, int y, int channel = 0);

// Renders the part `area` of the picture of display at zoom: picture pixel
// (px, py) shows image pixel (truncate(px / zoom), truncate(py / zoom)),
// clamped to the image. out becomes an RGB32 image of area's size (reused
// when it already has that size and format). Images deeper than 8 bits are
// shown by their upper 8 bits.
void RenderPicturePart(const CImageMem& display, double zoom, const QRect& area, QImage& out);
