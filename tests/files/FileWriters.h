#pragma once
// The program's file writers as a table: each writes a small first version
// (generation 0) or a larger second one of its file.
#include "acquire/CAviWriter.h"
#include "export/CCsvExport.h"
#include "export/CWorkbookSheet.h"
#include "image/CImageMem.h"
#include "measure/CImageMeasure.h"
#include "settings/CSystemProperty.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A store of n lines: one makes a small file, a hundred one larger than the limit.
inline std::unique_ptr<CImageMeasure> Lines(int n)
{
    auto m = std::make_unique<CImageMeasure>();
    for (int i = 0; i < n; ++i)
        m->Add(ComputeLine, {i, 2 * i}, {100 + i, 300 - i});
    return m;
}

// Writes the small first version (generation 0) or the large second one.
using WriteFn = std::function<bool(const QString& path, int generation, QString& error)>;

struct Writer {
    const char* name;
    const char* file;
    WriteFn write;
    bool inPlace = true;  // writes a file of a folder it may not create files in
    // Written in place, a failure puts the old content back. A recording
    // keeps the frames it holds instead: the old file went when it began.
    bool putsBackOldContent = true;
};

inline const Writer WRITERS[] = {
    {"settings", "QLXMeasure.ini",
     [](const QString& path, int generation, QString& error) {
         CSystemProperty p;
         p.folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
         p.ScaleCnt = generation == 0 ? 1 : CSystemProperty::MAX_SCALES;
         for (int n = 0; n < p.ScaleCnt; ++n) {
             p.scales[n].factor = 0.5 + n;
             p.scales[n].name = QStringLiteral("倍率%1 ").arg(n) + QString(generation == 0 ? 0 : 300, QLatin1Char('x'));
         }
         p.Save(QFileInfo(path).fileName());
         error = p.LastWriteError();
         return error.isEmpty();
     }},
    {"data file", "a.qlx",
     [](const QString& path, int generation, QString& error) {
         return Lines(generation == 0 ? 1 : 100)->WriteMeasureFile(path, &error) == 0;
     }},
    {"CSV", "a.csv",
     [](const QString& path, int generation, QString& error) {
         return CCsvExport::Export(*Lines(generation == 0 ? 1 : 100), path, 0.5, &error) == 1;
     }},
    {"BMP image", "a.bmp",
     [](const QString& path, int generation, QString& error) {
         CImageMem m;
         m.Create(generation == 0 ? 4 : 200, generation == 0 ? 4 : 200, 8, 3);
         m.image->setTo(cv::Scalar(10, 20, 30 + generation));
         return m.SaveChecked(path, &error);
     }},
    {"TIFF image", "a.tif",
     [](const QString& path, int generation, QString& error) {
         CImageMem m;
         m.Create(generation == 0 ? 4 : 200, generation == 0 ? 4 : 200, 8, 1);
         cv::RNG noise(12345);  // beyond any compression, the same every time
         noise.fill(*m.image, cv::RNG::UNIFORM, 0, 256);
         return m.SaveChecked(path, &error);
     }},
    {"workbook", "a.xlsx",
     [](const QString& path, int generation, QString& error) {
         CWorkbookSheet sheet;
         const int rows = generation == 0 ? 1 : 2000;
         for (int r = 1; r <= rows; ++r)
             sheet.SetValue(QStringLiteral("A%1").arg(r), QStringLiteral("C%1").arg(r), r * 0.1234567 + 1e-9 * r * r);
         return sheet.Write(path, &error);
     }},
    {"AVI recording", "a.avi",
     [](const QString& path, int generation, QString& error) {
         const int side = generation == 0 ? 4 : 64;
         CAviWriter avi;
         if (!avi.Open(path, side, side, 30, &error))
             return false;
         cv::Mat frame(side, side, CV_8UC3, cv::Scalar(1, 2, 3));
         // A recording ends at the first frame the disk refuses; what it holds is closed.
         for (int i = 0; i < (generation == 0 ? 1 : 10); ++i)
             if (avi.WriteFrame(frame, &error) != CAviWriter::WRITE_OK)
                 break;
         const bool all = avi.FrameCount() == (generation == 0 ? 1 : 10);
         QString closing;
         const bool closed = avi.Close(&closing);
         if (error.isEmpty())
             error = closing;
         return closed && all;
     },
     true, false},
};

inline void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

// The writer's name without spaces, as a test name.
inline std::string WriterTestName(const ::testing::TestParamInfo<Writer>& info)
{
    QString n = QString::fromLatin1(info.param.name);
    n.remove(QLatin1Char(' '));
    return n.toStdString();
}
