// qlxbatch csv [--factor F] IN.qlx OUT.csv: the CSV export of a measurement
// data file, lengths multiplied by F and areas by F squared.
#include "batch/CBatchCommand.h"
#include "batch/CBatchMeasureFile.h"
#include "export/CCsvExport.h"
#include "measure/CImageMeasure.h"
#include "settings/CLog.h"

#include <QString>
#include <cstdio>
#include <memory>

namespace {
int RunCsv(const std::vector<std::string>& args)
{
    // One line of our own on standard error, not the log's as well.
    LogInstance().debugSink = [](const QByteArray&) {};
    double factor = 1.0;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--factor") {
            std::string message;
            if (!BatchFactor("csv", args, i, factor, message))
                return BatchFail(message);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return BatchFail("usage: qlxbatch csv [--factor F] IN.qlx OUT.csv");
    const QString out = QString::fromStdString(files[1]);

    const std::unique_ptr<CImageMeasure> store = ReadBatchMeasureFile(files[0]);
    if (!store)
        return 1;
    QString why;
    if (CCsvExport::Export(*store, out, factor, &why) != 1)
        return BatchFail("cannot write " + files[1] + ": " + why.toStdString());
    return 0;
}

CBatchCommand reg("csv", "csv [--factor F] IN.qlx OUT.csv", RunCsv);
}
