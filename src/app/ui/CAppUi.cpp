#include "app/ui/CAppUi.h"

#include "app/CNimoViewerApp.h"
#include "image/ui/CImageView.h"

#include <QApplication>
#include <QFont>
#include <QMainWindow>

void ConfigureQtApplication(QApplication& qapp)
{
    qapp.setApplicationName(QString::fromLatin1(CNimoViewerApp::APP_NAME));
    qapp.setOrganizationName(QStringLiteral("QLX"));
    // The label font of the original program, with the Japanese fonts found here.
    QFont::insertSubstitutions(QString::fromUtf8("ＭＳ Ｐゴシック"),
                               {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                                QStringLiteral("Noto Sans CJK"), QStringLiteral("Droid Sans Fallback")});
}

void InstallUi(CNimoViewerApp& app)
{
    app.createMainWindow = [](CNimoViewerApp&) -> QWidget* {
        auto* w = new QMainWindow;
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->setWindowTitle(QString::fromLatin1(CNimoViewerApp::APP_NAME));
        w->resize(1024, 768);
        w->setCentralWidget(new CImageView(w));
        w->show();
        return w;
    };
}
