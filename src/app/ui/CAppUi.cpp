#include "app/ui/CAppUi.h"

#include "acquire/CCameraService.h"
#include "acquire/CGrabControl.h"
#include "acquire/CVideoRecorder.h"
#include "acquire/ui/CCameraSettingsCommand.h"
#include "acquire/ui/CCaptureSizeMenu.h"
#include "acquire/ui/CLiveDisplay.h"
#include "acquire/ui/CVideoCommands.h"
#include "app/ui/CAppRoot.h"
#include "shell/CProduct.h"
#include "platform/CommandIds.h"
#include "app/ui/CMainFrame.h"
#include "cells/ui/CCellCommands.h"
#include "compose/ui/CComposeCommands.h"
#include "export/ui/CCsvExportCommand.h"
#include "export/ui/CExcelExportCommand.h"
#include "export/ui/CRoiCommands.h"
#include "history/ui/CThumbnailView.h"
#include "image/ui/CFilterCommands.h"
#include "image/ui/CImageFileCommands.h"
#include "image/ui/CImageView.h"
#include "image/ui/CViewTools.h"
#include "measure/ui/CCountTool.h"
#include "measure/ui/CDisplaySettingsCommands.h"
#include "measure/ui/CEditMode.h"
#include "measure/ui/CMeasureTools.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/CScaleSetDlg.h"
#include "measure/ui/COutputWnd.h"
#include "measure/ui/CScaleListDlg.h"
#include "platform/ui/SaveRecoveryNotice.h"
#include "settings/CLog.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <QVBoxLayout>

