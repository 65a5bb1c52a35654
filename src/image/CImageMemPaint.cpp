// Painting of CImageMem, apart from the buffer itself: the batch tool uses
// the buffer without linking Qt's painting.
#include "image/CImageMem.h"

#include <QPainter>

QImage CImageMem::WrapQImage() const
{
    if (!image || depth != IMAGE_DEPTH_8U || (channels != 1 && channels != 3))
        return QImage();
    // The stride is passed along because rows carry padding: a colour row of 5 pixels is 15 bytes
    // in a stride of 16.
    return QImage(image->data, width, height, Step(),
                  channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888);
}

namespace {
// An 8-bit view for painting; deeper images are scaled down to 8 bits.
QImage PaintableImage(const CImageMem& image, CImageMem& holder)
{
    if (!image.image)
        return QImage();
    if (image.depth == IMAGE_DEPTH_8U && (image.channels == 1 || image.channels == 3))
        return image.WrapQImage();
    cv::Mat m8;
    // Maps to the range 0 to 255: a 16-bit 32768 becomes 128, and 65535 gives 255.996, which
    // rounds to 256 and saturates at 255. Floats are taken to run from 0 to 1.
    double scale = image.depth == IMAGE_DEPTH_16U ? 1.0 / 256.0 : (image.depth == IMAGE_DEPTH_32F ? 255.0 : 1.0);
    image.image->convertTo(m8, CV_8U, scale);
    holder.FromMat(m8);
    // The result views holder's pixels, so the caller keeps holder alive until painting is done.
    return holder.WrapQImage();
}
}

void DrawTo(const CImageMem& image, QPainter* painter)
{
    if (!painter || !image.image)
        return;
    CImageMem holder;
    QImage q = PaintableImage(image, holder);
    if (q.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QPoint(0, 0), q);
}

void DrawFitted(const CImageMem& image, QPainter* painter, int left, int top, int right, int bottom,
                bool keepAspect, ImageRect* outRect)
{
    if (!painter || !image.image)
        return;
    CImageMem holder;
    QImage q = PaintableImage(image, holder);
    if (q.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!keepAspect) {
        painter->drawImage(QRect(left, top, right - left, bottom - top), q);
        if (outRect)
            *outRect = {left, top, right, bottom};
        return;
    }
    // Starts from the scale that fits the width and takes the one for the height if that is
    // smaller. A 640 by 480 image in 320 by 120 first gets 0.5, would need 240 rows, and ends at
    // 0.25, or 160 by 120.
    float s = static_cast<float>(right - left) / static_cast<float>(image.width);
    if (static_cast<float>(bottom - top) < static_cast<float>(image.height) * s)
        s = static_cast<float>(bottom - top) / static_cast<float>(image.height);
    const int w = static_cast<int>(static_cast<float>(image.width) * s);
    const int h = static_cast<int>(static_cast<float>(image.height) * s);
    painter->drawImage(QRect(0, 0, w, h), q);
    // The last painted column and row, 159 and 119 for a painted size of 160 by 120.
    if (outRect)
        *outRect = {0, 0, w - 1, h - 1};
}
