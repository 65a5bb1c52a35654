/*
 * Starts and stops a whole application for one test, and supplies a capture device whose frames
 * can be told apart on screen. Start writes the settings file, builds the CAppRoot, chooses the
 * main frame or a bare view as its window, and only then calls InitInstance. Shutdown removes the
 * window before ExitInstance runs, and TearDown frees the application after that.
 */
#include "LiveFixture.h"

#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

std::vector<CaptureDeviceInfo> CPatternDevice::Enumerate()
{
    CaptureDeviceInfo d;
    d.path = QStringLiteral("/dev/pattern0");
    d.name = QStringLiteral("Pattern camera");
    return {d};
}

bool CPatternDevice::Open(const CaptureDeviceInfo&, CaptureFormat& out)
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    format.width = shared->width;
    format.height = shared->height;
    format.stride = shared->width * 3;
    format.frameBytes = static_cast<size_t>(format.stride) * format.height;
    out = format;
    return true;
}

int CPatternDevice::ReadFrame(uint8_t* frame, int)
{
    int n;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        // The first frame is number 0. Pixel keeps the low eight bits, so frame 256 shows the same
        // as frame 0.
        n = shared->delivered++;
    }
    for (int y = 0; y < format.height; ++y) {
        uint8_t* row = frame + static_cast<size_t>(y) * format.stride;
        for (int x = 0; x < format.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = Pixel(x, y, c, n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

int ShownDeviceFrame(CAppRoot& app, int width, int height)
{
    auto lk = app.document.LockImage();
    const CImageMem& c = app.document.currentImage;
    if (!c.image || c.width != width || c.height != height || c.channels != 3)
        return -1;
    // Channel 2 is red in BGR order, where the device stores the frame number; the result is
    // therefore 0 to 255. The lock is held until this read is done.
    return c.image->at<cv::Vec3b>(0, 0)[2];
}

void LiveFixture::SetUp()
{
    home = FreshTestHome();
    prompter = std::make_unique<CScopedPrompter>();
}

void LiveFixture::TearDown()
{
    Shutdown();
    app.reset();
    prompter.reset();
}

bool LiveFixture::Start(int grabMode, const std::function<void(CAppRoot&)>& before)
{
    QFile ini(home + "QLXMeasure.ini");
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QByteArray("[SYSTEM]\nGrabMode=") + QByteArray::number(grabMode) + "\n");
    // Closing writes out the buffered text, so the application made next finds the complete file.
    ini.close();
    app = std::make_unique<CAppRoot>();
    // Runs between construction and InitInstance, the point where GiveCamera can still put in a
    // camera.
    if (before)
        before(*app);
    if (useMainFrame) {
        InstallUi(*app);
    } else {
        app->createMainWindow = [this](CAppRoot& a) -> QWidget* {
            auto* v = new CImageView(ViewServicesOf(a));
            v->resize(640, 480);
            v->show();
            a.status = &status;
            return v;
        };
    }
    const bool ok = app->InitInstance();
    view = app->imageView;
    if (useMainFrame)
        status.frameRates.clear();
    QApplication::processEvents();
    return ok && view;
}

void LiveFixture::Shutdown()
{
    if (!app || shutDown)
        return;
    // Lets a test call Shutdown itself; the second call from TearDown then returns early.
    shutDown = true;
    // Only the fixture's own recorder is detached; a status object set by anything else is left
    // alone.
    if (app->status == &status)
        app->status = nullptr;
    delete app->mainWindow;
    app->mainWindow = nullptr;
    view = nullptr;
    app->ExitInstance();
}

CCmdUI LiveFixture::Query(int id)
{
    CCmdUI ui;
    ui.id = id;
    // Starts as disabled, so an enabled result must come from the view's Update.
    ui.enabled = false;
    view->Update(ui);
    return ui;
}

bool LiveFixture::ProcessUntil(const std::function<bool()>& pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > 30000)
            return false;
        // Events must be processed here because the view lives on this thread; a plain sleep would
        // keep queued work from ever reaching it.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}
