/*
 * Wraps the parts of an OpenCV stitcher in objects that pass each call on and tell a CProgress
 * which stage has been reached. Install places them; after that the stitcher drives everything by
 * its own calls, and each wrapper infers the stage from being called. A cancel leaves most
 * wrappers as an exception that travels out through the stitcher. The matcher, whose calls run in
 * parallel, returns empty results instead.
 */
#include "compose/CPanoramaStages.h"

#include "platform/CProgress.h"

#include <atomic>

namespace PanoramaStages {
const char* const FEATURES = "特徴点を探しています";
const char* const MATCHING = "画像を照合しています";
const char* const ALIGNING = "位置を合わせています";
const char* const WARPING = "画像を変形しています";
const char* const SEAMS = "つなぎ目を探しています";
const char* const BLENDING = "画像を重ね合わせています";
}

namespace {
using namespace PanoramaStages;

// The bytes are read as UTF-8, so the stage literals must be compiled in that encoding or the
// texts come out garbled.
QString Text(const char* stage) { return QString::fromUtf8(stage); }

// The finder is called once per image to detect and once to describe (or
// once for both); the matching starts when every image is described.
class CFeatures : public cv::Feature2D {
public:
    // The pointer is dereferenced at once and kept as a reference, so it must not be null and the
    // progress has to outlive the stitcher. The other wrappers hold it the same way.
    CFeatures(cv::Ptr<cv::Feature2D> inner, int count, CProgress* p)
        : inner(std::move(inner)), count(count), progress(*p)
    {
    }
    void detectAndCompute(cv::InputArray image, cv::InputArray mask, std::vector<cv::KeyPoint>& keypoints,
                          cv::OutputArray descriptors, bool useProvidedKeypoints) override
    {
        progress.ThrowIfCancelled();
        const bool describing = descriptors.needed();
        inner->detectAndCompute(image, mask, keypoints, descriptors, useProvidedKeypoints);
        // Calls that bring their own keypoints only describe, so they do not count as a detection.
        // With 3 images in separate passes, three calls raise detected to 3 and the next three
        // raise described to 3.
        if (!useProvidedKeypoints)
            progress.SetDone(++detected);
        if (describing && ++described == count) {
            progress.ThrowIfCancelled();
            // Each unordered pair is matched once, so 4 images make 4 * 3 / 2 = 6 steps.
            progress.SetStage(Text(MATCHING), count * (count - 1) / 2);
        }
    }
    int descriptorSize() const override { return inner->descriptorSize(); }
    int descriptorType() const override { return inner->descriptorType(); }
    int defaultNorm() const override { return inner->defaultNorm(); }
    bool empty() const override { return inner->empty(); }
    cv::String getDefaultName() const override { return inner->getDefaultName(); }

private:
    cv::Ptr<cv::Feature2D> inner;
    const int count;
    CProgress& progress;
    int detected = 0, described = 0;
};

// The stitcher's own matcher with its defaults; pairs are matched in
// parallel, so a cancel only makes the rest of them empty.
class CMatcher : public cv::detail::BestOf2NearestMatcher {
public:
    // The false keeps the library's matcher off the GPU.
    explicit CMatcher(CProgress* p) : cv::detail::BestOf2NearestMatcher(false), progress(*p) {}

protected:
    void match(const cv::detail::ImageFeatures& a, const cv::detail::ImageFeatures& b,
               cv::detail::MatchesInfo& info) override
    {
        if (progress.Cancelled()) {
            // A default MatchesInfo has confidence 0, so the stitcher takes the pair for one that
            // does not overlap. The join may then end with an ordinary status, and the caller has
            // to ask the progress whether it was cancelled.
            info = cv::detail::MatchesInfo();
            return;
        }
        cv::detail::BestOf2NearestMatcher::match(a, b, info);
        progress.Step();
    }

private:
    CProgress& progress;
};

class CEstimator : public cv::detail::Estimator {
public:
    CEstimator(cv::Ptr<cv::detail::Estimator> inner, CProgress* p) : inner(std::move(inner)), progress(*p)
    {
    }

protected:
    bool estimate(const std::vector<cv::detail::ImageFeatures>& features,
                  const std::vector<cv::detail::MatchesInfo>& pairwise,
                  std::vector<cv::detail::CameraParams>& cameras) override
    {
        progress.ThrowIfCancelled();
        progress.SetStage(Text(ALIGNING));
        // Goes through the call operator because estimate is protected in the library's base
        // class.
        return (*inner)(features, pairwise, cameras);
    }

private:
    cv::Ptr<cv::detail::Estimator> inner;
    CProgress& progress;
};

// Made first for the seams' small images, then for the full ones.
class CWarper : public cv::WarperCreator {
public:
    CWarper(cv::Ptr<cv::WarperCreator> inner, CProgress* p) : inner(std::move(inner)), progress(*p) {}
    cv::Ptr<cv::detail::RotationWarper> create(float scale) const override
    {
        progress.ThrowIfCancelled();
        // exchange returns the old value, so only the first call names the stage. Without it, the
        // warper made for the full images would set the display back to warping after CSeams has
        // announced blending. The flag is mutable because create is const.
        if (!made.exchange(true))
            progress.SetStage(Text(WARPING));
        return inner->create(scale);
    }

private:
    cv::Ptr<cv::WarperCreator> inner;
    CProgress& progress;
    mutable std::atomic<bool> made{false};
};

class CSeams : public cv::detail::SeamFinder {
public:
    CSeams(cv::Ptr<cv::detail::SeamFinder> inner, int count, CProgress* p)
        : inner(std::move(inner)), count(count), progress(*p)
    {
    }
    void find(const std::vector<cv::UMat>& src, const std::vector<cv::Point>& corners,
              std::vector<cv::UMat>& masks) override
    {
        progress.ThrowIfCancelled();
        progress.SetStage(Text(SEAMS));
        inner->find(src, corners, masks);
        progress.ThrowIfCancelled();
        // What follows warps every image at full size and blends it in.
        progress.SetStage(Text(BLENDING), static_cast<int>(src.size()) > 0 ? static_cast<int>(src.size()) : count);
    }

private:
    cv::Ptr<cv::detail::SeamFinder> inner;
    const int count;
    CProgress& progress;
};

// Both prepare overloads are passed on, since the inner blender holds the canvas. If one were left
// out, the base class would prepare a canvas in this object, and the inner blender would be fed
// unprepared.
class CBlender : public cv::detail::Blender {
public:
    CBlender(cv::Ptr<cv::detail::Blender> inner, CProgress* p) : inner(std::move(inner)), progress(*p) {}
    void prepare(const std::vector<cv::Point>& corners, const std::vector<cv::Size>& sizes) override
    {
        inner->prepare(corners, sizes);
    }
    void prepare(cv::Rect roi) override { inner->prepare(roi); }
    void feed(cv::InputArray image, cv::InputArray mask, cv::Point tl) override
    {
        progress.ThrowIfCancelled();
        inner->feed(image, mask, tl);
        progress.SetDone(++fed);
    }
    void blend(cv::InputOutputArray dst, cv::InputOutputArray dstMask) override
    {
        progress.ThrowIfCancelled();
        inner->blend(dst, dstMask);
    }

private:
    cv::Ptr<cv::detail::Blender> inner;
    CProgress& progress;
    int fed = 0;
};
}

// Each getter is read before its setter replaces the part, so every wrapper holds the stitcher's
// own part; the matcher alone is a new object. Call it once per stitcher: a second call would wrap
// the wrappers and report every step twice.
void PanoramaStages::Install(cv::Stitcher& s, int count, CProgress& progress)
{
    CProgress* p = &progress;
    s.setFeaturesFinder(cv::makePtr<CFeatures>(s.featuresFinder(), count, p));
    s.setFeaturesMatcher(cv::makePtr<CMatcher>(p));
    s.setEstimator(cv::makePtr<CEstimator>(s.estimator(), p));
    s.setWarper(cv::makePtr<CWarper>(s.warper(), p));
    s.setSeamFinder(cv::makePtr<CSeams>(s.seamFinder(), count, p));
    s.setBlender(cv::makePtr<CBlender>(s.blender(), p));
    progress.SetStage(Text(FEATURES), count);
}
