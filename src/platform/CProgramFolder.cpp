#include "platform/CProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <unistd.h>

QString ProgramFolder()
{
    QString folder;
    if (const char* home = std::getenv("QLX_HOME"); home && *home) {
        folder = QString::fromLocal8Bit(home);
    } else {
        // /proc/self/exe works before (and without) a QCoreApplication.
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) {
            buf[n] = '\0';
            folder = QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
        } else {
            folder = QDir::currentPath();
        }
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
