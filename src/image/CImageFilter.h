#pragma once
// The filters of the image menu as routines without widgets: each runs one
// image-library operation from a source image into a target of the same size
// and format, and the command form works on the image on screen.
#include "image/CImageMem.h"

#include <functional>
#include <opencv2/core.hpp>

class CSharedImage;
class CUndoHistory;

enum ImageFilter {
    FILTER_BLUR,
    FILTER_SHARPEN,
    FILTER_EMBOSS,
    FILTER_MIRROR,
    FILTER_INVERT,
    FILTER_EDGE,
};

// Strength of the sharpen kernel.
constexpr double SHARPEN_STRENGTH = 1.0;

// 3 x 3 kernels (double precision) of sharpen and emboss.
cv::Mat SharpenKernel(double strength = SHARPEN_STRENGTH);
cv::Mat EmbossKernel();

// Whether the filter can run on an image of this format (edge detection
// needs a grey 8-bit image).
bool FilterApplies(ImageFilter filter, const CImageMem& image);

// Runs the filter from source into target. 1 done; 0 when either image has no
// pixels or their formats differ (nothing changes); -1 when the operation
// does not apply to the image (edge detection on a colour image).
int ApplyImageFilter(ImageFilter filter, const CImageMem& source, CImageMem& target);

// The filter command on the image on screen, under its lock: filters
// the image on screen into a spare buffer (the one the history dropped last,
// else a new one), and the buffers change places, so the image of
// before goes to the history without a further copy. Every filter is
// recorded, and only when it ran. Returns what ApplyImageFilter returned; 0
// when there are no pixels (still recorded), -1 when the filter does not
// apply or fails (nothing changes, the history stays as it was).
int RunImageFilter(CSharedImage& app, CUndoHistory& history, ImageFilter filter);
// The same with the operation given: 1 done, 0 or less nothing written.
using FilterOperation = std::function<int(const CImageMem& source, CImageMem& target)>;
int RunImageFilterWith(CSharedImage& app, CUndoHistory& history, const FilterOperation& operation);

// 元に戻す and やり直し on the image on screen, under its lock. 0 when the
// image on screen changed, -1 when there was nothing to undo or redo.
int RunImageUndo(CSharedImage& app, CUndoHistory& history);
int RunImageRedo(CSharedImage& app, CUndoHistory& history);
