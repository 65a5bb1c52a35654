#pragma once
// The image library's stitching pipeline on plain matrices: panorama mode,
// default settings, CPU only. Nothing is thrown: an error the library raises
// is a failed join. Kept apart from the image buffer so that command-line
// tools can use it without the buffer's file formats.
#include <QString>
#include <opencv2/core.hpp>
#include <vector>

enum JoinResult {
    JOIN_OK = 1,
    JOIN_TOO_FEW = 0,          // fewer than 2 sources: no work done
    JOIN_NO_OVERLAP = -1,      // the images could not be matched to each other
    JOIN_NO_GEOMETRY = -2,     // matched, but no consistent placement was found
    JOIN_NO_CAMERA = -3,       // the placement could not be refined
    JOIN_BAD_SOURCE = -4,      // a source without pixels
    JOIN_LIBRARY_ERROR = -5,   // the image library refused the input
    JOIN_NO_MEMORY = -6,
    JOIN_CANCELLED = -7,       // stopped by the operator
};

class CProgress;

class CPanoramaStitch {
public:
    // Grey sources take part as colour images with the grey in all channels.
    // On JOIN_OK panorama holds the result; otherwise it is untouched and
    // *error (when given) says why. progress (optional) is told the stages
    // (see CPanoramaStages); once it is cancelled the join ends with
    // JOIN_CANCELLED at the next stage or image.
    static int Stitch(const std::vector<cv::Mat>& sources, cv::Mat& panorama, QString* error = nullptr,
                      CProgress* progress = nullptr);
    // A sentence for the operator or the command line.
    static QString Describe(int result);
};
