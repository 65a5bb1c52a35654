#include "platform/CheckedSave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {
bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// The device's error in plain words; errno is what the failed call left.
QString DeviceErrorText(const QFileDevice& file, int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
        return WriteErrorText(err);
    default:
        break;
    }
    const QString text = file.errorString();
    return text.isEmpty() || text == QLatin1String("Unknown error") ? WriteErrorText(err) : text;
}

// The folder refuses new files (the temporary beside the target) while the
// target may be written: then the file is written in place, and its content
// is kept here to be put back after a failure.
std::optional<QByteArray> ContentToRestore(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (::access(folder.constData(), W_OK | X_OK) == 0)
        return std::nullopt;
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly))
        return std::nullopt;
    return old.readAll();
}

void Restore(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(content);
    f.flush();
    ::fsync(f.handle());
}
}

QString WriteErrorText(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("disk full (no space left on the device)");
    case EFBIG: return QStringLiteral("file too large for the disk or the size limit");
    case EROFS: return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case EIO: return QStringLiteral("input/output error on the disk");
    case 0: return QStringLiteral("write failed");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

bool SaveFileChecked(const QString& path, const QByteArray& bytes, QString* error)
{
    return SaveFileChecked(
        path,
        [&bytes](QIODevice& out, QString&) { return out.write(bytes) == bytes.size(); },
        error);
}

bool SaveFileChecked(const QString& path, const CheckedWriter& write, QString* error)
{
    if (path.isEmpty())
        return Fail(error, QStringLiteral("no file name"));
    if (QFileInfo(path).isDir())
        return Fail(error, QStringLiteral("a folder of that name exists"));
    const std::optional<QByteArray> oldContent = ContentToRestore(path);

    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, DeviceErrorText(file, errno));

    auto abandon = [&](const QString& why) {
        // Closed before anything is put back: closing flushes what is left
        // in the buffer (into the file itself when it is written in place).
        file.cancelWriting();
        file.commit();
        if (oldContent)
            Restore(path, *oldContent);
        return Fail(error, why);
    };

    QString why;
    errno = 0;
    const bool written = write(file, why);
    int err = errno;
    if (!written || file.error() != QFileDevice::NoError) {
        if (file.error() != QFileDevice::NoError || why.isEmpty())
            why = DeviceErrorText(file, err);
        return abandon(why);
    }
    // Qt's commit() may report success after its own last flush failed:
    // everything must be out, and on the disk, before the rename.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return abandon(DeviceErrorText(file, errno));
    if (::fsync(file.handle()) != 0) {
        err = errno;
        if (err != EINVAL && err != EROFS)  // files that cannot be synced, such as pipes
            return abandon(WriteErrorText(err));
    }
    errno = 0;
    if (!file.commit()) {
        err = errno;
        if (oldContent)
            Restore(path, *oldContent);
        return Fail(error, DeviceErrorText(file, err));
    }
    return true;
}

namespace {
// The INI text itself is Qt's own: the map goes through an IniFormat file in
// the temporary folder, read back whole before it counts.
bool ReadIni(QIODevice& device, QSettings::SettingsMap& map)
{
    QTemporaryFile temp;
    if (!temp.open() || temp.write(device.readAll()) < 0 || !temp.flush())
        return false;
    temp.close();
    QSettings ini(temp.fileName(), QSettings::IniFormat);
    for (const QString& key : ini.allKeys())
        map.insert(key, ini.value(key));
    return ini.status() == QSettings::NoError;
}

bool WriteIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    QTemporaryFile temp;
    if (!temp.open())
        return false;
    temp.close();
    {
        QSettings ini(temp.fileName(), QSettings::IniFormat);
        for (auto it = map.begin(); it != map.end(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    QFile text(temp.fileName());
    if (!text.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = text.readAll();
    // Read back whole (a full temporary folder leaves a cut text), from a
    // file of another name: QSettings keeps what it wrote in a cache by name.
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush())
        return false;
    copy.close();
    QSettings check(copy.fileName(), QSettings::IniFormat);
    if (check.status() != QSettings::NoError || check.allKeys().size() != map.size())
        return false;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (check.value(it.key()) != it.value())
            return false;
    if (device.write(bytes) != bytes.size())
        return false;
    // QSettings commits what it is given: make sure it is on the disk first.
    auto* file = qobject_cast<QFileDevice*>(&device);
    if (!file)
        return true;
    return file->flush() && file->error() == QFileDevice::NoError && ::fsync(file->handle()) == 0;
}
}

QSettings::Format CheckedIniFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), ReadIni, WriteIni);
    return format;
}
