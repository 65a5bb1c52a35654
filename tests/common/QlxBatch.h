#pragma once
// Runs the real qlxbatch of this build: its exit code (-1000 for a crash)
// and what it wrote on standard error.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

struct BatchRun {
    int exitCode;
    QString err;
};

inline BatchRun RunQlxBatch(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1000, QString::fromUtf8(p.readAllStandardError())};
}
