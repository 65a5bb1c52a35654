/*
 * Keeps a picture rendered elsewhere and draws it unscaled from the top left corner over black.
 */
#include "compose/ui/CPictureFrame.h"

#include <QPainter>

CPictureFrame::CPictureFrame(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPictureFrame::SetPicture(const QImage& p)
{
    picture = p;
    update();
}

void CPictureFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!picture.isNull())
        painter.drawImage(0, 0, picture);
}
