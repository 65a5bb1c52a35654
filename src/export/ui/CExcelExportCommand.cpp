/*
 * Passes the Excel command straight on to the exporter; the handler holds references, so the store
 * and the settings must live as long as the view can call it.
 */
#include "export/ui/CExcelExportCommand.h"

#include "measure/CImageMeasure.h"
#include "settings/CSystemProperty.h"
#include "platform/CommandIds.h"
#include "export/CExcelExport.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CMeasureTools.h"

void CExcelExportCommand::Register(CImageView& view, CImageMeasure& store, CSystemProperty& settings)
{
    view.OnCommandId(ID_MEASURE_EXPORT_EXCEL,
                     [&store, &settings] { CExcelExport::ExportMeasurements(store, settings); });
    CImageView* v = &view;
    view.OnUpdateId(ID_MEASURE_EXPORT_EXCEL, [v](CCmdUI& ui) { ui.Enable(MeasurementsShown(*v)); });
}
