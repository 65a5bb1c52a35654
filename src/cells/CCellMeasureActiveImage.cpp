// The cell measurement of the image on screen, apart from CCellMeasure.cpp:
// the batch tool measures its own image and so links neither the
// application object nor the cameras behind it.
#include "app/CNimoViewerApp.h"
#include "cells/CCellMeasure.h"

int CCellMeasure::Run(CNimoViewerApp& app, const CellSettings& settings, QString* error)
{
    const double factor = app.systemProperty.ConversionFactor();
    Configure(app.blobProc, settings, factor);
    cv::Mat binary;
    int used;
    {
        // Only the conversion needs the image; the labelling uses the copy.
        auto lock = app.LockImage();
        used = Binarize(app.currentImage, settings.levelMode == 1 ? settings.level : -1, binary, error);
    }
    if (used < 0) {
        app.blobProc.BlobExecute(cv::Mat(), 0, 0, 0);
        return -1;
    }
    Label(app.blobProc, binary, settings);
    return used;
}
