#pragma once
// The picture-making steps of every paint of the image view, without
// widgets: the colour mode of the image on screen, applied to the pixels a
// paint samples, and the nearest-neighbour scaling of the visible part of
// the picture into a 32-bit buffer that is drawn unscaled. No paint copies
// the whole image; a whole display copy is made only when one is asked for.
#include "image/CImageMem.h"

#include <QImage>
#include <QRect>
#include <opencv2/core.hpp>

// Colour modes of the view.
enum ColorMode { COLOR_MODE_COLOR = 0, COLOR_MODE_GRAY = 1, COLOR_MODE_BINARY = 2 };

// Converts source into display for the colour mode: colour shows grey images
// as three equal channels; grey reduces colour images to one channel; black
// and white is 255 where the grey value exceeds threshold, else 0 (an 8-bit
// picture; for deeper images the threshold applies to the grey shown). The
// display buffer is reused when its format already fits. Returns false (and
// leaves display untouched) when source has no pixels.
bool BuildDisplayImage(const CImageMem& source, int colorMode, int threshold, CImageMem& display);

// The 0...255 values the picture of an image shows in a colour mode, read
// from the image itself a row part or a pixel at a time: exactly the values
// of BuildDisplayImage's display as the paint shows it (the byte itself, the
// upper bits of a 16-bit value, a floating-point value times 255). Holds a
// reference to the image, which must stay unchanged while it is used.
class CShownPixels {
public:
    CShownPixels(const CImageMem& source, int colorMode, int threshold);

    // Values per pixel: 1 for grey pictures (a grey image in the colour mode
    // shows three equal ones), else the image's channels.
    int Channels() const { return toGrey ? 1 : source.channels; }
    bool Contains(int x, int y) const;
    // Writes Channels() values for each of the columns [x0, x1) of row y,
    // which must lie in the image.
    void Row(int y, int x0, int x1, uchar* out);
    // The first value of pixel (x, y), which must lie in the image.
    int Value(int x, int y);

private:
    const CImageMem& source;
    int threshold;
    bool binary, toGrey;
    // The grey of one whole row of a deep colour image: the library converts
    // rows independently, so one row converted alone gives its whole-image values.
    cv::Mat greyRow;
    int greyOf = -1;
};

// Renders the part `area` of the picture of source in the colour mode at
// zoom: picture pixel (px, py) shows image pixel (truncate(px / zoom),
// truncate(py / zoom)), clamped to the image. out becomes an RGB32 image of
// area's size (reused when it already has that size and format). Only the
// image pixels the area samples are read and converted.
void RenderPicturePart(const CImageMem& source, int colorMode, int threshold, double zoom, const QRect& area,
                       QImage& out);
// The same for a picture already in its display form (colour mode colour).
void RenderPicturePart(const CImageMem& display, double zoom, const QRect& area, QImage& out);
