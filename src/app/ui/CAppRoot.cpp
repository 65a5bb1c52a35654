/*
 * Runs start-up from settings to running threads, and shutdown in a single pass, on the state the
 * root object owns.
 */
#include "app/ui/CAppRoot.h"

#include "acquire/CCameraService.h"
#include "shell/CProduct.h"
#include "platform/CPrompter.h"


// The reference binds to the object cameraService owns; this works because the header declares
// cameraService before cameras.
CAppRoot::CAppRoot() : cameraService(std::make_unique<CCameraService>()), cameras(*cameraService) {}

// Defined here, where CCameraService is a complete type, as the unique_ptr needs to delete it.
CAppRoot::~CAppRoot() = default;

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
    exitRan = true;
    cameras.Close();
    systemProperty.Save(QString::fromLatin1(product::SETTINGS_FILE));
    // The old file is still there; the operator must learn that the changes are not.
    if (!systemProperty.LastWriteError().isEmpty())
        WarnFileFailure(QStringLiteral("設定ファイルを保存できませんでした。"), systemProperty.path,
                        systemProperty.LastWriteError());
    // StartThreads was handed the document, so the threads are stopped before the document's lock
    // is deleted.
    cameras.StopThreads();
    document.imageLock.reset();  // only deletes what was created
    return 0;
}
