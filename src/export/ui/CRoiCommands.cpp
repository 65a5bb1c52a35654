/*
 * Moves measurements and counting marks between the document and ROI files. Both directions ask
 * for a path first and end quietly when none is given. Export only reads the document, while
 * import parses the whole file before adding anything, then refreshes the view and reports what
 * was left out. The handlers keep plain pointers, so the view, document and settings must outlive
 * the registration.
 */
#include "export/ui/CRoiCommands.h"

#include "measure/CImageDocument.h"
#include "settings/CSystemProperty.h"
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

void CRoiCommands::Register(CImageView& view, CImageDocument& document, const CSystemProperty& settings)
{
    CImageView* v = &view;
    CImageDocument* doc = &document;
    const CSystemProperty* sp = &settings;
    view.OnCommandId(ID_MEASURE_EXPORT_ROI, [doc, sp] { Export(*doc, *sp); });
    view.OnUpdateId(ID_MEASURE_EXPORT_ROI, [v](CCmdUI& ui) { ui.Enable(MeasurementsShown(*v)); });
    view.OnCommandId(ID_MEASURE_IMPORT_ROI, [v, doc, sp] { Import(*v, *doc, *sp); });
}

void CRoiCommands::Export(CImageDocument& document, const CSystemProperty& p)
{
    // A null pointer stands for "no marks", so a document with marks but no items can still be
    // exported, and one with neither stops before the file dialog.
    const CCountMarks* marks = document.countMarks.number > 0 ? &document.countMarks : nullptr;
    if (document.measure.count <= 0 && !marks)
        return;
    const QString path = Prompter().SaveFileName(QString::fromLatin1(EXPORT_FILTER), QStringLiteral("zip"),
                                                 QStringLiteral("RoiSet.zip"));
    if (path.isEmpty())
        return;
    QString why;
    if (!CRoiSet::Export(document.measure, marks, p.CounterColor, path, p.ConversionFactor(), p.ScaleUnitName(), &why))
        WarnFileFailure(QString::fromUtf8("ROIファイルに出力できませんでした。"), path, why);
}

void CRoiCommands::Import(CImageView& view, CImageDocument& document, const CSystemProperty& p)
{
    const QString path = Prompter().OpenFileName(QString::fromLatin1(IMPORT_FILTER), QStringLiteral("zip"),
                                                 QStringLiteral("*.zip"));
    if (path.isEmpty())
        return;
    std::vector<RoiImportEntry> entries;
    QString why;
    // Reading fills only the local list, so a file that cannot be read leaves the document as it
    // was. Colour and width are the fallback for selections without a style.
    if (!CRoiSet::ReadFile(path, p.MeasureColor, p.MeasureLinewidth, entries, &why)) {
        WarnFileFailure(QString::fromUtf8("ROIファイルを読み込めませんでした。"), path, why);
        return;
    }
    const RoiImportResult result = CRoiSet::Add(entries, document.measure, &document.countMarks);
    // Counting marks show only while counting; they were asked for.
    if (result.marks > 0 && !IsCounting(view))
        StartCounting(view, false);
    // Runs even when nothing was added, so the results pane and the picture match the document in
    // either case.
    view.RebuildResults();
    view.Repaint();
    if (CStatusServices* status = view.Status())
        status->SetMessageText(
            QString::fromUtf8("ROIから測定 %1 個、カウント %2 点を読み込みました").arg(result.items).arg(result.marks));
    // A readable file with no selections gets its own message. Otherwise the box appears only if
    // something was skipped: a set whose entries were all added shows just the status text.
    if (entries.empty())
        Prompter().MessageBox(QString::fromUtf8("このファイルにはROIがありません。\n%1").arg(QDir::toNativeSeparators(path)),
                              PB_OK, PI_INFORMATION);
    else if (!result.skipped.empty())
        Prompter().MessageBox(CRoiSet::SkippedMessage(result), PB_OK, PI_INFORMATION);
}
