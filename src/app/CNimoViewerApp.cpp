#include "app/CNimoViewerApp.h"

#include "acquire/CCameraFactory.h"
#include "acquire/CGrabControl.h"
#include "acquire/CVideoRecorder.h"
#include "platform/CPrompter.h"
#include "settings/CLog.h"
#include "platform/JapaneseReason.h"

#include <QDir>
#include <chrono>

namespace {
CNimoViewerApp* g_app = nullptr;
}

CNimoViewerApp* TheApp() { return g_app; }

CNimoViewerApp::CNimoViewerApp()
    : camera(std::make_unique<CNoCamera>()),
      cameraOptions(std::make_unique<CCameraOptions>()),
      recorder(std::make_unique<CVideoRecorder>()),
      videoRecorder(*recorder)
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
    // A thread object still running at destruction would end the process.
    StopGrabThread();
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

    // The camera GrabMode names, opened and connected; one that does not
    // connect is no camera.
    const int grabMode = systemProperty.GrabMode;
    cameraOptions->settings = &systemProperty;
    camera = CreateCamera(grabMode, *cameraOptions, this);
    camera->Open();
    if (camera->Connect() == 1) {
        currentImage.Copy(camera->frameBuffer);
    } else {
        camera = std::make_unique<CNoCamera>();
        if (CameraRequired(grabMode)) {
            Prompter().MessageBox(QString::fromUtf8("カメラを接続して下さい。"), PB_OK, PI_WARNING);
            return false;
        }
    }

    imageLock = std::make_unique<std::recursive_mutex>();
    countMarks.Clear();

    if (createMainWindow) {
        mainWindow = createMainWindow(*this);
        if (!mainWindow)
            return false;
    }
    videoRecorder.StartThread(videoThread, this);
    grabThread = std::thread([this] { GrabLoop(camera.get(), this); });
    return true;
}

void CNimoViewerApp::StopGrabThread()
{
    if (!grabThread.joinable())
        return;
    camera->stopEvent.Set();
    // Polled, not joined at once: a thread that does not stop within 10 s is
    // abandoned rather than hanging the shutdown.
    for (int i = 0; i < 100 && camera->grabRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (camera->grabRunning)
        grabThread.detach();
    else
        grabThread.join();
}

int CNimoViewerApp::ExitInstance()
{
    if (exitRan)
        return 0;
    exitRan = true;
    camera->Close();
    systemProperty.Save(QString::fromLatin1(SETTINGS_FILE));
    // The old file is still there; the operator must learn that the changes are not.
    if (!systemProperty.LastWriteError().isEmpty())
        Prompter().MessageBox(QStringLiteral("設定ファイルを保存できませんでした。\n%1\n%2")
                                  .arg(QDir::toNativeSeparators(systemProperty.path), JapaneseReason(systemProperty.LastWriteError())),
                              PB_OK, PI_WARNING);
    // A recording in progress is completed by the thread before it ends.
    videoRecorder.StopThread(videoThread);
    StopGrabThread();
    imageLock.reset();  // only deletes what was created
    return 0;
}
