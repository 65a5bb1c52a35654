#pragma once
// The one way a file reaches the disk: either every byte is written and
// synced, or the file that was there stays as it was and the error says why.
//
// The new content goes to a temporary file beside the target that is renamed
// over it. Where the folder allows no new file but the file itself may be
// written, the file is written in place; should that fail, its old content
// is put back.
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <functional>

class QIODevice;

// Writes the content into out; returns false (with why, if it knows more
// than the device's error) when it could not.
using CheckedWriter = std::function<bool(QIODevice& out, QString& why)>;

bool SaveFileChecked(const QString& path, const QByteArray& bytes, QString* error = nullptr);
bool SaveFileChecked(const QString& path, const CheckedWriter& write, QString* error = nullptr);

// Words for a failed write: "disk full" for ENOSPC and the like, the system's
// text otherwise.
QString WriteErrorText(int err);

// A QSettings format with the INI text of QSettings::IniFormat, whose file is
// written through the same checks: a failed write keeps the old file.
QSettings::Format CheckedIniFormat();
