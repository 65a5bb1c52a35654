/*
 * Checks the source images, passes them to CPanoramaStitch as matrices sharing their pixels, and
 * copies the panorama to the output only once it is complete. CImageJoinJob feeds its own array of
 * sources through the same path.
 */
#include "compose/CImageJoin.h"

int CImageJoin::Join(const std::vector<const CImageMem*>& sources, CImageMem& output, QString* error,
                     CProgress* progress)
{
    std::vector<cv::Mat> images;
    // One null or empty source fails the whole join, and this is tested before the number of
    // images.
    for (const CImageMem* s : sources) {
        if (!s || !s->image || s->image->empty()) {
            if (error)
                *error = Describe(JOIN_BAD_SOURCE);
            return JOIN_BAD_SOURCE;
        }
        images.push_back(*s->image);  // shares the pixels
    }
    if (images.size() < 2) {
        if (error)
            *error = Describe(JOIN_TOO_FEW);
        return JOIN_TOO_FEW;
    }
    cv::Mat panorama;
    const int result = CPanoramaStitch::Stitch(images, panorama, error, progress);
    if (result != JOIN_OK)
        return result;
    // Built aside, so a failure leaves the output as it was.
    CImageMem joined;
    if (!joined.FromMat(panorama)) {
        if (error)
            *error = Describe(JOIN_NO_MEMORY);
        return JOIN_NO_MEMORY;
    }
    output.Copy(joined);
    return JOIN_OK;
}

int CImageJoinJob::Run(QString* error, CProgress* progress)
{
    if (count < 2)
        return JOIN_TOO_FEW;
    std::vector<const CImageMem*> list;
    // A count above MAX_SOURCES is cut to the array's size.
    for (int i = 0; i < count && i < MAX_SOURCES; ++i)
        list.push_back(&sources[i]);
    return CImageJoin::Join(list, output, error, progress);
}
