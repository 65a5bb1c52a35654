/*
 * Decides which folder holds the program's data: the QLX_HOME folder, a per-user folder for an
 * installed program, or the executable's own folder. ProgramFolder gathers the environment and
 * ProgramFolderFor applies the rule, which may create and seed the per-user folder on disk.
 */
#include "platform/CProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdlib>
#include <unistd.h>

namespace {
constexpr const char* SETTINGS_NAME = "QLXMeasure.ini";

QString WithSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ExecutableFolder()
{
    // /proc/self/exe works before (and without) a QCoreApplication.
    char buf[4096];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return QDir::currentPath();
    buf[n] = '\0';
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}
}

QString PackageSettingsFile(const QString& exeFolder)
{
    const QDir bin(exeFolder);
    if (bin.dirName() != QLatin1String("bin"))
        return QString();
    // For /usr/bin this gives /usr/share/qlxmeasure/QLXMeasure.ini; cleanPath folds the ".." and
    // the doubled slash. The file must exist, as a folder named bin alone does not prove an
    // installation.
    const QString file = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/qlxmeasure/")) +
                                         QLatin1Char('/') + QLatin1String(SETTINGS_NAME));
    return QFileInfo(file).isFile() ? file : QString();
}

QString ProgramFolderFor(const QString& exeFolder, const QString& qlxHome, const QString& userDataHome)
{
    if (!qlxHome.isEmpty())
        return WithSlash(qlxHome);
    const QString packaged = PackageSettingsFile(exeFolder);
    if (packaged.isEmpty() || userDataHome.isEmpty())
        return WithSlash(exeFolder);

    const QString folder = WithSlash(userDataHome) + QStringLiteral("qlxmeasure/");
    const QString settings = folder + QLatin1String(SETTINGS_NAME);
    // Seeding happens only while the user has no settings file, so edited settings survive later
    // starts.
    if (!QFileInfo::exists(settings)) {
        // Failures leave a folder without settings: the program then runs on
        // the built-in defaults, as with any missing settings file.
        QDir().mkpath(folder);
        // The copy takes over the package file's permissions, which may be read-only; the owner
        // needs write access to save settings.
        if (QFile::copy(packaged, settings))
            QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther);
    }
    return folder;
}

QString ProgramFolder()
{
    const QString home = QString::fromLocal8Bit(qgetenv("QLX_HOME"));
    if (!home.isEmpty())
        return WithSlash(home);
    return ProgramFolderFor(ExecutableFolder(), QString(),
                            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}
