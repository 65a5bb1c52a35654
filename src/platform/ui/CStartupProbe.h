#pragma once
// Lets another process time the start-up: when the environment variable
// QLX_STARTUP_FD names an open descriptor (3 or above), one byte is written
// to it, and it is closed, once the first paint of a window has been put on
// screen. Header only, so that the trivial program the start-up is compared
// with uses the very same signal.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

class CStartupProbe : public QObject {
public:
    static void Install(QApplication& app)
    {
        bool ok = false;
        const int fd = qEnvironmentVariableIntValue("QLX_STARTUP_FD", &ok);
        if (ok && fd >= 3)
            app.installEventFilter(new CStartupProbe(fd, &app));
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (fd >= 0 && event->type() == QEvent::Paint && target->isWidgetType()) {
            const int out = fd;
            fd = -1;
            // Queued: the rest of this paint and its flush to the screen come first.
            QTimer::singleShot(0, this, [this, out] {
                const char byte = 1;
                [[maybe_unused]] const ssize_t n = ::write(out, &byte, 1);
                ::close(out);
                qApp->removeEventFilter(this);
            });
        }
        return false;
    }

private:
    CStartupProbe(int descriptor, QObject* parent) : QObject(parent), fd(descriptor) {}
    int fd;
};
