/*
 * Loads a measurement file into a new store and turns the reader's result into one line on
 * standard error. A failed read gives null, while a read that stopped early still gives the store.
 */
#include "batch/CBatchMeasureFile.h"

#include "batch/CBatchCommand.h"

#include <QString>
#include <cstdio>

std::unique_ptr<CImageMeasure> ReadBatchMeasureFile(const std::string& path)
{
    auto store = std::make_unique<CImageMeasure>();
    MeasureReadError error;
    const int rc = store->ReadMeasureFile(QString::fromStdString(path), &error);
    if (rc == CImageMeasure::READ_CANNOT_OPEN) {
        // Called for its message alone: the exit code is dropped, and null tells the caller to
        // return 1.
        BatchFail("cannot read " + path + ": " + error.detail.toStdString());
        return nullptr;
    }
    if (rc != CImageMeasure::READ_OK) {
        BatchFail(path + ":" + std::to_string(error.line) + ": format error: " + error.detail.toStdString());
        return nullptr;
    }
    // The items before the stop are used; what came after is said, not lost unseen.
    if (error.stoppedEarly)
        std::fprintf(stderr, "qlxbatch: warning: %s:%d: item number %d is outside 0..%d; the lines from here on were not read\n",
                     path.c_str(), error.stopLine, error.stopItem, MAX_MEASURE_ITEMS - 1);
    return store;
}
