// The start-up probe the start-up benchmark times programs by.
#include "platform/ui/CStartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Bytes waiting in the read end, without blocking; -1 once the write end is closed and drained.
int Pending(int fd, char* byte)
{
    const ssize_t n = ::read(fd, byte, 1);
    return n > 0 ? 1 : (n == 0 ? -1 : 0);
}
}

TEST(StartupProbe, OneByteAfterTheFirstPaintThenTheDescriptorIsClosed)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    qputenv("QLX_STARTUP_FD", QByteArray::number(fds[1]));
    CStartupProbe::Install(*qApp);
    qunsetenv("QLX_STARTUP_FD");
    char byte = 0;
    QApplication::processEvents();
    EXPECT_EQ(Pending(fds[0], &byte), 0) << "nothing painted yet";

    QLabel label(QStringLiteral("QLX"));
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    int got = 0;
    for (int i = 0; i < 100 && got == 0; ++i) {
        QApplication::processEvents();
        got = Pending(fds[0], &byte);
    }
    EXPECT_EQ(got, 1);
    EXPECT_EQ(byte, 1);
    // More paints write nothing more; the probe has closed its end.
    label.repaint();
    QApplication::processEvents();
    EXPECT_EQ(Pending(fds[0], &byte), -1);
    ::close(fds[0]);
}

TEST(StartupProbe, NothingWithoutAUsableDescriptor)
{
    // Standard output and error are never written to.
    for (const char* value : {"", "1", "2", "x"}) {
        qputenv("QLX_STARTUP_FD", value);
        const int before = static_cast<int>(qApp->children().size());
        CStartupProbe::Install(*qApp);
        EXPECT_EQ(static_cast<int>(qApp->children().size()), before) << value;
    }
    qunsetenv("QLX_STARTUP_FD");
}
