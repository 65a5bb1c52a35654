#pragma once
// Opening addresses and starting other programs, in one place so tests can
// record what would be launched instead of launching it.
#include <QString>
#include <QStringList>
#include <QUrl>

class CShell {
public:
    virtual ~CShell() = default;
    // Opens the address with the desktop's handler (mail program for mailto:).
    virtual bool OpenUrl(const QUrl& url);
    // Starts a program that outlives us; false when it cannot be started.
    virtual bool StartDetached(const QString& program, const QStringList& args = {});
    // Full path of an executable found on PATH, empty when there is none.
    virtual QString FindOnPath(const QString& name) const;
};

// The program-wide shell. Never null.
CShell& Shell();
// Installs a shell; the caller keeps ownership. Null restores the real one.
// Returns the previous one.
CShell* SetShell(CShell* shell);
