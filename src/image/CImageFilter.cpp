#include "image/CImageFilter.h"

#include "image/CSharedImage.h"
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
            // Floating-point pixels run from 0 to 1; their bits are no complement.
            if (source.depth == IMAGE_DEPTH_32F)
                cv::subtract(cv::Scalar::all(1.0), src, dst);
            else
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

int RunImageFilter(CSharedImage& app, CUndoHistory& history, ImageFilter filter)
{
    auto lock = app.LockImage();
    if (!FilterApplies(filter, app.SharedImage()))
        return -1;
    return RunImageFilterWith(app, history, [filter](const CImageMem& source, CImageMem& target) {
        return ApplyImageFilter(filter, source, target);
    });
}

int RunImageFilterWith(CSharedImage& app, CUndoHistory& history, const FilterOperation& operation)
{
    auto lock = app.LockImage();
    CImageMem& current = app.SharedImage();
    if (!current.image) {
        history.Push(current);
        return 0;
    }
    // The history's spare buffer (the entry it dropped last), never an entry:
    // a filter that fails half-way must leave every recorded image as it was.
    std::unique_ptr<CImageMem> spare = history.TakeSpare();
    if (!spare)
        spare = std::make_unique<CImageMem>();
    if (!spare->image || !SameFormat(*spare, current))
        spare->Create(current.width, current.height, current.depth, current.channels);
    const int result = spare->image && SameFormat(*spare, current) ? operation(current, *spare) : -1;
    // Only a change that happened is recorded: a failure (an exception of the
    // image library, no memory for the buffer) leaves the image on screen and
    // the history as they were.
    if (result != 1) {
        history.KeepSpare(std::move(spare));
        return result == 0 ? -1 : result;
    }
    current.Swap(*spare);
    history.Push(std::move(spare));
    return result;
}

int RunImageUndo(CSharedImage& app, CUndoHistory& history)
{
    auto lock = app.LockImage();
    // Undo keeps its own copy of the image on screen and copies the entry
    // over it, so it can work on the image directly.
    return history.Undo(app.SharedImage());
}

int RunImageRedo(CSharedImage& app, CUndoHistory& history)
{
    auto lock = app.LockImage();
    return history.Redo(app.SharedImage());
}
