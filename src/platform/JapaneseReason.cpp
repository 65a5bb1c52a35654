/*
 * Turns an English failure text into Japanese by matching it against a table of sentence
 * templates. Patterns() compiles the table once into regular expressions whose named groups stand
 * for the %n markers. Word() takes the first expression that fits, puts the captured parts into
 * the Japanese sentence and sends each part through the same lookup, so nested reasons are worded
 * too. Text that fits no template comes back in English, which lets the public functions be called
 * with any string.
 */
#include "platform/JapaneseReason.h"

#include <QRegularExpression>
#include <vector>

namespace {
// A table row as typed: UTF-8 text in which %1 to %9 mark variable parts. The English side is
// plain text, not a regular expression, so a new row needs no escaping. Both sides must use the
// same numbers, but may use them in a different order.
struct Wording {
    const char* english;
    const char* japanese;
};

// One line per reason, English as it is made, Japanese as it is shown.
// More specific patterns first: the first match wins.
const Wording WORDINGS[] = {
    // Files and disks
    {"no such file", "ファイルがありません"},
    {"no file name", "ファイル名がありません"},
    {"no file extension", "ファイルの拡張子がありません"},
    {"permission denied", "アクセスが許可されていません"},
    {"is a directory", "フォルダです"},
    {"a folder of that name exists", "同じ名前のフォルダがあります"},
    {"the folder does not exist", "フォルダがありません"},
    {"a folder in the path is not a folder", "パスの途中にフォルダでないものがあります"},
    {"is a FIFO, not a regular file", "FIFO であり、通常のファイルではありません"},
    {"is a socket, not a regular file", "ソケットであり、通常のファイルではありません"},
    {"is a device, not a regular file", "デバイスであり、通常のファイルではありません"},
    {"is not a regular file", "通常のファイルではありません"},
    {"disk full (no space left on the device)", "ディスクがいっぱいです（空き容量がありません）"},
    {"disk full", "ディスクがいっぱいです"},
    {"file too large for the disk or the size limit", "ファイルがディスクまたはサイズの上限に対して大きすぎます"},
    {"file too large (%1 bytes)", "ファイルが大きすぎます（%1 バイト）"},
    {"file too large", "ファイルが大きすぎます"},
    {"the disk is read-only", "ディスクは読み取り専用です"},
    {"read-only file system", "ディスクは読み取り専用です"},
    {"input/output error on the disk", "ディスクの入出力エラーです"},
    {"input/output error", "入出力エラーです"},
    {"file name too long", "ファイル名が長すぎます"},
    {"too many symbolic links", "シンボリックリンクが多すぎます"},
    {"too many open files", "開いているファイルが多すぎます"},
    {"not enough memory", "メモリが足りません"},
    {"out of memory", "メモリが足りません"},
    {"write failed", "書き込みに失敗しました"},
    {"unknown error", "原因不明のエラーです"},
    {"cannot create a temporary file: %1", "一時ファイルを作成できません（%1）"},
    {"the file changed while it was saved", "保存中にファイルが変更されました"},
    // Images
    {"the file is empty", "ファイルが空です"},
    {"not an image file (BMP, PNG, JPEG or TIFF)", "画像ファイル（BMP、PNG、JPEG、TIFF）ではありません"},
    {"not a BMP file", "BMP ファイルではありません"},
    {"no image", "画像がありません"},
    {"no picture", "画像がありません"},
    {"unsupported channel count", "対応していないチャンネル数です"},
    {"the %1 file is truncated", "%1 ファイルが途中で切れています"},
    {"%1 bytes cannot hold an image of %2 x %3 pixels", "%1 バイトには %2 × %3 画素の画像は収まりません"},
    {"the %1 file is damaged: %2", "%1 ファイルが壊れています（%2）"},
    {"the %1 file is damaged", "%1 ファイルが壊れています"},
    {"the %1 file has no valid image size", "%1 ファイルに有効な画像サイズがありません"},
    {"the %1 file has no image size", "%1 ファイルに画像サイズがありません"},
    {"the %1 file has no image", "%1 ファイルに画像がありません"},
    {"the %1 file cannot be decoded: %2", "%1 ファイルを復号できません（%2）"},
    {"the image is %1 x %2 pixels, more than the limit of %3 pixels (QLX_MAX_PIXELS)",
     "画像は %1 × %2 画素で、上限の %3 画素（QLX_MAX_PIXELS）を超えています"},
    {"the image is too large for a %1 file", "画像が大きすぎて %1 ファイルにできません"},
    {"orientation %1 is not one of 1 to 8", "向き %1 が 1～8 のどれでもありません"},
    {"the %1 file holds complex samples, which cannot be shown", "%1 ファイルの画素は複素数で、表示できません"},
    {"the %1 file holds %2-bit integer samples, which cannot be shown",
     "%1 ファイルの画素は %2 ビットの整数で、表示できません"},
    {"the %1 file holds signed %2-bit samples, which cannot be shown",
     "%1 ファイルの画素は符号付き %2 ビットで、表示できません"},
    {"the %1 file holds %2-bit floating-point samples, which cannot be shown",
     "%1 ファイルの画素は %2 ビットの浮動小数点数で、表示できません"},
    {"the %1 file holds floating-point samples in a colour layout that cannot be shown",
     "%1 ファイルの画素は浮動小数点数で、その色の構成は表示できません"},
    {"the %1 file holds signed samples in a colour layout that cannot be shown",
     "%1 ファイルの画素は符号付きで、その色の構成は表示できません"},
    {"the %1 file holds samples of an unknown type (%2)", "%1 ファイルの画素の種類（%2）が分かりません"},
    {"a run leaves the image", "ランが画像の外に出ます"},
    {"a skip leaves the image", "スキップが画像の外に出ます"},
    {"unknown header size", "ヘッダーの大きさが不明です"},
    {"unsupported bit depth or compression", "対応していないビット深度または圧縮方式です"},
    {"run-length data cannot be top row first", "ランレングスのデータは上の行から始められません"},
    {"unsupported colour masks", "対応していない色マスクです"},
    {"the pixel data lies outside the file", "画素データがファイルの外にあります"},
    {"unknown image format (use .bmp, .jpg, .png or .tif)",
     "画像の形式が分かりません（.bmp、.jpg、.png、.tif のどれかにしてください）"},
    {"images of this sample type cannot be written", "この種類の画素の画像は書き込めません"},
    {"only grey and colour images can be written", "書き込めるのはグレーとカラーの画像だけです"},
    {"%1 holds 8-bit grey or colour images only", "%1 に書き込めるのは 8 ビットのグレーとカラーの画像だけです"},
    {"%1 holds 8- or 16-bit grey or colour images only",
     "%1 に書き込めるのは 8 または 16 ビットのグレーとカラーの画像だけです"},
    {"%1 is written from 8- or 16-bit or float grey or colour images only",
     "%1 に書き込めるのは 8 ビット、16 ビット、浮動小数点のグレーとカラーの画像だけです"},
    {"cannot write %1: %2", "%1 を書き込めません（%2）"},
    // ImageJ ROI sets
    {"not a zip archive, or its end is missing", "zip 形式ではないか、その末尾が欠けています"},
    {"a zip archive split over several files", "複数のファイルに分かれた zip です"},
    {"a ZIP64 archive, which is not supported", "ZIP64 形式の zip には対応していません"},
    {"the zip archive's directory lies outside the file", "zip の目次がファイルの外にあります"},
    {"the zip archive's directory is damaged", "zip の目次が壊れています"},
    {"neither an ImageJ ROI nor a ROI set (zip)", "ImageJ の ROI でも ROI セット（zip）でもありません"},
    {"not an ImageJ ROI", "ImageJ の ROI ではありません"},
    {"the ROI is cut short (its header is incomplete)", "ROI が途中で切れています（ヘッダーが欠けています）"},
    {"the ROI is cut short (its coordinates are incomplete)", "ROI が途中で切れています（座標が欠けています）"},
    {"the ROI holds coordinates that are no numbers", "ROI の座標が数値ではありません"},
    // Exports
    {"the text cannot be encoded as Shift-JIS", "テキストを Shift-JIS に変換できません"},
    {"cannot create the workbook", "ブックを作成できません"},
    {"the workbook was not written completely (disk full?)",
     "ブックを最後まで書き込めませんでした（ディスクがいっぱいかもしれません）"},
};

// A table row ready for matching: the English side has its markers turned into groups p1, p2, ...,
// the Japanese side still holds them as %n for Word() to fill.
struct Pattern {
    QRegularExpression english;
    QString japanese;
};

// Compiles the rows at the first call and hands out the same list afterwards. The order of
// WORDINGS is kept, since Word() stops at the first match.
const std::vector<Pattern>& Patterns()
{
    static const std::vector<Pattern> patterns = [] {
        std::vector<Pattern> out;
        // One digit only, so a row can have no marker above %9; the loop in Word() counts up to
        // the same limit.
        static const QRegularExpression placeholder(QStringLiteral("%(\\d)"));
        for (const Wording& w : WORDINGS) {
            // The English text literally, each %n any text (as short as it may be).
            const QString text = QString::fromUtf8(w.english);
            QString rx;
            qsizetype at = 0;
            for (auto it = placeholder.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // The literal stretch between the previous marker and this one. Escaping makes
                // brackets and dots stand for themselves: "file too large (%1 bytes)" needs real
                // brackets around the number, not a regex group.
                rx += QRegularExpression::escape(text.mid(at, m.capturedStart() - at));
                // Only the last part may hold a reason of its own ("a: b"),
                // so an inner phrase never takes the outer one apart.
                const bool last = m.capturedEnd() >= text.size() || !it.hasNext();
                // The group takes its number from the marker, not from its position, and the "p"
                // is there because a group name cannot start with a digit. With "cannot write %1:
                // %2", the reason "cannot write TIFF: the TIFF file cannot be decoded: unknown
                // error" gives p1 = "TIFF" and p2 = everything after the first colon and blank.
                rx += QStringLiteral("(?<p%1>%2)").arg(m.captured(1), last ? QStringLiteral(".+?") : QStringLiteral("[^:]+?"));
                at = m.capturedEnd();
            }
            // The text after the last marker; for a row without markers, at is still 0 and this is
            // the whole row.
            rx += QRegularExpression::escape(text.mid(at));
            // The whole reason has to match. Without the anchors "disk full" would also be found
            // inside longer texts, and a lazy group at the end, as in "cannot create a temporary
            // file: %1", would stop after one character.
            out.push_back({QRegularExpression(QRegularExpression::anchoredPattern(rx)), QString::fromUtf8(w.japanese)});
        }
        return out;
    }();
    return patterns;
}

// Words one reason, calling itself for each captured part. "the TIFF file cannot be decoded: not
// enough memory" gives "TIFF", which matches no row and stays, and "not enough memory", which has
// a row of its own; both go into the outer Japanese sentence.
QString Word(const QString& reason, int depth)
{
    // Depth 0 is the full reason. Parts nested down to depth 4 are looked up, deeper ones stay in
    // English, which bounds the recursion.
    if (reason.isEmpty() || depth > 4)
        return reason;
    for (const Pattern& p : Patterns()) {
        const QRegularExpressionMatch m = p.english.match(reason);
        if (!m.hasMatch())
            continue;
        QString out = p.japanese;
        for (int n = 1; n <= 9; ++n) {
            const QString name = QStringLiteral("p%1").arg(n);
            // A start of -1 means that this row has no group of that number.
            if (m.capturedStart(name) < 0)
                continue;
            // arg() replaces the "%1" inside "%%1" and leaves the first percent sign, so n = 2
            // gives the marker "%2". Replacing by number is what lets the Japanese sentence place
            // its parts in its own order.
            out.replace(QStringLiteral("%%1").arg(n), Word(m.captured(name), depth + 1));
        }
        return out;
    }
    return reason;
}
}

// Trimmed because the patterns are anchored: a line break at the end of a library's message would
// otherwise keep a known reason from matching. An unknown reason is therefore returned trimmed as
// well.
QString JapaneseReason(const QString& reason) { return Word(reason.trimmed(), 0); }

// The bytes are read as UTF-8.
QString JapaneseReason(const std::string& reason) { return JapaneseReason(QString::fromStdString(reason)); }
