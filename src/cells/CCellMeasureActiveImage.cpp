// The cell measurement of the image on screen, apart from CCellMeasure.cpp:
// only this one takes the image lock.
#include "cells/CCellMeasure.h"
#include "image/CSharedImage.h"

int CCellMeasure::Run(CSharedImage& app, CKepImageProc& proc, double factor, const CellSettings& settings,
                      QString* error)
{
    Configure(proc, settings, factor);
    cv::Mat binary;
    int used;
    {
        // Only the conversion needs the image; the labelling uses the copy.
        auto lock = app.LockImage();
        used = Binarize(app.SharedImage(), settings.levelMode == 1 ? settings.level : -1, binary, error);
    }
    if (used < 0) {
        proc.BlobExecute(cv::Mat(), 0, 0, 0);
        return -1;
    }
    Label(proc, binary, settings);
    return used;
}
