#include "image/CImageFilter.h"

#include "app/CNimoViewerApp.h"
#include "image/CUndoHistory.h"
#include "settings/CLog.h"

#include <opencv2/imgproc.hpp>

cv::Mat SharpenKernel(double strength)
{
    cv::Mat k(3, 3, CV_64F, cv::Scalar(-strength / 9.0));
    k.at<double>(1, 1) = 8.0 * strength / 9.0 + 1.0;
    return k;
}

cv::Mat EmbossKernel()
{
    return (cv::Mat_<double>(3, 3) << -1, -1, 0, -1, 1, 1, 0, 1, 1);
}

namespace {
bool SameFormat(const CImageMem& a, const CImageMem& b)
{
    return a.width == b.width && a.height == b.height && a.depth == b.depth && a.channels == b.channels;
}
}

bool FilterApplies(ImageFilter filter, const CImageMem& image)
{
    return filter != FILTER_EDGE || (image.channels == 1 && image.depth == IMAGE_DEPTH_8U);
}

int ApplyImageFilter(ImageFilter filter, const CImageMem& source, CImageMem& target)
{
    if (!source.image || !target.image || !SameFormat(source, target))
        return 0;
    const cv::Mat& src = *source.image;
    cv::Mat& dst = *target.image;
    try {
        // The borders repeat the edge pixels, as the image library's classic
        // smoothing and linear-filter calls do.
        switch (filter) {
        case FILTER_BLUR:
            cv::GaussianBlur(src, dst, cv::Size(9, 9), 0, 0, cv::BORDER_REPLICATE);
            break;
        case FILTER_SHARPEN:
            cv::filter2D(src, dst, -1, SharpenKernel(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            break;
        case FILTER_EMBOSS:
            cv::filter2D(src, dst, -1, EmbossKernel(), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
            break;
        case FILTER_MIRROR:
            cv::flip(src, dst, 1);
            break;
        case FILTER_INVERT:
            cv::bitwise_not(src, dst);
            break;
        case FILTER_EDGE:
            if (!FilterApplies(filter, source))
                return -1;
            cv::Canny(src, dst, 50, 200, 3);
            break;
        }
    } catch (const cv::Exception& e) {
        Log(LogInstance(), LOG_INFO, "filter %d failed: %s", static_cast<int>(filter), e.what());
        return -1;
    }
    return 1;
}

int RunImageFilter(CNimoViewerApp& app, CUndoHistory& history, ImageFilter filter)
{
    auto lock = app.LockImage();
    CImageMem& current = app.currentImage;
    if (!FilterApplies(filter, current))
        return -1;
    if (!FilterIsRecorded(filter))
        return ApplyImageFilter(filter, current, current);

    // The filter writes into a spare buffer of the same format (the one a
    // full history drops, else a new one); the buffers then change places, so
    // the image of before goes to the history without a copy.
    std::unique_ptr<CImageMem> spare = history.MakeRoom();
    if (!spare)
        spare = std::make_unique<CImageMem>();
    if (!current.image) {
        spare->Copy(current);
        history.Push(std::move(spare));
        return 0;
    }
    if (!spare->image || !SameFormat(*spare, current))
        spare->Create(current.width, current.height, current.depth, current.channels);
    const int result = ApplyImageFilter(filter, current, *spare);
    // Only a filter that ran is recorded; a failure (no memory for the spare
    // buffer) leaves the image on screen as it was.
    if (result == 1) {
        current.Swap(*spare);
        history.Push(std::move(spare));
    }
    return result;
}

int RunImageUndo(CNimoViewerApp& app, CUndoHistory& history)
{
    auto lock = app.LockImage();
    // Undo keeps its own copy of the image on screen and copies the entry
    // over it, so it can work on the image directly.
    return history.Undo(app.currentImage);
}

int RunImageRedo(CNimoViewerApp& app, CUndoHistory& history)
{
    auto lock = app.LockImage();
    return history.Redo(app.currentImage);
}
