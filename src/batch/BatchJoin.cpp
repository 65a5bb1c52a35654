// qlxbatch join: stitches overlapping image files into one panorama, as the
// join dialog does.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "batch/CBatchImageFile.h"
#include "compose/CImageJoin.h"
#include "compose/CPanoramaStitch.h"

namespace {
int RunJoin(const std::vector<std::string>& args)
{
    CBatchImageArgs a;
    if (std::string why = a.Parse(args); !why.empty())
        return BatchFail(why);
    // As many as the join dialog holds: the stitcher's matching and bundle
    // adjustment grow much faster than the number of images.
    if (a.inputs.size() > CImageJoinJob::MAX_SOURCES)
        return BatchFail("at most " + std::to_string(CImageJoinJob::MAX_SOURCES) + " images can be joined");
    if (std::string why = a.CheckOutputFormat(); !why.empty())
        return BatchFail(why);

    std::vector<CBatchImage> images(static_cast<size_t>(a.inputs.size()));
    std::vector<cv::Mat> sources;
    std::string error;
    for (int i = 0; i < a.inputs.size(); ++i) {
        if (!CBatchImageFile::Read(a.inputs[i], images[i], error))
            return BatchFail("cannot read '" + a.inputs[i].toStdString() + "': " + error);
        sources.push_back(images[i].bgr);
    }
    cv::Mat panorama;
    QString why;
    if (CPanoramaStitch::Stitch(sources, panorama, &why) != JOIN_OK)
        return BatchFail("cannot join the images: " + why.toStdString());
    if (panorama.type() != CV_8UC3)
        return BatchFail("cannot join the images: the panorama is not an 8-bit colour image");
    if (!CBatchImageFile::Write(a.output, panorama, error))
        return BatchFail("cannot write '" + a.output.toStdString() + "': " + error);
    return 0;
}

CBatchCommand reg("join", "join [--max-pixels N] --output OUT.tif IN1 IN2 ... (at most 20)", RunJoin);
}
