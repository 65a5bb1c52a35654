#pragma once
// Opening addresses and starting other programs, in one place so tests can
// record what would be launched instead of launching it.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

class CShell {
public:
    virtual ~CShell() = default;
    // Called when the desktop's handler, once started, reports that no
    // program opens the address (xdg-open's "no method available"); reason
    // in English, for the log.
    using OpenRefused = std::function<void(const QString& reason)>;

    // Opens the address with the desktop's handler (mail program for
    // mailto:); false when no handler can be started. The handler tells only
    // when it ends whether a program took the address: then refused is
    // called, later, from the event loop of the calling thread.
    virtual bool OpenUrl(const QUrl& url, const OpenRefused& refused = {});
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
