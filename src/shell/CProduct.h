#pragma once
// Product settings: the program's name, its settings file, who makes it
// and where to ask.

namespace product {
constexpr const char* APP_NAME = "QLX Measure";
// The settings record's file in the program folder.
constexpr const char* SETTINGS_FILE = "QLXMeasure.ini";
constexpr const char* MAKER_NAME = "QLX Imaging";
constexpr const char* COPYRIGHT_LINE = "Copyright (C) 2026 QLX Imaging";
constexpr const char* SUPPORT_ADDRESS = "support@qlx-measure.example";
constexpr const char* INQUIRY_SUBJECT = "QLXMeasure 問い合わせ";
}  // namespace product
