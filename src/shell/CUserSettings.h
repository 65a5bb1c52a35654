#pragma once
// Per-user settings (the visual style, the frame layout): the user's Qt
// settings, or a file in QLX_HOME when that names a self-contained home (as
// every test does), so runs never share layouts by accident.
#include <QSettings>
#include <memory>

std::unique_ptr<QSettings> UserSettings();
