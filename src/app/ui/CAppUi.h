#pragma once
#include <QStringList>

class CImageView;
class CMainFrame;
class CNimoViewerApp;
class QApplication;
class QCoreApplication;
class QTranslator;

// What every feature is installed with: the application, the main frame and
// the image view.
struct CUiContext {
    CNimoViewerApp* app;
    CMainFrame* frame;
    CImageView* view;
};

// Every image view constructed from now on gets the program's features.
void InstallFeaturesOnEveryView();
// Settings of the Qt application every run and every widget test shares:
// names, the label font family with its Japanese fallbacks, the features of
// every view.
void ConfigureQtApplication(QApplication& qapp);
// Loads Qt's Japanese translations (standard buttons, file and font dialogs)
// once; null when they are not installed.
QTranslator* InstallQtTranslations(QCoreApplication& qapp);
// Installs the user interface into the application object: the main window
// that start-up creates and shows.
void InstallUi(CNimoViewerApp& app);
// The main frame with the image view in its client area, shown; opens the
// first file named in arguments (arguments[0] is the program).
CMainFrame* CreateMainFrame(CNimoViewerApp& app, const QStringList& arguments);
