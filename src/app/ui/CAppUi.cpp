#include "app/ui/CAppUi.h"

#include "acquire/ui/CCameraSettingsCommand.h"
#include "app/CNimoViewerApp.h"
#include "app/CommandIds.h"
#include "app/ui/CMainFrame.h"
#include "cells/ui/CCellCommands.h"
#include "compose/ui/CComposeCommands.h"
#include "history/ui/CThumbnailView.h"
#include "image/ui/CImageView.h"
#include "measure/ui/COutputListCtrl.h"
#include "measure/ui/COutputWnd.h"
#include "measure/ui/CScaleListDlg.h"
#include "settings/CLog.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVBoxLayout>

void ConfigureQtApplication(QApplication& qapp)
{
    qapp.setApplicationName(QString::fromLatin1(CNimoViewerApp::APP_NAME));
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

CMainFrame* CreateMainFrame(CNimoViewerApp& app, const QStringList& arguments)
{
    auto* frame = new CMainFrame(app);
    auto* view = new CImageView(frame);
    frame->SetClientWidget(view);
    frame->SetViewTarget(view, view);

    // The results list fills the "出力" pane and follows every change of the store.
    auto* output = new COutputWnd(frame->OutputHost());
    if (!frame->OutputHost()->layout()) {
        auto* layout = new QVBoxLayout(frame->OutputHost());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    frame->OutputHost()->layout()->addWidget(output);
    QObject::connect(view, &CImageView::resultsChanged, output, &COutputWnd::Rebuild);
    // The scale list changes the factor every value is shown with.
    frame->FrameTarget().OnCommandId(ID_VIEW_SCALE_LIST, [&app, frame, view, output] {
        CScaleListDlg dlg(app.systemProperty, frame);
        // Every change shows at once, in the picture and in the pane.
        dlg.repaintOwner = [view, output] {
            view->Repaint();
            output->Rebuild();
        };
        frame->RunModal(dlg);
        view->Repaint();
        output->Rebuild();
    });
    output->List()->onItemsChanged = [view] { view->Repaint(); };

    InstallImageHistory(*frame, view, app);
    InstallComposeCommands(*frame, app);
    InstallCellMeasurement(*frame, *view, app);
    InstallCameraSettings(*frame, app);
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

void InstallUi(CNimoViewerApp& app)
{
    app.createMainWindow = [](CNimoViewerApp& a) -> QWidget* {
        return CreateMainFrame(a, QCoreApplication::arguments());
    };
}
