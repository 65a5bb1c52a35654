/*
 * Binds the display commands of a view to the settings and to its label font. The handlers keep
 * plain pointers to both, so the view and the settings must outlive them.
 */
#include "measure/ui/CDisplaySettingsCommands.h"

#include "settings/CSystemProperty.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CDataPropertyDlg.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/CPrompter.h"
#include "platform/ui/CModalRunner.h"

#include <QFontInfo>
#include <cstdlib>

void InstallDisplaySettingsCommands(CImageView& view, CSystemProperty& settings)
{
    CImageView* v = &view;
    CSystemProperty* sp = &settings;
    view.OnCommandId(ID_MEASURE_STYLE, [v, sp] {
        // New items take these; existing items keep their style.
        CShowPropertyDlg::Ask(v, sp->MeasureColor, sp->MeasureLinewidth, sp);
    });
    view.OnCommandId(ID_MEASURE_FONT, [v] {
        // The dialog works on a copy, so a cancelled choice leaves the view's font alone.
        QFont font = v->labelFont;
        if (!Prompter().ChooseFont(font))
            return;
        v->labelFont = font;
        // A font description from the dialog has no width of its own (0), and
        // its height is the pixel size.
        v->charWidth = 0;
        // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() is
        // -1. A 12 pixel font makes lines of 14.
        v->lineHeight = std::abs(QFontInfo(font).pixelSize()) + 2;
        v->Repaint(true);
    });
    view.OnCommandId(ID_MEASURE_DECIMALS, [v, sp] {
        CDataPropertyDlg dlg(sp->DataAccuracy, v);
        if (RunModal(dlg) == QDialog::Accepted) {
            sp->DataAccuracy = dlg.decimals;
            v->RebuildResults();
        }
    });
    view.OnCommandId(ID_MEASURE_SUMMARY, [v, sp] {
        // Any nonzero value counts as on and goes to 0; 0 goes to 1.
        sp->ResultSummary = sp->ResultSummary ? 0 : 1;
        v->RebuildResults();
    });
    view.OnUpdateId(ID_MEASURE_SUMMARY, [sp](CCmdUI& ui) { ui.SetCheck(sp->ResultSummary != 0); });
}
