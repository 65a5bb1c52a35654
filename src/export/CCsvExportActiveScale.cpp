// The export with the active scale of the application, apart from
// CCsvExport.cpp: the batch tool passes its own factor and so links neither
// the application object nor the cameras behind it.
#include "app/CNimoViewerApp.h"
#include "export/CCsvExport.h"

int CCsvExport::Export(const CImageMeasure& store, const QString& path)
{
    const CNimoViewerApp* app = TheApp();
    return Export(store, path, app ? app->systemProperty.ConversionFactor() : 1.0);
}
