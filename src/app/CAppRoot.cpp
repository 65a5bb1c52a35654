/*
 * Brings the application up and down in a fixed order and publishes the live object through
 * TheApp(). Start-up loads the settings, connects the cameras, creates the image lock and the
 * window, and starts the threads last. A failed step returns false at once, so shutdown has to
 * cope with a partial start.
 */
#include "app/CAppRoot.h"

#include "acquire/CCameraService.h"
#include "app/CProduct.h"
#include "platform/CPrompter.h"
#include "platform/JapaneseReason.h"

#include <QDir>

namespace {
CAppRoot* g_app = nullptr;
}

CAppRoot* TheApp() { return g_app; }

CAppRoot::CAppRoot() : cameraService(std::make_unique<CCameraService>()), cameras(*cameraService)
{
    g_app = this;
}

CAppRoot::~CAppRoot()
{
    // With two objects alive, destroying the older one leaves the newer one published.
    if (g_app == this)
        g_app = nullptr;
}

bool CAppRoot::InitInstance()
{
    initRan = true;
    systemProperty.Load(QString::fromLatin1(product::SETTINGS_FILE));
    if (!cameras.Connect(systemProperty, document))
        return false;

    document.imageLock = std::make_unique<std::recursive_mutex>();
    document.countMarks.Clear();

    if (createMainWindow) {
        mainWindow = createMainWindow(*this);
        if (!mainWindow)
            return false;
    }
    cameras.StartThreads(document);
    return true;
}

int CAppRoot::ExitInstance()
{
    if (exitRan)
        return 0;
    // Set before the work, so a second call returns 0 without saving or warning again.
    exitRan = true;
    cameras.Close();
    systemProperty.Save(QString::fromLatin1(product::SETTINGS_FILE));
    // The old file is still there; the operator must learn that the changes are not.
    if (!systemProperty.LastWriteError().isEmpty())
        Prompter().MessageBox(QStringLiteral("設定ファイルを保存できませんでした。\n%1\n%2")
                                  .arg(QDir::toNativeSeparators(systemProperty.path), JapaneseReason(systemProperty.LastWriteError())),
                              PB_OK, PI_WARNING);
    cameras.StopThreads();
    document.imageLock.reset();  // only deletes what was created
    return 0;
}
