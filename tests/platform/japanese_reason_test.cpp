// Reasons made in English, as the log and qlxbatch keep them, worded in
// Japanese for the messages that show them.
#include "platform/CheckedSave.h"
#include "platform/CRegularFile.h"
#include "platform/JapaneseReason.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(JapaneseReason, WordsKnownReasonsAndTheirParts)
{
    struct Case {
        QString english;
        const char* japanese;
    } cases[] = {
        {WriteErrorText(ENOSPC), "ディスクがいっぱいです（空き容量がありません）"},
        {QString::fromStdString(CRegularFile::ErrnoText(ENOENT)), "ファイルがありません"},
        {QStringLiteral("the BMP file is truncated"), "BMP ファイルが途中で切れています"},
        {QStringLiteral("not an image file (BMP, PNG, JPEG or TIFF)"), "画像ファイル（BMP、PNG、JPEG、TIFF）ではありません"},
        // A reason inside a reason is worded too; numbers and names stay.
        {QStringLiteral("the JPEG file is damaged: 23000 bytes cannot hold an image of 30000 x 30000 pixels"),
         "JPEG ファイルが壊れています（23000 バイトには 30000 × 30000 画素の画像は収まりません）"},
        {QStringLiteral("cannot write TIFF: out of memory"), "TIFF を書き込めません（メモリが足りません）"},
        {QStringLiteral("the TIFF file is damaged: orientation 9 is not one of 1 to 8"),
         "TIFF ファイルが壊れています（向き 9 が 1～8 のどれでもありません）"},
        // A library's own words, which the program cannot know, stay as they are.
        {QStringLiteral("the PNG file is damaged: IHDR: CRC error"), "PNG ファイルが壊れています（IHDR: CRC error）"},
        {QStringLiteral("something nobody foresaw"), "something nobody foresaw"},
        {QString(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JapaneseReason(c.english), QString::fromUtf8(c.japanese)) << c.english.toStdString();
}

// Every reason a write can end with is worded: none reaches a Japanese
// message in English.
TEST(JapaneseReason, EveryWriteErrorIsWorded)
{
    for (int err : {0, ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, EIO, ENOENT, ENOTDIR, ENAMETOOLONG}) {
        const QString worded = JapaneseReason(WriteErrorText(err));
        EXPECT_NE(worded, WriteErrorText(err)) << err;
    }
    for (int err : {ENOENT, EACCES, EISDIR, ENOTDIR, ENOSPC, EFBIG, EIO, ENAMETOOLONG, ELOOP, EMFILE, ENOMEM, EROFS}) {
        const QString english = QString::fromStdString(CRegularFile::ErrnoText(err));
        EXPECT_NE(JapaneseReason(english), english) << err;
    }
}
