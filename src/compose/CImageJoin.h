#pragma once
// Joins overlapping images into one panorama with the image library's
// stitching pipeline (panorama mode, default settings, no graphics
// processor). Nothing is thrown: an error the library raises is a failed
// join, and a failed join leaves the output as it was.
#include "image/CImageMem.h"

#include <QString>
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
};

class CImageJoin {
public:
    // Grey sources take part as colour images with the grey in all channels.
    // On JOIN_OK the output holds the panorama; otherwise it is unchanged and
    // *error (when given) says why.
    static int Join(const std::vector<const CImageMem*>& sources, CImageMem& output, QString* error = nullptr);
    // A sentence for the operator or the command line.
    static QString Describe(int result);
};

// The record of one join as the join dialog runs it: copies of the sources
// and the output, on the stack for one action.
struct CImageJoinJob {
    static constexpr int MAX_SOURCES = 20;
    CImageMem sources[MAX_SOURCES];
    CImageMem output;
    int count = 0;

    // A JoinResult; JOIN_TOO_FEW without work when count is below 2.
    int Run(QString* error = nullptr);
};
