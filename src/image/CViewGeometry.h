#pragma once
// The image view's arithmetic without widgets: the zoom steps, the fit factor
// and offsets, and the mapping between client, picture and image pixels.
#include <QPoint>
#include <QRect>

namespace ViewZoom {
constexpr double MAX_ZOOM = 8.0;

// Zoom in doubles the whole part of the factor, up to 8.
double ZoomIn(double zoom);
// Zoom out halves the whole part (integer division), never below 1.
double ZoomOut(double zoom);
bool CanZoomIn(double zoom, bool fitMode);
bool CanZoomOut(double zoom, bool fitMode);
// The factor that fits a w x h image into a cw x ch client, proportions kept.
double FitZoom(int cw, int ch, int w, int h);
// Centres a W x H picture in the client; negative offsets become 0.
QPoint FitOffset(int cw, int ch, int pictureWidth, int pictureHeight);
// truncate(length x zoom).
int Scaled(int length, double zoom);
}

// Where the picture (the image scaled by zoom) sits in the view, as every
// paint and every overlay sees it.
struct CViewTransform {
    double zoom = 1.0;
    int imageWidth = 0;
    int imageHeight = 0;
    int pictureWidth = 0;    // truncate(imageWidth x zoom)
    int pictureHeight = 0;
    QPoint scroll;           // scroll position, in picture pixels
    QPoint imageOffset;      // client position of the picture's corner in fit mode
    QRect visible;           // the part of the picture drawn by this paint, picture pixels

    // Client point to image pixels: truncate((client + scroll - offset) / zoom).
    QPoint ImageFromClient(QPoint client) const;
    // Image point to picture pixels: truncate(coordinate x zoom).
    QPoint PictureFromImage(QPoint image) const;
    int ToPicture(int imageLength) const { return ViewZoom::Scaled(imageLength, zoom); }
    bool ImageContains(QPoint image) const
    {
        return image.x() >= 0 && image.y() >= 0 && image.x() < imageWidth && image.y() < imageHeight;
    }
};
