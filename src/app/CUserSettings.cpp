/*
 * Gives each caller its own settings object: an INI file beside the program when QLX_HOME is
 * non-empty, otherwise the platform's per-user store.
 */
#include "app/CUserSettings.h"

#include "app/CNimoViewerApp.h"
#include "platform/CProgramFolder.h"

std::unique_ptr<QSettings> UserSettings()
{
    if (!qEnvironmentVariableIsEmpty("QLX_HOME"))
        return std::make_unique<QSettings>(ProgramFolder() + QStringLiteral("UserSettings.ini"),
                                           QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("QLX"), QString::fromLatin1(CNimoViewerApp::APP_NAME));
}
