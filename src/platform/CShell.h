#pragma once
// Opening documents and addresses with the desktop's default application goes
// through one replaceable object, so tests record instead of launching.
#include <QUrl>

class CShell {
public:
    virtual ~CShell() = default;
    // True when an application took the address.
    virtual bool OpenUrl(const QUrl& url);
};

// The program-wide shell; never null (the desktop's by default).
CShell& Shell();
// Installs a shell; the caller keeps ownership. Null restores the default.
// Returns the previous one.
CShell* SetShell(CShell* shell);
