// qlxbatch roi and qlxbatch qlx: a data file to an ImageJ ROI set and back,
// run as the real tool.
#include "common/QlxBatch.h"
#include "export/CImageJRoi.h"
#include "export/CRoiSet.h"
#include "export/CZipArchive.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Builds its input in a temporary folder, runs the batch tool on it through Batch and judges the
// exit code, the text on standard error and the files left behind. The round trip goes from a
// store to a data file, to a zip and back to a data file, and compares the two data files below
// their headers. The other test starts from a set zipped in memory and then walks a table of
// failing command lines.
MeasurePoint P(int x, int y) { return {x, y}; }

BatchRun Batch(const QStringList& args) { return RunQlxBatch(args); }

// The data lines of a data file, without its date and time.
QByteArray DataLines(const QString& path)
{
    // EXPECT is used because ASSERT needs a function that returns void. A file that fails to open
    // marks the test failed and still yields an empty result.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QList<QByteArray> lines = f.readAll().split('\n');
    return lines.mid(2).join('\n');
}
}

TEST(RoiBatch, ADataFileGoesToASetAndComesBackTheSame)
{
    QTemporaryDir dir;
    CImageMeasure store;
    const MeasurePoint poly[] = {P(1, 1), P(40, 3), P(20, 30)};
    store.Add(ComputeLine, P(10, 10), P(13, 14));
    store.Add(ComputeAngle, P(60, 20), P(40, 40), P(80, 50));
    store.Add(ComputeInterval, P(100, 10), P(140, 30), P(120, 60));
    // The colour and width change halfway, so the items above keep the store's initial style and
    // those below carry the new one. The round trip therefore has to keep the style of each item,
    // not one for the whole file.
    store.defaultColor = 0x000000FF;
    store.defaultLineWidth = 3;
    store.Add(ComputeRect, P(50, 90), P(20, 60));
    store.Add(ComputeCircle3Pt, P(0, 0), P(7, 1), P(3, 9));
    store.Add(ComputeEllipse, P(150, 100), P(190, 120), P(170, 125));
    store.Add(ComputePolygon, poly, 3);
    store.Add(ComputePerpendicular, P(120, 150), P(180, 160), P(150, 190));
    const QString in = dir.filePath("in.qlx");
    ASSERT_EQ(store.WriteMeasureFile(in), 0);

    const QString zip = dir.filePath("set.zip");
    BatchRun r = Batch({"roi", "--factor", "0.5", in, zip});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    std::vector<RoiImportEntry> entries;
    QString why;
    ASSERT_TRUE(CRoiSet::ReadFile(zip, 0, 1, entries, &why)) << why.toStdString();
    // One entry for each of the eight Add calls, in the same order. The rectangle was added
    // fourth, so it sits at index 3 and its name starts with 004.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[3].name.toStdString(), "004 四角形");

    const QString out = dir.filePath("out.qlx");
    r = Batch({"qlx", zip, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The factor 0.5 went into the roi run only, yet the coordinates must return unchanged: it
    // must not scale the geometry.
    EXPECT_EQ(DataLines(out).toStdString(), DataLines(in).toStdString());
}

TEST(RoiBatch, WhatAFileCannotHoldIsNamedAndFailuresWriteNothing)
{
    QTemporaryDir dir;
    ImageJRoi line, points, freeline;
    line.type = ImageJRoi::LINE;
    line.p1 = {1, 2}, line.p2 = {30, 40};
    line.name = "a line";
    points.type = ImageJRoi::POINT;
    points.points = {{3, 4}};
    points.name = "cells";
    freeline.type = ImageJRoi::FREELINE;
    freeline.points = {{1, 1}, {2, 3}, {4, 4}};
    freeline.name = "trace";
    // The block closes the file, which flushes it, before another process reads it.
    const QString zip = dir.filePath("mixed.zip");
    {
        QFile f(zip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(CRoiSet::Zip({line, points, freeline}, QDateTime::currentDateTime()));
    }
    const QString out = dir.filePath("out.qlx");
    BatchRun r = Batch({"qlx", zip, out});
    // Leaving selections out still counts as success: exit 0, with the omissions named on standard
    // error.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("left out: cells (points")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("left out: trace (freehand line)")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("a line")) << r.err.toStdString();
    CImageMeasure back;
    ASSERT_EQ(back.ReadMeasureFile(out, static_cast<MeasureReadError*>(nullptr)), CImageMeasure::READ_OK);
    ASSERT_EQ(back.count, 1);
    EXPECT_EQ(back.items[0].p2, P(30, 40));

    // Failures: one line on standard error, exit 1, no file written.
    QFile damaged(dir.filePath("damaged.zip"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The first four bytes are a genuine zip signature, so a check of those alone would accept the
    // file.
    damaged.write("PK\x03\x04 not really");
    damaged.close();
    ASSERT_EQ(CImageMeasure().WriteMeasureFile(dir.filePath("empty.qlx")), 0);
    // An empty output name means there is no file to look for afterwards.
    const struct {
        QStringList args;
        const char* says;
        const char* output;
    } failures[] = {
        {{"qlx", damaged.fileName(), dir.filePath("x.qlx")}, "not a zip archive", "x.qlx"},
        {{"qlx", dir.filePath("missing.zip"), dir.filePath("y.qlx")}, "no such file", "y.qlx"},
        {{"roi", dir.filePath("missing.qlx"), dir.filePath("z.zip")}, "cannot read", "z.zip"},
        {{"roi", "--factor", "abc", dir.filePath("empty.qlx"), dir.filePath("f.zip")}, "invalid factor", "f.zip"},
        {{"roi", dir.filePath("empty.qlx"), dir.filePath("no/such/folder/g.zip")}, "cannot write", ""},
        {{"roi", dir.filePath("empty.qlx")}, "usage", ""},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args.join(' ').toStdString());
        r = Batch(f.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(f.says)) << r.err.toStdString();
        // One newline means one line of message, with no usage text or second error after it.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        if (*f.output) {
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(f.output)));
        }
    }
}
