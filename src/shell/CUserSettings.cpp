/*
 * Opens the per-user settings on each call, from either an INI file in the program folder or the
 * user's own configuration file.
 */
#include "shell/CUserSettings.h"

#include "shell/CProduct.h"
#include "platform/CProgramFolder.h"
#include "platform/CheckedSave.h"

std::unique_ptr<QSettings> UserSettings()
{
    // A variable that is set but empty counts as unset.
    if (!qEnvironmentVariableIsEmpty("QLX_HOME"))
        return std::make_unique<QSettings>(ProgramFolder() + QStringLiteral("UserSettings.ini"), CheckedIniFormat());
    // The same file as the default format's (~/.config/QLX/QLX Measure.conf).
    return std::make_unique<QSettings>(CheckedIniFormat(), QSettings::UserScope, QStringLiteral("QLX"),
                                       QString::fromLatin1(product::APP_NAME));
}
