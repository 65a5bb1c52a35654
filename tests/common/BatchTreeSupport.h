#pragma once
// Running qlxbatch and looking at what a tree run made: shared by the tree
// tests and the Slurm test.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace batchtree {
inline const QString kBatch = QStringLiteral(QLX_BINARY_DIR "/qlxbatch");

struct BatchRun {
    int exitCode = -1;
    QString out, err;
};

inline BatchRun RunProgram(const QString& program, const QStringList& args, int limitMs = 120000)
{
    QProcess p;
    p.start(program, args);
    const bool finished = p.waitForFinished(limitMs);
    EXPECT_TRUE(finished) << args.join(' ').toStdString();
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    BatchRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline BatchRun Batch(const QStringList& args) { return RunProgram(kBatch, args); }

inline QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file of an output tree but the run's own records and summary.
inline std::map<QString, QByteArray> Outputs(const QString& root)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        if (!rel.startsWith(QLatin1String(".qlxbatch/")) && rel != QLatin1String("summary.csv"))
            files[rel] = Contents(it.filePath());
    }
    return files;
}

inline std::vector<QStringList> CsvLines(const QString& path)
{
    std::vector<QStringList> lines;
    for (const QString& line : QString::fromUtf8(Contents(path)).split('\n', Qt::SkipEmptyParts)) {
        // Fields with a comma are quoted; no test name holds a quote.
        QStringList fields;
        static const QRegularExpression field(QStringLiteral("(\"[^\"]*\"|[^,]*)(,|$)"));
        for (auto m = field.globalMatch(line); m.hasNext();) {
            const auto g = m.next();
            if (g.capturedLength(0) == 0 && !m.hasNext())
                break;
            QString f = g.captured(1);
            fields << (f.startsWith('"') ? f.mid(1, f.size() - 2) : f);
        }
        lines.push_back(fields);
    }
    return lines;
}

// A focus stack: one scene blurred a little more in every slice, each
// slice sharpest in a band of its own.
inline void WriteStack(const QString& folder, int slices, int width, int height, int seed, const char* ext = ".tif")
{
    QDir().mkpath(folder);
    cv::Mat scene(height, width, CV_8UC3);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(scene, cv::RNG::UNIFORM, 0, 255);
    for (int i = 0; i < slices; ++i) {
        cv::Mat slice;
        cv::GaussianBlur(scene, slice, cv::Size(0, 0), 0.6 + 0.5 * i);
        const int band = height / slices;
        scene(cv::Rect(0, i * band, width, band)).copyTo(slice(cv::Rect(0, i * band, width, band)));
        const QString name = folder + QStringLiteral("/slice%1").arg(i, 2, 10, QLatin1Char('0')) + QLatin1String(ext);
        ASSERT_TRUE(cv::imwrite(QFile::encodeName(name).toStdString(), slice));
    }
}
}
