#pragma once
class CNimoViewerApp;
class QApplication;

// Settings of the Qt application every run and every widget test shares:
// names, the label font family with its Japanese fallbacks.
void ConfigureQtApplication(QApplication& qapp);
// Installs the user interface into the application object: the main window
// that start-up creates and shows.
void InstallUi(CNimoViewerApp& app);
