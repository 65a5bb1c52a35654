#pragma once
// The mouse as the platform delivers it to a view's viewport.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace viewmouse {
// QTest moves a click at (0, 0) to the widget's centre: tests click elsewhere.
inline void Click(QWidget* port, int x, int y) { QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(x, y)); }

// Press, release, double-click, release: the press places a point first.
inline void DoubleClick(QWidget* port, int x, int y)
{
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(x, y));
}

inline void Move(QWidget* port, int x, int y)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), port->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(port, &move);
}
}
