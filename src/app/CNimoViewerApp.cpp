#include "app/CNimoViewerApp.h"

#include "settings/CLog.h"

namespace {
CNimoViewerApp* g_app = nullptr;
}

CNimoViewerApp* TheApp() { return g_app; }

CNimoViewerApp::CNimoViewerApp()
{
    // Members are constructed in declaration order: the image (640 x 480 grey
    // zeros), the settings record, the count marks.
    countMarks.Clear();
    hiColorIcons = true;
    g_app = this;
}

CNimoViewerApp::~CNimoViewerApp()
{
    videoRecorder.StopThread(videoThread);  // when ExitInstance never ran
    if (g_app == this)
        g_app = nullptr;
}

std::unique_lock<std::recursive_mutex> CNimoViewerApp::LockImage()
{
    if (!imageLock)
        return std::unique_lock<std::recursive_mutex>();
    return std::unique_lock<std::recursive_mutex>(*imageLock);
}

bool CNimoViewerApp::InitInstance()
{
    initRan = true;
    systemProperty.Load(QString::fromLatin1(SETTINGS_FILE));

    imageLock = std::make_unique<std::recursive_mutex>();
    countMarks.Clear();

    if (createMainWindow) {
        mainWindow = createMainWindow(*this);
        if (!mainWindow)
            return false;
    }
    videoRecorder.StartThread(videoThread, this);
    return true;
}

int CNimoViewerApp::ExitInstance()
{
    if (exitRan)
        return 0;
    exitRan = true;
    systemProperty.Save(QString::fromLatin1(SETTINGS_FILE));
    // A recording in progress is completed by the thread before it ends.
    videoRecorder.StopThread(videoThread);
    imageLock.reset();  // only deletes what was created
    return 0;
}
