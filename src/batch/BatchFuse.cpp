// qlxbatch fuse: focus-stack fusion of image files with a 5 x 5 window, as
// the compose dialog fuses. Sources are read one at a time into the running
// selection, so memory holds one source, the result and a few planes.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "batch/CBatchImageFile.h"
#include "compose/CFocusSelector.h"
#include "compose/CMultiFocus.h"

#include <cstring>
#include <set>

namespace {
constexpr int kHalfWindow = 2;

std::string Quoted(const QString& path) { return "'" + path.toStdString() + "'"; }

std::string SizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

bool ReadSource(const QString& path, CBatchImage& image, std::string& error)
{
    std::string why;
    if (CBatchImageFile::Read(path, image, why))
        return true;
    error = "cannot read " + Quoted(path) + ": " + why;
    return false;
}

int RunFuse(const std::vector<std::string>& args)
{
    CBatchImageArgs a;
    if (std::string why = a.Parse(args); !why.empty())
        return BatchFail(why);
    if (a.inputs.size() > CFocusSelector::MAX_SOURCES)
        return BatchFail("at most " + std::to_string(CFocusSelector::MAX_SOURCES) + " images can be fused");
    if (std::string why = a.CheckOutputFormat(); !why.empty())
        return BatchFail(why);

    CFocusSelector selector;
    cv::Mat result, grey;
    int width = 0, height = 0;
    std::string error;
    for (int i = 0; i < a.inputs.size(); ++i) {
        CBatchImage source;
        if (!ReadSource(a.inputs[i], source, error))
            return BatchFail(error);
        if (i == 0) {
            width = source.bgr.cols;
            height = source.bgr.rows;
            try {
                result.create(height, width, CV_8UC3);
                grey.create(height, width, CV_8UC1);
            } catch (const cv::Exception&) {
                return BatchFail("not enough memory for images of " + SizeText(width, height));
            }
            if (selector.Begin(width, height) != CFocusSelector::BEGIN_OK)
                return BatchFail("not enough memory for images of " + SizeText(width, height));
        } else if (source.bgr.cols != width || source.bgr.rows != height) {
            return BatchFail(Quoted(a.inputs[i]) + " is " + SizeText(source.bgr.cols, source.bgr.rows) +
                             ", the first image is " + SizeText(width, height) + ": sizes differ");
        }
        CMultiFocus::GreyImage(&source.bgr, &grey);
        if (selector.Add(grey, i, kHalfWindow, kHalfWindow, &source.bgr, &result) != 0)
            return BatchFail("not enough memory to fuse " + Quoted(a.inputs[i]));
    }
    grey.release();
    selector.ReleaseVariance();

    // Pixels flat in every source take the previous pixel's winner: their
    // colour comes from that source, read again.
    cv::Mat unset;
    if (selector.Finish(&unset) > 0) {
        std::set<int> needed;
        const cv::Mat& winners = selector.Winners();
        for (int y = 0; y < height; ++y) {
            const uchar* m = unset.ptr<uchar>(y);
            const uchar* w = winners.ptr<uchar>(y);
            for (int x = 0; x < width; ++x)
                if (m[x])
                    needed.insert(w[x]);
        }
        for (int index : needed) {
            CBatchImage source;
            if (!ReadSource(a.inputs[index], source, error))
                return BatchFail(error);
            if (source.bgr.cols != width || source.bgr.rows != height)
                return BatchFail(Quoted(a.inputs[index]) + " changed while it was fused");
            for (int y = 0; y < height; ++y) {
                const uchar* m = unset.ptr<uchar>(y);
                const uchar* w = winners.ptr<uchar>(y);
                const uchar* s = source.bgr.ptr<uchar>(y);
                uchar* d = result.ptr<uchar>(y);
                for (int x = 0; x < width; ++x)
                    if (m[x] && w[x] == index)
                        std::memcpy(d + 3 * x, s + 3 * x, 3);
            }
        }
    }

    if (!CBatchImageFile::Write(a.output, result, error))
        return BatchFail("cannot write " + Quoted(a.output) + ": " + error);
    return 0;
}

CBatchCommand reg("fuse", "fuse --output OUT.tif IN1 IN2 ...", RunFuse);
}
