#include "platform/CShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace {
CShell g_realShell;
CShell* g_shell = &g_realShell;
}

namespace {
// xdg-open's exit codes, in words.
QString LauncherReason(int code)
{
    switch (code) {
    case 1: return QStringLiteral("the opener refused its arguments");
    case 2: return QStringLiteral("no such file");
    case 3: return QStringLiteral("no program found to open it (no method available)");
    case 4: return QStringLiteral("the program that opens it failed");
    default: return QStringLiteral("the opener ended with code %1").arg(code);
    }
}
}

bool CShell::OpenUrl(const QUrl& url, const OpenRefused& refused)
{
    // Qt's own opener counts a started xdg-open as success, whatever it then
    // finds; xdg-open is run here so that its answer is heard.
    const QString opener = FindOnPath(QStringLiteral("xdg-open"));
    if (opener.isEmpty() || !QCoreApplication::instance())
        return QDesktopServices::openUrl(url);
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    // The program it starts may outlive us: nothing of ours to write to.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, [process, refused](int code, QProcess::ExitStatus status) {
        if (refused && (status != QProcess::NormalExit || code != 0))
            refused(status != QProcess::NormalExit ? QStringLiteral("the opener crashed") : LauncherReason(code));
        process->deleteLater();
    });
    // At exit an opener still waiting on its program is let go; the program stays.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process, [process] {
        process->disconnect();
        process->kill();
        process->waitForFinished(1000);
    });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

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
