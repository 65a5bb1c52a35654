// qlxbatch csv [--factor F] IN.qlx OUT.csv: the CSV export of a measurement
// data file, lengths multiplied by F and areas by F squared.
#include "batch/CBatchCommand.h"
#include "export/CCsvExport.h"
#include "measure/CImageMeasure.h"
#include "platform/FormatC.h"
#include "settings/CLog.h"

#include <QString>
#include <cmath>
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
            if (i + 1 >= args.size())
                return BatchFail("csv: --factor needs a number");
            const std::string& text = args[++i];
            const char* end = nullptr;
            factor = ParseDoubleC(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(factor))
                return BatchFail("csv: invalid factor '" + text + "'");
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return BatchFail("usage: qlxbatch csv [--factor F] IN.qlx OUT.csv");
    const QString in = QString::fromStdString(files[0]);
    const QString out = QString::fromStdString(files[1]);

    auto store = std::make_unique<CImageMeasure>();
    MeasureReadError error;
    const int rc = store->ReadMeasureFile(in, &error);
    if (rc == CImageMeasure::READ_CANNOT_OPEN)
        return BatchFail("cannot read " + files[0] + ": " + error.detail.toStdString());
    if (rc != CImageMeasure::READ_OK)
        return BatchFail(files[0] + ":" + std::to_string(error.line) + ": format error: " + error.detail.toStdString());
    // The items before the stop are exported; what came after is said, not lost unseen.
    if (error.stoppedEarly)
        std::fprintf(stderr, "qlxbatch: warning: %s:%d: item number %d is outside 0..%d; the lines from here on were not read\n",
                     files[0].c_str(), error.stopLine, error.stopItem, MAX_MEASURE_ITEMS - 1);
    QString why;
    if (CCsvExport::Export(*store, out, factor, &why) != 1)
        return BatchFail("cannot write " + files[1] + ": " + why.toStdString());
    return 0;
}

CBatchCommand reg("csv", "csv [--factor F] IN.qlx OUT.csv", RunCsv);
}
