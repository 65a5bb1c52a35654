// qlxbatch roi [--factor F] IN.qlx OUT.zip: the measurements of a data file
// as an ImageJ ROI set; the values in the selections' properties are
// multiplied by F (lengths) and F squared (areas).
// qlxbatch qlx IN.zip OUT.qlx: an ImageJ ROI set (or one .roi) as a
// measurement data file; selections no item can hold are named and left out.
#include "batch/CBatchCommand.h"
#include "batch/CBatchMeasureFile.h"
#include "export/CRoiSet.h"
#include "measure/CImageMeasure.h"
#include "settings/CLog.h"

#include <QString>
#include <cstdio>
#include <memory>

namespace {
int RunRoi(const std::vector<std::string>& args)
{
    // One line of our own on standard error, not the log's as well.
    LogInstance().debugSink = [](const QByteArray&) {};
    double factor = 1.0;
    bool factorGiven = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--factor") {
            std::string message;
            if (!BatchFactor("roi", args, i, factor, message))
                return BatchFail(message);
            factorGiven = true;
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return BatchFail("usage: qlxbatch roi [--factor F] IN.qlx OUT.zip");

    const std::unique_ptr<CImageMeasure> store = ReadBatchMeasureFile(files[0]);
    if (!store)
        return 1;
    QString why;
    // Without a factor the values are pixels; with one, the unit is the caller's.
    const QString unit = factorGiven ? QString() : QStringLiteral("pix");
    if (!CRoiSet::Export(*store, nullptr, 0, QString::fromStdString(files[1]), factor, unit, &why))
        return BatchFail("cannot write " + files[1] + ": " + why.toStdString());
    return 0;
}

int RunQlx(const std::vector<std::string>& args)
{
    LogInstance().debugSink = [](const QByteArray&) {};
    if (args.size() != 2)
        return BatchFail("usage: qlxbatch qlx IN.zip OUT.qlx");
    auto store = std::make_unique<CImageMeasure>();
    std::vector<RoiImportEntry> entries;
    QString why;
    if (!CRoiSet::ReadFile(QString::fromStdString(args[0]), store->defaultColor, store->defaultLineWidth, entries,
                           &why))
        return BatchFail("cannot read " + args[0] + ": " + why.toStdString());
    const RoiImportResult result = CRoiSet::Add(entries, *store, nullptr);
    for (const QString& line : CRoiSet::SkippedLines(result))
        std::fprintf(stderr, "qlxbatch: warning: %s: left out: %s\n", args[0].c_str(), line.toUtf8().constData());
    if (store->WriteMeasureFile(QString::fromStdString(args[1]), &why) != 0)
        return BatchFail("cannot write " + args[1] + ": " + why.toStdString());
    return 0;
}

CBatchCommand regRoi("roi", "roi [--factor F] IN.qlx OUT.zip", RunRoi);
CBatchCommand regQlx("qlx", "qlx IN.zip|IN.roi OUT.qlx", RunQlx);
}