namespace {

// The results list fills the "出力" pane and follows every change of the store;
// the scale list changes the factor every value is shown with.
void InstallResultsPane(const CUiContext& ctx)
{
    CSystemProperty& settings = *ctx.settings;
    CMainFrame* frame = ctx.frame;
    CImageView* view = ctx.view;
    auto* output = new COutputWnd(ctx.document->measure, settings, frame->OutputHost());
    if (!frame->OutputHost()->layout()) {
        auto* layout = new QVBoxLayout(frame->OutputHost());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    frame->OutputHost()->layout()->addWidget(output);
    QObject::connect(view, &CImageView::resultsChanged, output, &COutputWnd::Rebuild);
    frame->FrameTarget().OnCommandId(ID_VIEW_SCALE_LIST, [&settings, frame, view, output] {
        const auto refresh = [view, output] {
            view->Repaint();
            output->Rebuild();
        };
        CScaleListDlg dlg(settings, frame);
        // Every change shows at once, in the picture and in the pane.
        dlg.repaintOwner = refresh;
        frame->RunModal(dlg);
        refresh();
    });
    output->List()->onItemsChanged = [view] { view->Repaint(); };
}

// Live display works on the root's camera and picture; a recording
// stops with it.
void InstallLive(const CUiContext& ctx)
{
    CCameraService* cameras = ctx.cameras;
    CLiveSources sources;
    if (cameras) {
        sources.camera = [cameras] { return cameras->camera.get(); };
        sources.image = ctx.document;
        sources.liveStopped = [cameras] { cameras->videoRecorder.OnLiveStopped(); };
    }
    InstallLiveDisplay(*ctx.view, std::move(sources));
}

CUiContext ViewContext(CAppRoot& root, CMainFrame* frame, CImageView* view)
{
    CAppRoot* r = &root;
    return CUiContext{&root.document, &root.systemProperty, &root.cameras, &root.history, [r] { return r->mainWindow; }, frame, view};
}

struct CUiFeature {
    enum Scope { VIEW, FRAME };
    Scope scope;
    void (*install)(const CUiContext& ctx);
};

// Every feature of the program, in dependency order: each may rely on what the
// ones above it installed. VIEW features go on every image view the root makes
// as it is constructed (frame is null then); FRAME features go on the main
// frame once its view exists.
constexpr CUiFeature FEATURES[] = {
    // Open, save and the file list; the other features open pictures through it.
    {CUiFeature::VIEW, [](const CUiContext& c) { c.view->FileCommands().Register(); }},
    {CUiFeature::VIEW, [](const CUiContext& c) { InstallFilterCommands(*c.view); }},
    // Profile, centre lines, distance read-out: drawn under the measurements.
    {CUiFeature::VIEW, [](const CUiContext& c) { InstallViewTools(*c.view, &DefineScaleFromDistance); }},
    {CUiFeature::VIEW, [](const CUiContext& c) { CExcelExportCommand::Register(*c.view, c.document->measure, *c.settings); }},
    {CUiFeature::VIEW, [](const CUiContext& c) { InstallDisplaySettingsCommands(*c.view, *c.settings); }},
    // The measuring tools and the measurement overlay.
    {CUiFeature::VIEW, [](const CUiContext& c) { InstallMeasureTools(*c.view); }},
    {CUiFeature::VIEW, [](const CUiContext& c) { InstallCountTool(*c.view, c.document->countMarks, *c.settings); }},
    {CUiFeature::VIEW, [](const CUiContext& c) { CCsvExportCommand::Register(*c.view, c.document->measure, *c.settings); }},
    // After counting: an imported set's points turn counting on.
    {CUiFeature::VIEW, [](const CUiContext& c) { CRoiCommands::Register(*c.view, *c.document, *c.settings); }},
    // After the measurement overlay: it displaces the overlay's drawing of the
    // item being dragged.
    {CUiFeature::VIEW, [](const CUiContext& c) { InstallEditMode(*c.view, c.document->measure, c.mainWindow); }},
    // Live display last: its notify handlers and frame timer drive the repaint
    // of everything above.
    {CUiFeature::VIEW, InstallLive},

    // Before anything reads a file: saves a crash interrupted are undone.
    {CUiFeature::FRAME, [](const CUiContext&) { RecoverSavesAndTell(); }},
    // Recording: the status field goes after the frame's own fields.
    {CUiFeature::FRAME, [](const CUiContext& c) {
         // The view goes with the frame, before its commands do.
         InstallVideoCommands(*c.frame, [v = QPointer<CImageView>(c.view)] { return v.data(); }, c.document->measure,
                              c.cameras->videoRecorder);
     }},
    // The results pane, after the view whose results it lists.
    {CUiFeature::FRAME, InstallResultsPane},
    {CUiFeature::FRAME, [](const CUiContext& c) { InstallImageHistory(*c.frame, c.view, *c.document, *c.history); }},
    {CUiFeature::FRAME, [](const CUiContext& c) { InstallComposeCommands(*c.frame, *c.document); }},
    {CUiFeature::FRAME, [](const CUiContext& c) { InstallCellMeasurement(*c.frame, *c.view, *c.document, *c.settings); }},
    {CUiFeature::FRAME, [](const CUiContext& c) { InstallCameraSettings(*c.frame, *c.cameras); }},
    {CUiFeature::FRAME, [](const CUiContext& c) { InstallCaptureSizeMenu(*c.frame, *c.view, *c.cameras->camera); }},
};

void InstallFeatures(const CUiContext& ctx, CUiFeature::Scope scope)
{
    for (const CUiFeature& feature : FEATURES)
        if (feature.scope == scope)
            feature.install(ctx);
}

} // namespace

CViewServices ViewServicesOf(CAppRoot& root)
{
    CViewServices services;
    services.document = &root.document;
    services.settings = &root.systemProperty;
    CAppRoot* r = &root;
    services.status = [r] { return r->status; };
    services.installFeatures = [r](CImageView& view) { InstallFeatures(ViewContext(*r, nullptr, &view), CUiFeature::VIEW); };
    services.announce = [r](CImageView& view, bool ready) {
        if (ready)
            r->imageView = &view;
        else if (r->imageView == &view)
            r->imageView = nullptr;
    };
    return services;
}

void ConfigureQtApplication(QApplication& qapp)
{
    qapp.setApplicationName(QString::fromLatin1(product::APP_NAME));
    qapp.setOrganizationName(QStringLiteral("QLX"));
    // The installed desktop entry: desktops match the window to its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("qlxmeasure"));
    // The label font of the original program, with the Japanese fonts found here.
    QFont::insertSubstitutions(QString::fromUtf8("ＭＳ Ｐゴシック"),
                               {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                                QStringLiteral("Noto Sans CJK"), QStringLiteral("Droid Sans Fallback")});
    InstallQtTranslations(qapp);
}

QTranslator* InstallQtTranslations(QCoreApplication& qapp)
{
    // Qt's own dialogs and buttons speak the program's language, whatever the
    // desktop's locale is.
    if (QTranslator* installed = qapp.findChild<QTranslator*>(QStringLiteral("QtJapanese")))
        return installed;
    auto* translator = new QTranslator(&qapp);
    translator->setObjectName(QStringLiteral("QtJapanese"));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder) || !QCoreApplication::installTranslator(translator)) {
        Log(LogInstance(), LOG_INFO, "Qt's Japanese translations not found in %s", qUtf8Printable(folder));
        delete translator;
        return nullptr;
    }
    return translator;
}

CMainFrame* CreateMainFrame(CAppRoot& app, const QStringList& arguments)
{
    auto* frame = new CMainFrame(app);
    auto* view = new CImageView(ViewServicesOf(app), frame);
    frame->SetClientWidget(view);
    frame->SetViewTarget(view, view);
    InstallFeatures(ViewContext(app, frame, view), CUiFeature::FRAME);
    frame->show();
    // The view's own commands (counting, deleting) want the view to have the focus.
    view->setFocus(Qt::OtherFocusReason);
    // A file named on the command line opens as the open command would.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1Char('-')))
            continue;
        view->OpenImageFile(arguments[i]);
        break;
    }
    return frame;
}

void InstallUi(CAppRoot& app)
{
    app.createMainWindow = [](CAppRoot& a) -> QWidget* {
        return CreateMainFrame(a, QCoreApplication::arguments());
    };
}
