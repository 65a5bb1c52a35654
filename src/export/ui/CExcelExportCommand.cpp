#include "export/ui/CExcelExportCommand.h"

#include "app/CAppRoot.h"
#include "platform/CommandIds.h"
#include "export/CExcelExport.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CMeasureTools.h"

void CExcelExportCommand::Register(CImageView& view)
{
    view.OnCommandId(ID_MEASURE_EXPORT_EXCEL, [] {
        if (CAppRoot* app = TheApp())
            CExcelExport::ExportMeasurements(app->document.measure, app->systemProperty);
    });
    CImageView* v = &view;
    view.OnUpdateId(ID_MEASURE_EXPORT_EXCEL, [v](CCmdUI& ui) { ui.Enable(MeasurementsShown(*v)); });
}
