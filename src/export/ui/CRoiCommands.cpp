#include "export/ui/CRoiCommands.h"

#include "app/CAppRoot.h"
#include "export/CRoiSet.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CMeasureTools.h"
#include "measure/ui/CCountTool.h"
#include "platform/CPrompter.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"

#include <QDir>

namespace {
const char* const EXPORT_FILTER = "ImageJ ROI Set (*.zip)|*.zip||";
const char* const IMPORT_FILTER = "ImageJ ROI (*.zip *.roi)|*.zip;*.roi|All File (*.*)|*.*||";
}

void CRoiCommands::Register(CImageView& view)
{
    CImageView* v = &view;
    view.OnCommandId(ID_MEASURE_EXPORT_ROI, [v] { Export(*v); });
    view.OnUpdateId(ID_MEASURE_EXPORT_ROI, [v](CCmdUI& ui) { ui.Enable(MeasurementsShown(*v)); });
    view.OnCommandId(ID_MEASURE_IMPORT_ROI, [v] { Import(*v); });
}

void CRoiCommands::Export(CImageView&)
{
    CAppRoot* app = TheApp();
    if (!app)
        return;
    const CCountMarks* marks = app->document.countMarks.number > 0 ? &app->document.countMarks : nullptr;
    if (app->document.measure.count <= 0 && !marks)
        return;
    const QString path = Prompter().SaveFileName(QString::fromLatin1(EXPORT_FILTER), QStringLiteral("zip"),
                                                 QStringLiteral("RoiSet.zip"));
    if (path.isEmpty())
        return;
    const CSystemProperty& p = app->systemProperty;
    QString why;
    if (!CRoiSet::Export(app->document.measure, marks, p.CounterColor, path, p.ConversionFactor(), p.ScaleUnitName(), &why))
        WarnFileFailure(QString::fromUtf8("ROIファイルに出力できませんでした。"), path, why);
}

void CRoiCommands::Import(CImageView& view)
{
    CAppRoot* app = TheApp();
    if (!app)
        return;
    const QString path = Prompter().OpenFileName(QString::fromLatin1(IMPORT_FILTER), QStringLiteral("zip"),
                                                 QStringLiteral("*.zip"));
    if (path.isEmpty())
        return;
    const CSystemProperty& p = app->systemProperty;
    std::vector<RoiImportEntry> entries;
    QString why;
    if (!CRoiSet::ReadFile(path, p.MeasureColor, p.MeasureLinewidth, entries, &why)) {
        WarnFileFailure(QString::fromUtf8("ROIファイルを読み込めませんでした。"), path, why);
        return;
    }
    const RoiImportResult result = CRoiSet::Add(entries, app->document.measure, &app->document.countMarks);
    // Counting marks show only while counting; they were asked for.
    if (result.marks > 0 && !IsCounting(view))
        StartCounting(view, false);
    view.RebuildResults();
    view.Repaint();
    if (CStatusServices* status = CImageView::Status())
        status->SetMessageText(
            QString::fromUtf8("ROIから測定 %1 個、カウント %2 点を読み込みました").arg(result.items).arg(result.marks));
    if (entries.empty())
        Prompter().MessageBox(QString::fromUtf8("このファイルにはROIがありません。\n%1").arg(QDir::toNativeSeparators(path)),
                              PB_OK, PI_INFORMATION);
    else if (!result.skipped.empty())
        Prompter().MessageBox(CRoiSet::SkippedMessage(result), PB_OK, PI_INFORMATION);
}
