#pragma once
// Reads a written workbook back with an independent reader (openpyxl, run
// as a separate Python process) and gives its first sheet as JSON.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

inline QString PythonForTests()
{
    // Debian's interpreter carries python3-openpyxl; a python3 earlier on
    // PATH may not.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3");
}

inline QJsonObject ReadWorkbook(const QString& path)
{
    QProcess p;
    p.start(PythonForTests(), {QStringLiteral(QLX_TEST_DATA_DIR "/cells/read_xlsx.py"), path});
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "reader did not finish";
        return {};
    }
    if (p.exitCode() != 0) {
        ADD_FAILURE() << "reader failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &err);
    if (!doc.isObject()) {
        ADD_FAILURE() << "reader output is no JSON object: " << err.errorString().toStdString();
        return {};
    }
    return doc.object();
}
