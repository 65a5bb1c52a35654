#pragma once
// The process-wide log: every call writes one time-stamped line to standard
// error and, when the level's switch is on, appends it to the daily file
// Log/YYYY-MM-DD.txt in the program folder (UTF-16LE, no byte-order mark).
#include <QString>
#include <mutex>

enum LogLevel { LOG_DEBUG = 0, LOG_WARNING, LOG_CRITICAL, LOG_INFO, LOG_DIO, LOG_NETWORK, LOG_SIO };

class CLog {
public:
    static constexpr int LEVELS = 7;
    static const char* LevelName(int level);

    std::recursive_mutex logLock;
    bool fileEnabled[LEVELS] = {};

    // Writes one message (already formatted); the pieces of Log.
    void Write(int level, const QString& message);
    // Where the debugger line goes; standard error unless a test redirects it.
    void (*debugSink)(const QByteArray& line) = nullptr;
};

CLog& LogInstance();
// printf-style format, UTF-8 text.
void Log(CLog& log, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
