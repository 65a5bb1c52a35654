#pragma once
// Joins overlapping images into one panorama (see CPanoramaStitch) on the
// program's image buffers. A failed join leaves the output as it was.
#include "compose/CPanoramaStitch.h"
#include "image/CImageMem.h"

#include <QString>
#include <vector>

class CImageJoin {
public:
    // On JOIN_OK the output holds the panorama; otherwise it is unchanged and
    // *error (when given) says why.
    static int Join(const std::vector<const CImageMem*>& sources, CImageMem& output, QString* error = nullptr,
                    CProgress* progress = nullptr);
    static QString Describe(int result) { return CPanoramaStitch::Describe(result); }
};

// The record of one join as the join dialog runs it: copies of the sources
// and the output, on the stack for one action.
struct CImageJoinJob {
    static constexpr int MAX_SOURCES = 20;
    CImageMem sources[MAX_SOURCES];
    CImageMem output;
    int count = 0;

    // A JoinResult; JOIN_TOO_FEW without work when count is below 2.
    int Run(QString* error = nullptr, CProgress* progress = nullptr);
};
