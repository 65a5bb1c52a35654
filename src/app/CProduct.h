#pragma once
// Product settings shown to the user: who makes the program and where to ask.

namespace product {
constexpr const char* MAKER_NAME = "QLX Imaging";
constexpr const char* COPYRIGHT_LINE = "Copyright (C) 2026 QLX Imaging";
constexpr const char* SUPPORT_ADDRESS = "support@qlx-measure.example";
constexpr const char* INQUIRY_SUBJECT = "QLXMeasure 問い合わせ";
}  // namespace product
