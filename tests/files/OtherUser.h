#pragma once
// Whether a child switched to another user can start a program of the build:
// a build in a private folder (mktemp -d makes it 0700) cannot be entered.
#include <QDir>
#include <QFileInfo>
#include <QString>

inline bool OthersCanRun(const QString& program)
{
    QFileInfo info(program);
    if (!(info.permissions() & QFileDevice::ExeOther))
        return false;
    for (QDir d = info.absoluteDir(); !d.isRoot(); d.cdUp()) {
        if (!(QFileInfo(d.absolutePath()).permissions() & QFileDevice::ExeOther))
            return false;
    }
    return true;
}
