#include "platform/CShell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {
CShell g_realShell;
CShell* g_shell = &g_realShell;
}

bool CShell::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool CShell::StartDetached(const QString& program, const QStringList& args)
{
    return QProcess::startDetached(program, args);
}

QString CShell::FindOnPath(const QString& name) const
{
    // Read at every call: PATH may change while we run (and does in tests).
    return QStandardPaths::findExecutable(name);
}

CShell& Shell() { return *g_shell; }

CShell* SetShell(CShell* shell)
{
    CShell* old = g_shell;
    g_shell = shell ? shell : &g_realShell;
    return old;
}
