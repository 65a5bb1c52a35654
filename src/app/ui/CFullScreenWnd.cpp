/*
 * Shows the shared picture on the whole primary screen and repaints it on a timer, so changes to
 * the picture appear without any notification. Each window registers itself on construction and
 * leaves the list on destruction, which lets CloseAll reach windows nobody holds a pointer to. A
 * left click or a plain Escape closes it.
 */
#include "app/ui/CFullScreenWnd.h"

#include "image/CSharedImage.h"
#include "image/CImageMem.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {
QList<CFullScreenWnd*>& Registry()
{
    static QList<CFullScreenWnd*> windows;
    return windows;
}
}  // namespace

CFullScreenWnd::CFullScreenWnd(CSharedImage& shown) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), image(shown)
{
    // The window frees itself after close(), so callers must not delete it or keep its pointer
    // past that.
    setAttribute(Qt::WA_DeleteOnClose);
    // Every pixel is painted each time: no erase, so live video does not flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setWindowTitle(QStringLiteral("FullScreenWnd"));
    // Escape closes it too, so the window must take the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    Registry().append(this);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());
    show();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    timer.start(REFRESH_MS, this);
}

CFullScreenWnd::~CFullScreenWnd() { Registry().removeAll(this); }

QList<CFullScreenWnd*> CFullScreenWnd::OpenWindows() { return Registry(); }

void CFullScreenWnd::CloseAll()
{
    // close() only schedules the deletion, so the list does not shrink while this loop walks it.
    for (CFullScreenWnd* w : Registry()) {
        w->timer.stop();
        w->close();
    }
}

void CFullScreenWnd::paintEvent(QPaintEvent*)
{
    ++paints;
    QPainter painter(this);
    // Held until the drawing is done, so other holders of the lock cannot change the picture
    // halfway through.
    auto lk = image.LockImage();
    const CImageMem& picture = image.SharedImage();
    // Without a picture the background must still be filled, because Qt erases nothing for an
    // opaque widget.
    if (!picture.image) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    DrawFitted(picture, &painter, 0, 0, width(), height(), false);
}

void CFullScreenWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer.timerId())
        repaint();
    else
        QWidget::timerEvent(event);
}

void CFullScreenWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    timer.stop();
    close();
}

void CFullScreenWnd::keyPressEvent(QKeyEvent* event)
{
    // Only Escape without modifiers closes; Shift+Escape, for one, goes to the base class.
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    timer.stop();
    close();
}
