/*
 * Computes zoom steps, the fit factor and pixel mappings from the arguments and the transform's
 * own fields, with no other state. Client points are divided by the zoom to reach image pixels,
 * image lengths are multiplied by it to reach picture pixels, and both results truncate toward
 * zero.
 */
#include "image/CViewGeometry.h"

namespace ViewZoom {
double ZoomIn(double zoom)
{
    if (zoom >= MAX_ZOOM)
        return zoom;
    // A factor below 1 (possible only when fit mode was left without a reset)
    // would give 0, and a zero zoom divides every coordinate by zero.
    int whole = static_cast<int>(zoom);
    if (whole < 1)
        whole = 1;
    return 2.0 * whole;
}

double ZoomOut(double zoom)
{
    // Integer halving: 5.0 gives 2, then 1. A fit factor below 1 is returned unchanged.
    if (zoom >= 2.0)
        return static_cast<double>(static_cast<int>(zoom) / 2);
    if (zoom >= 1.0)
        return 1.0;
    return zoom;
}

bool CanZoomIn(double zoom, bool fitMode) { return zoom < MAX_ZOOM && !fitMode; }

bool CanZoomOut(double zoom, bool fitMode) { return zoom > 1.0 && !fitMode; }

double FitZoom(int cw, int ch, int w, int h)
{
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0)
        return 1.0;
    const double s = static_cast<double>(cw) / w;
    // The smaller ratio wins: a 1000 x 1000 image in an 800 x 600 client starts at 0.8, which
    // would make it 800 high, so 0.6 is returned.
    if (ch < h * s)
        return static_cast<double>(ch) / h;
    return s;
}

QPoint FitOffset(int cw, int ch, int pictureWidth, int pictureHeight)
{
    int x = (cw - pictureWidth) / 2;
    int y = (ch - pictureHeight) / 2;
    return QPoint(x < 0 ? 0 : x, y < 0 ? 0 : y);
}

int Scaled(int length, double zoom) { return static_cast<int>(length * zoom); }
}

QPoint CViewTransform::ImageFromClient(QPoint client) const
{
    if (zoom <= 0.0)
        return QPoint();
    return QPoint(static_cast<int>((client.x() + scroll.x() - imageOffset.x()) / zoom),
                  static_cast<int>((client.y() + scroll.y() - imageOffset.y()) / zoom));
}

QPoint CViewTransform::PictureFromImage(QPoint image) const
{
    return QPoint(ViewZoom::Scaled(image.x(), zoom), ViewZoom::Scaled(image.y(), zoom));
}
