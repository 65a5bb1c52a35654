#include "measure/ui/CDisplaySettingsCommands.h"

#include "app/CAppRoot.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "measure/ui/CDataPropertyDlg.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/CPrompter.h"
#include "platform/ui/CModalRunner.h"

#include <QFontInfo>
#include <cstdlib>

void InstallDisplaySettingsCommands(CImageView& view)
{
    CImageView* v = &view;
    view.OnCommandId(ID_MEASURE_STYLE, [v] {
        CAppRoot* app = TheApp();
        if (!app)
            return;
        // New items take these; existing items keep their style.
        CShowPropertyDlg::Ask(v, app->systemProperty.MeasureColor, app->systemProperty.MeasureLinewidth);
    });
    view.OnCommandId(ID_MEASURE_FONT, [v] {
        QFont font = v->labelFont;
        if (!Prompter().ChooseFont(font))
            return;
        v->labelFont = font;
        // A font description from the dialog has no width of its own (0), and
        // its height is the pixel size.
        v->charWidth = 0;
        v->lineHeight = std::abs(QFontInfo(font).pixelSize()) + 2;
        v->Repaint(true);
    });
    view.OnCommandId(ID_MEASURE_DECIMALS, [v] {
        CAppRoot* app = TheApp();
        if (!app)
            return;
        CDataPropertyDlg dlg(v);
        dlg.decimals = app->systemProperty.DataAccuracy;
        if (RunModal(dlg) == QDialog::Accepted) {
            app->systemProperty.DataAccuracy = dlg.decimals;
            v->RebuildResults();
        }
    });
    view.OnCommandId(ID_MEASURE_SUMMARY, [v] {
        if (CAppRoot* app = TheApp()) {
            app->systemProperty.ResultSummary = app->systemProperty.ResultSummary ? 0 : 1;
            v->RebuildResults();
        }
    });
    view.OnUpdateId(ID_MEASURE_SUMMARY, [](CCmdUI& ui) {
        CAppRoot* app = TheApp();
        ui.SetCheck(app && app->systemProperty.ResultSummary != 0);
    });
}
