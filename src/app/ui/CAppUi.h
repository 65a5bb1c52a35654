#pragma once
#include "image/ui/CViewServices.h"

#include <QStringList>
#include <functional>

class CAppRoot;
class CCameraService;
class CImageDocument;
class CImageHistory;
class CImageView;
class CMainFrame;
class CSystemProperty;
class QApplication;
class QCoreApplication;
class QTranslator;
class QWidget;

// What every feature is installed with; each takes the parts it uses. frame
// is null for the features of a view.
struct CUiContext {
    CImageDocument* document;  // the picture on screen, its measurements and marks
    CSystemProperty* settings;
    CCameraService* cameras;  // for the acquisition half only
    CImageHistory* history;
    std::function<QWidget*()> mainWindow;  // the main window now; may give null
    CMainFrame* frame;
    CImageView* view;
};

// What a view the root makes is handed: the root's document and settings,
// the main frame's status bar, and the program's features.
CViewServices ViewServicesOf(CAppRoot& root);
// Settings of the Qt application every run and every widget test shares:
// names, the label font family with its Japanese fallbacks.
void ConfigureQtApplication(QApplication& qapp);
// Loads Qt's Japanese translations (standard buttons, file and font dialogs)
// once; null when they are not installed.
QTranslator* InstallQtTranslations(QCoreApplication& qapp);
// Installs the user interface into the root: the main window
// that start-up creates and shows.
void InstallUi(CAppRoot& app);
// The main frame with the image view in its client area, shown; opens the
// first file named in arguments (arguments[0] is the program).
CMainFrame* CreateMainFrame(CAppRoot& app, const QStringList& arguments);
