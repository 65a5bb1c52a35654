#pragma once
// Runs the event loop until a condition that it brings about holds; false
// when the generous limit passes first.
#include <QElapsedTimer>
#include <QTest>

template <typename F>
bool WaitFor(F condition, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > limitMs)
            return condition();
        QTest::qWait(5);
    }
    return true;
}
