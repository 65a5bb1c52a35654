/*
 * Ties the CSV command and its enabled state to the image view; the handler keeps references to
 * the store and the settings, so both must stay alive as long as the view can issue the command.
 */
#include "export/ui/CCsvExportCommand.h"

#include "measure/CImageMeasure.h"
#include "settings/CSystemProperty.h"
#include "platform/CommandIds.h"
#include "export/CCsvExport.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CMeasureTools.h"
#include "platform/CPrompter.h"

void CCsvExportCommand::Register(CImageView& view, CImageMeasure& store, const CSystemProperty& settings)
{
    view.OnCommandId(ID_MEASURE_EXPORT_CSV, [&store, &settings] { Run(store, settings); });
    CImageView* v = &view;
    view.OnUpdateId(ID_MEASURE_EXPORT_CSV, [v](CCmdUI& ui) { ui.Enable(MeasurementsShown(*v)); });
}

void CCsvExportCommand::Run(const CImageMeasure& store, const CSystemProperty& settings)
{
    if (store.count <= 0)
        return;
    // The same question as before an image or a recording replaces a file.
    const QString path = Prompter().SaveFileName(QStringLiteral("CSV File (*.csv)|*.csv||"), QStringLiteral("csv"),
                                                 QStringLiteral("*.csv"));
    if (path.isEmpty())
        return;
    QString why;
    // Success is exactly 1; any other result leads to the warning. The factor is read at export
    // time, so a scale changed after Register still counts.
    if (CCsvExport::Export(store, path, settings.ConversionFactor(), &why) != 1)
        WarnFileFailure(QString::fromUtf8("CSVファイルに出力できませんでした。"), path, why);
}
