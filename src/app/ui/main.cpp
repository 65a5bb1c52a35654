/*
 * Brings up the program, enters Qt's event loop only if InitInstance succeeds, and runs the same
 * teardown either way.
 */
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "platform/ui/CQtPrompter.h"
#include "platform/ui/CStartupProbe.h"

#include <QApplication>
#include <QWidget>
#include <memory>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    ConfigureQtApplication(qapp);
    CStartupProbe::Install(qapp);
    CQtPrompter prompter;
    SetPrompter(&prompter);

    int rc = 1;
    {
        CAppRoot app;
        InstallUi(app);
        const bool ok = app.InitInstance();
        if (ok)
            rc = qapp.exec();
        // The main window goes before the shared state it shows.
        delete app.mainWindow;
        // ExitInstance still runs on app and must not find a dangling pointer.
        app.mainWindow = nullptr;
        app.ExitInstance();
        if (!ok)
            rc = 1;
    }
    // prompter is a local of main, so its registered address is withdrawn before it is destroyed.
    SetPrompter(nullptr);
    return rc;
}
