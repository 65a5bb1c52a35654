#include "platform/CShell.h"

#include <QDesktopServices>

namespace {
CShell g_desktop;
CShell* g_shell = &g_desktop;
}

bool CShell::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

CShell& Shell() { return *g_shell; }

CShell* SetShell(CShell* shell)
{
    CShell* old = g_shell;
    g_shell = shell ? shell : &g_desktop;
    return old;
}
