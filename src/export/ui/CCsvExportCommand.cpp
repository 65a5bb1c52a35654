#include "export/ui/CCsvExportCommand.h"

#include "app/CAppRoot.h"
#include "platform/CommandIds.h"
#include "export/CCsvExport.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CMeasureTools.h"
#include "platform/CPrompter.h"

void CCsvExportCommand::Register(CImageView& view)
{
    view.OnCommandId(ID_MEASURE_EXPORT_CSV, [] { Run(); });
    CImageView* v = &view;
    view.OnUpdateId(ID_MEASURE_EXPORT_CSV, [v](CCmdUI& ui) { ui.Enable(MeasurementsShown(*v)); });
}

void CCsvExportCommand::Run()
{
    CAppRoot* app = TheApp();
    if (!app || app->document.measure.count <= 0)
        return;
    // The same question as before an image or a recording replaces a file.
    const QString path = Prompter().SaveFileName(QStringLiteral("CSV File (*.csv)|*.csv||"), QStringLiteral("csv"),
                                                 QStringLiteral("*.csv"));
    if (path.isEmpty())
        return;
    QString why;
    if (CCsvExport::Export(app->document.measure, path, app->systemProperty.ConversionFactor(), &why) != 1)
        WarnFileFailure(QString::fromUtf8("CSVファイルに出力できませんでした。"), path, why);
}
