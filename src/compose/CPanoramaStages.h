#pragma once
// The stitcher's pipeline made visible: stand-ins for its feature finder,
// matcher, estimator, warper, seam finder and blender that hand the work to
// the stitcher's own parts unchanged and report to a progress on the way,
// naming each stage. Between stages (and between images where the stitcher
// takes them one at a time) a cancelled progress stops the join by
// CProgressCancelled; inside the matcher's parallel loop it only skips the
// remaining pairs.
#include <opencv2/stitching.hpp>

class CProgress;

namespace PanoramaStages {
// Puts the stand-ins into a stitcher made with its defaults, for count images.
void Install(cv::Stitcher& stitcher, int count, CProgress& progress);

// Stage texts, in their order.
extern const char* const FEATURES;  // 特徴点を探しています
extern const char* const MATCHING;  // 画像を照合しています
extern const char* const ALIGNING;  // 位置を合わせています
extern const char* const WARPING;   // 画像を変形しています
extern const char* const SEAMS;     // つなぎ目を探しています
extern const char* const BLENDING;  // 画像を重ね合わせています
}
