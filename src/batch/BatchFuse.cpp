// qlxbatch fuse: focus-stack fusion of image files with a 5 x 5 window, as
// the compose dialog fuses. Sources are read one at a time into the running
// selection, so memory holds one source, the result and a few planes.
#include "batch/CBatchCommand.h"
#include "batch/CBatchImageArgs.h"
#include "compose/CFocusSelector.h"
#include "compose/CMultiFocus.h"
#include "image/CImageMem.h"

#include <QFileInfo>
#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <set>

namespace {
constexpr int kHalfWindow = 2;

// Any readable image as 8-bit BGR: grey in all channels, deeper data scaled.
bool ReadColour(const QString& path, cv::Mat& image, std::string& error)
{
    const std::string name = "'" + path.toStdString() + "'";
    if (!QFileInfo(path).isFile()) {
        error = "cannot read " + name + ": no such file";
        return false;
    }
    try {
        image = cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        image.release();
    }
    if (image.empty() || image.type() != CV_8UC3) {
        error = "cannot read " + name + ": not a readable image";
        return false;
    }
    return true;
}

std::string SizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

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
    CImageMem result;
    cv::Mat grey;
    int width = 0, height = 0;
    std::string error;
    for (int i = 0; i < a.inputs.size(); ++i) {
        cv::Mat source;
        if (!ReadColour(a.inputs[i], source, error))
            return BatchFail(error);
        if (i == 0) {
            width = source.cols;
            height = source.rows;
            result.Create(width, height, IMAGE_DEPTH_8U, 3);
            if (!result.image || selector.Begin(width, height) != CFocusSelector::BEGIN_OK)
                return BatchFail("not enough memory for images of " + SizeText(width, height));
            grey.create(height, width, CV_8UC1);
        } else if (source.cols != width || source.rows != height) {
            return BatchFail("'" + a.inputs[i].toStdString() + "' is " + SizeText(source.cols, source.rows) +
                             ", the first image is " + SizeText(width, height) + ": sizes differ");
        }
        CMultiFocus::GreyImage(&source, &grey);
        if (selector.Add(grey, i, kHalfWindow, kHalfWindow, &source, result.image.get()) != 0)
            return BatchFail("not enough memory to fuse '" + a.inputs[i].toStdString() + "'");
    }
    grey.release();
    selector.ReleaseVariance();

    // Pixels flat in every source take the previous pixel's winner: their
    // colour comes from that source, read again.
    cv::Mat unset;
    if (selector.Finish(&unset) > 0) {
        std::set<int> needed;
        const cv::Mat& winners = selector.Winners();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (unset.at<uchar>(y, x))
                    needed.insert(winners.at<uchar>(y, x));
        for (int index : needed) {
            cv::Mat source;
            if (!ReadColour(a.inputs[index], source, error))
                return BatchFail(error);
            if (source.cols != width || source.rows != height)
                return BatchFail("'" + a.inputs[index].toStdString() + "' changed while it was fused");
            for (int y = 0; y < height; ++y) {
                const uchar* m = unset.ptr<uchar>(y);
                const uchar* w = winners.ptr<uchar>(y);
                const uchar* s = source.ptr<uchar>(y);
                uchar* d = result.image->ptr<uchar>(y);
                for (int x = 0; x < width; ++x)
                    if (m[x] && w[x] == index)
                        std::memcpy(d + 3 * x, s + 3 * x, 3);
            }
        }
    }

    QString why;
    if (!result.SaveChecked(a.output, &why))
        return BatchFail("cannot write '" + a.output.toStdString() + "': " + why.toStdString());
    return 0;
}

CBatchCommand reg("fuse", "fuse --output OUT.tif IN1 IN2 ...", RunFuse);
}
