/*
 * Formats log messages and writes each one to a debug output and, for enabled levels, to a daily
 * text file. Log() expands the printf-style arguments, takes the result as UTF-8 and hands it to
 * CLog::Write(), which adds the time. One lock covers both outputs, so lines from several threads
 * come out whole and in the same order in each.
 */
#include "settings/CLog.h"

#include "platform/CProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cstdarg>
#include <cstdio>

const char* CLog::LevelName(int level)
{
    static const char* names[LEVELS] = {"Debug", "Warning", "Critical", "Info", "DIO", "Network", "SIO"};
    return level >= 0 && level < LEVELS ? names[level] : "";
}

CLog& LogInstance()
{
    static CLog log;  // thread-safe one-time creation
    return log;
}

void CLog::Write(int level, const QString& message)
{
    std::lock_guard<std::recursive_mutex> lock(logLock);
    // Taken once, so the time stamp and the file's date agree even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QString stamp = QString::asprintf("%02u:%02u:%02u.%03u", unsigned(t.hour()), unsigned(t.minute()),
                                            unsigned(t.second()), unsigned(t.msec()));
    const QByteArray debugLine = (stamp + QLatin1Char('\t') + message + QLatin1Char('\n')).toUtf8();
    if (debugSink)
        debugSink(debugLine);
    else {
        std::fwrite(debugLine.constData(), 1, static_cast<size_t>(debugLine.size()), stderr);
        std::fflush(stderr);
    }

    if (level < 0 || level >= LEVELS || !fileEnabled[level])
        return;
    const QString folder = ProgramFolder() + QStringLiteral("Log/");
    QDir().mkpath(folder);  // failure leaves only the debugger line
    const QDate d = now.date();
    QFile file(folder + QString::asprintf("%04d-%02d-%02d.txt", d.year(), d.month(), d.day()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = stamp + QLatin1Char('\t') + QLatin1String(LevelName(level)) + QLatin1Char('\t') +
                         message + QStringLiteral("\r\n");
    QByteArray bytes;
    bytes.reserve(line.size() * 2);
    // The file is UTF-16, low byte first: 'A' (0x0041) becomes 41 00.
    for (QChar c : line) {
        const char16_t u = c.unicode();
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
    file.write(bytes);
}

void Log(CLog& log, int level, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and ap stays fresh for the
    // second.
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    QByteArray buf(n > 0 ? n : 0, '\0');
    // The terminating zero lands in the extra byte QByteArray keeps past its size.
    if (n > 0)
        std::vsnprintf(buf.data(), static_cast<size_t>(n) + 1, format, ap);
    va_end(ap);
    log.Write(level, QString::fromUtf8(buf));
}
