/*
 * Joins images with OpenCV's Stitcher and turns each way it can end, exceptions included, into a
 * JoinResult. Stitch checks the sources and brings grey ones to colour, switches OpenCL off for
 * the run, and installs the progress wrappers when a progress is given. Its failures leave through
 * one local helper, which also fills in the error text from Describe.
 */
#include "compose/CPanoramaStitch.h"

#include "compose/CPanoramaStages.h"
#include "platform/CProgress.h"

#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>

namespace {
// The stitcher runs on the CPU, whatever OpenCL device the machine has.
class CNoOpenCl {
public:
    // The earlier setting is remembered rather than assumed to be on, and the destructor puts it
    // back on every way out of the scope, a thrown cancel included.
    CNoOpenCl() : previous(cv::ocl::useOpenCL()) { cv::ocl::setUseOpenCL(false); }
    ~CNoOpenCl() { cv::ocl::setUseOpenCL(previous); }

private:
    bool previous;
};

int FromStatus(cv::Stitcher::Status status)
{
    switch (status) {
    case cv::Stitcher::OK: return JOIN_OK;
    case cv::Stitcher::ERR_NEED_MORE_IMGS: return JOIN_NO_OVERLAP;
    case cv::Stitcher::ERR_HOMOGRAPHY_EST_FAIL: return JOIN_NO_GEOMETRY;
    case cv::Stitcher::ERR_CAMERA_PARAMS_ADJUST_FAIL: return JOIN_NO_CAMERA;
    }
    // Reached for a status outside the four cases above, which then counts as a library error.
    return JOIN_LIBRARY_ERROR;
}
}

QString CPanoramaStitch::Describe(int result)
{
    switch (result) {
    case JOIN_OK: return QStringLiteral("joined");
    case JOIN_TOO_FEW: return QStringLiteral("at least two images are needed");
    case JOIN_NO_OVERLAP: return QStringLiteral("no overlap found between the images");
    case JOIN_NO_GEOMETRY: return QStringLiteral("the overlaps do not fit together");
    case JOIN_NO_CAMERA: return QStringLiteral("the placement of the images could not be refined");
    case JOIN_BAD_SOURCE: return QStringLiteral("an image has no pixels");
    case JOIN_NO_MEMORY: return QStringLiteral("not enough memory");
    case JOIN_CANCELLED: return QStringLiteral("cancelled");
    default: return QStringLiteral("the image library cannot join these images");
    }
}

int CPanoramaStitch::Stitch(const std::vector<cv::Mat>& sources, cv::Mat& panorama, QString* error,
                            CProgress* progress)
{
    // Returns the code it is given, so that "return fail(...)" both sets the text and ends the
    // join. The text is skipped when the caller passed no error string.
    auto fail = [&](int result, const QString& detail = QString()) {
        if (error)
            *error = detail.isEmpty() ? Describe(result) : Describe(result) + QStringLiteral(": ") + detail;
        return result;
    };
    if (sources.size() < 2)
        return fail(JOIN_TOO_FEW);
    try {
        std::vector<cv::Mat> images;
        images.reserve(sources.size());
        for (const cv::Mat& s : sources) {
            if (s.empty())
                return fail(JOIN_BAD_SOURCE);
            if (s.channels() == 1) {
                // Declared inside the loop on purpose: a Mat kept across passes would reuse its
                // buffer for sources of equal size, and all entries in images would then show the
                // last one.
                cv::Mat colour;
                cv::cvtColor(s, colour, cv::COLOR_GRAY2BGR);
                images.push_back(colour);
            } else {
                images.push_back(s);  // shares the pixels
            }
        }
        CNoOpenCl cpuOnly;
        cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
        if (progress)
            PanoramaStages::Install(*stitcher, static_cast<int>(images.size()), *progress);
        // The stitcher writes to a local matrix, and panorama is assigned only after every check
        // has passed.
        cv::Mat result;
        const int status = FromStatus(stitcher->stitch(images, result));
        // A cancel during the matching empties the remaining pairs, which
        // may end the join as if nothing overlapped.
        if (ProgressCancelled(progress))
            return fail(JOIN_CANCELLED);
        if (status != JOIN_OK)
            return fail(status);
        if (result.empty())
            return fail(JOIN_LIBRARY_ERROR);
        panorama = result;
        if (error)
            error->clear();
        return JOIN_OK;
    } catch (const CProgressCancelled&) {
        // A cancel noticed between stages arrives here as an exception; one noticed in the matcher
        // can instead come back as a normal status and is caught by the check above.
        return fail(JOIN_CANCELLED);
    } catch (const cv::Exception& e) {
        // cv::Exception and std::bad_alloc derive from std::exception, so their handlers must
        // stand before the general one. err is the bare message, without the file and line that
        // what() adds.
        return fail(JOIN_LIBRARY_ERROR, QString::fromStdString(e.err));
    } catch (const std::bad_alloc&) {
        return fail(JOIN_NO_MEMORY);
    } catch (const std::exception& e) {
        return fail(JOIN_LIBRARY_ERROR, QString::fromUtf8(e.what()));
    }
}
