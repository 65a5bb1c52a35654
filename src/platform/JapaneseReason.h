#pragma once
// Reasons for a failure are worded in English where they are made (the log,
// qlxbatch); a Japanese message shows them through JapaneseReason, which
// words each known reason in Japanese and keeps an unknown one as it is.
//
// A reason is known when it matches an entry of the table in
// JapaneseReason.cpp, where %1, %2, ... stand for any text (a number, a
// format name, a library's own message; only the last may hold a colon);
// such a part is itself looked up, so "cannot write TIFF: out of memory" is
// worded from two entries.
#include <QString>
#include <string>

QString JapaneseReason(const QString& reason);
QString JapaneseReason(const std::string& reason);
