#pragma once
// The composition root: owns the settings record, the image document and the
// camera service, and runs the start-up and shutdown sequences. Only the top
// of the program (the main frame's wiring, main, the tests) sees it; every
// feature is handed the parts it uses.
#include "history/CImageHistory.h"
#include "measure/CImageDocument.h"
#include "settings/CSystemProperty.h"

#include <functional>
#include <memory>

class CCameraService;
class CImageView;
class CStatusServices;
class QWidget;

class CAppRoot {
public:
    CAppRoot();
    ~CAppRoot();
    CAppRoot(const CAppRoot&) = delete;
    CAppRoot& operator=(const CAppRoot&) = delete;

    // Start-up; false when the start fails (the shutdown must still run).
    bool InitInstance();
    // Shutdown; safe after a failed or partial start, and only once.
    int ExitInstance();

    CSystemProperty systemProperty;
    CImageDocument document;
    // The image history the strip shows, loaded and saved by the strip.
    CImageHistory history;

private:
    // Named by no header here: what builds on the root's library sees no
    // acquisition header unless it links the camera's library itself.
    std::unique_ptr<CCameraService> cameraService;

public:
    CCameraService& cameras;
    CImageView* imageView = nullptr;  // set at the view's first update
    // The main frame's status bar; null without a main window.
    CStatusServices* status = nullptr;
    unsigned appLook = 214;
    bool hiColorIcons = true;

    // Creates and shows the main window; installed by the user interface.
    // Returns the window, or null when it cannot be created.
    std::function<QWidget*(CAppRoot&)> createMainWindow;
    QWidget* mainWindow = nullptr;

    bool started() const { return initRan; }

private:
    bool initRan = false;
    bool exitRan = false;
};
