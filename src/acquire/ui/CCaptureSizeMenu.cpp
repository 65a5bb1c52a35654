/*
 * Adds a submenu of the camera's own frame sizes to the camera menu and switches the camera to the
 * size picked. Installation checks the camera and finds the menu before it changes anything, so a
 * null return leaves the menus as they were. The submenu is refilled whenever it is about to show,
 * which keeps its check mark and enabled entries in step with the camera and live display.
 */
#include "acquire/ui/CCaptureSizeMenu.h"

#include "acquire/CGrabControl.h"
#include "acquire/ui/CLiveDisplay.h"
#include "image/ui/CImageView.h"
#include "platform/ui/CFrameHost.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {
QMenu* CameraMenu(QMainWindow& window)
{
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->menu()->objectName() == QString::fromUtf8("カメラ"))
            return a->menu();
    return nullptr;
}

// Fills the menu from the camera's list, the size in use checked; sizes can
// change only while no frame is in flight.
void Fill(QMenu& menu, CImageView& view, CGrabControl& camera)
{
    menu.clear();
    auto* group = new QActionGroup(&menu);
    const std::vector<CameraFrameSize> sizes = camera.FrameSizes();
    const int current = camera.FrameSizeIndex();
    const bool idle = CLiveDisplay::IsIdle(view);
    for (size_t i = 0; i < sizes.size(); ++i) {
        QAction* a = menu.addAction(QStringLiteral("%1 x %2").arg(sizes[i].width).arg(sizes[i].height));
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == current);
        a->setEnabled(idle);
        group->addAction(a);
        const int index = static_cast<int>(i);
        // The enabled state dates from the last fill, so idleness is tested again before the size
        // changes. The index is the position in the list read at that fill.
        QObject::connect(a, &QAction::triggered, &menu, [&view, &camera, index] {
            if (!CLiveDisplay::IsIdle(view))
                return;
            // The picture on screen stays until the next frame or still.
            camera.SetFrameSize(index);
        });
    }
}
}  // namespace

QMenu* InstallCaptureSizeMenu(CFrameHost& frame, CImageView& view, CGrabControl& camera)
{
    if (!camera.Available() || camera.UsesResolutionModes() || camera.FrameSizes().empty())
        return nullptr;
    QMenu* cameraMenu = CameraMenu(frame.Window());
    if (!cameraMenu)
        return nullptr;
    // The fixed resolution modes say nothing about this camera's sizes.
    for (QAction* a : cameraMenu->actions())
        if (a->menu() && a->menu()->title() == QString::fromUtf8("解像度"))
            a->setVisible(false);
    auto* sizes = new QMenu(QString::fromUtf8("フレームサイズ"), cameraMenu);
    sizes->setObjectName(QStringLiteral("CaptureSizeMenu"));
    QAction* settings = nullptr;
    for (QAction* a : cameraMenu->actions())
        if (a->text() == QString::fromUtf8("設定(&S)"))
            settings = a;
    // Without a settings entry the pointer is still null, and insertMenu then appends the submenu
    // at the end.
    cameraMenu->insertMenu(settings, sizes);
    QObject::connect(sizes, &QMenu::aboutToShow, sizes, [sizes, &view, &camera] { Fill(*sizes, view, camera); });
    // Filled once now, so the returned menu has its entries before it is first opened.
    Fill(*sizes, view, camera);
    return sizes;
}
