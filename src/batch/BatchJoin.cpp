// qlxbatch join: stitches overlapping image files into one panorama, as the
// join dialog does.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "compose/CImageJoin.h"
#include "image/CImageMem.h"

#include <memory>

namespace {
int RunJoin(const std::vector<std::string>& args)
{
    CBatchImageArgs a;
    if (std::string why = a.Parse(args); !why.empty())
        return BatchFail(why);
    if (std::string why = a.CheckOutputFormat(); !why.empty())
        return BatchFail(why);

    std::vector<std::unique_ptr<CImageMem>> images;
    std::vector<const CImageMem*> sources;
    for (const QString& path : a.inputs) {
        auto image = std::make_unique<CImageMem>();
        QString why;
        if (!image->LoadChecked(path, &why))
            return BatchFail("cannot read '" + path.toStdString() + "': " + why.toStdString());
        sources.push_back(image.get());
        images.push_back(std::move(image));
    }
    CImageMem panorama;
    panorama.Release();
    QString why;
    if (CImageJoin::Join(sources, panorama, &why) != JOIN_OK)
        return BatchFail("cannot join the images: " + why.toStdString());
    if (!panorama.SaveChecked(a.output, &why))
        return BatchFail("cannot write '" + a.output.toStdString() + "': " + why.toStdString());
    return 0;
}

CBatchCommand reg("join", "join --output OUT.tif IN1 IN2 ...", RunJoin);
}
