/*
 * Starts a private X server, runs the macro in a Java process pointed at that display and returns
 * its merged output, from which ImageJLines picks the tagged lines. The server has to name its
 * display before ImageJ can start. A guard object stops it on each return after its launch.
 */
#include "common/ImageJMacro.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {
const char* const IJ_JAR = "/usr/share/java/ij.jar";
}

bool ImageJAvailable(QString* why)
{
    if (!QFileInfo::exists(IJ_JAR) || QStandardPaths::findExecutable("Xvfb").isEmpty() ||
        QStandardPaths::findExecutable("java").isEmpty()) {
        if (why)
            *why = QStringLiteral("ImageJ is not installed (Debian's imagej, xvfb)");
        return false;
    }
    return true;
}

ImageJRun RunImageJMacro(const QString& folder, const QByteArray& macro, const QString& argument)
{
    ImageJRun run;
    run.available = ImageJAvailable(&run.problem);
    if (!run.available)
        return run;
    const QString macroPath = folder + QStringLiteral("/macro.ijm");
    {
        // The inner scope closes the file, which flushes the macro to disk before ImageJ opens it.
        QFile m(macroPath);
        if (!m.open(QIODevice::WriteOnly) || m.write(macro) != macro.size()) {
            run.problem = QStringLiteral("cannot write ") + macroPath;
            return run;
        }
    }
    QProcess server;
    server.start(QStandardPaths::findExecutable("Xvfb"),
                 {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    QByteArray number;
    // The number may arrive in pieces, so reading goes on until its newline, or until the server
    // ends or stays silent for 60 s.
    while (!number.endsWith('\n') && server.waitForReadyRead(60000))
        number += server.readAllStandardOutput();
    // Declared after server, so it is destroyed first and still has a live QProcess to stop.
    struct StopServer {
        QProcess& p;
        ~StopServer()
        {
            p.terminate();
            if (!p.waitForFinished(10000))
                p.kill();
            p.waitForFinished();
        }
    } stopServer{server};
    if (!number.endsWith('\n')) {
        run.problem = QStringLiteral("Xvfb gave no display: ") + QString::fromUtf8(server.readAllStandardError());
        return run;
    }
    QProcess ij;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A reported "99" and newline become the display ":99".
    env.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
    ij.setProcessEnvironment(env);
    ij.setProcessChannelMode(QProcess::MergedChannels);
    // ImageJ keeps its preferences in a home of the test's own.
    ij.start(QStandardPaths::findExecutable("java"),
             {"-Duser.home=" + folder, "-jar", IJ_JAR, "-batch", macroPath, argument});
    // A crash counts as not finished; a nonzero exit code does not.
    run.finished = ij.waitForFinished(180000) && ij.exitStatus() == QProcess::NormalExit;
    run.output = QString::fromUtf8(ij.readAll());
    if (!run.finished) {
        ij.kill();
        ij.waitForFinished();
        run.problem = QStringLiteral("ImageJ did not finish");
    }
    return run;
}

QList<QStringList> ImageJLines(const QString& output, const QString& tag)
{
    QList<QStringList> lines;
    for (const QString& l : output.split(QLatin1Char('\n'))) {
        // The separator is part of the match: tag "a" takes "a|1|2" as {1, 2} but skips "ab|1".
        if (!l.startsWith(tag + QLatin1Char('|')))
            continue;
        QStringList fields = l.trimmed().split(QLatin1Char('|'));
        fields.removeFirst();
        lines << fields;
    }
    return lines;
}
