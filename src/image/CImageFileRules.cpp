/*
 * Decides from a file's name how an image is opened and which files belong to it. An extension is
 * first cut from the path, by one rule for the dialog and another for dropped files, and Classify
 * then sorts it into a kind. The pair functions build sibling names as plain text, without looking
 * at the disk; only ResolveCase reads the file system. Nothing here keeps state between calls.
 */
#include "image/CImageFileRules.h"

#include "image/CImageCodec.h"

#include <QDir>
#include <QFileInfo>

namespace ImageFiles {
// The visible names carry the patterns space-separated, as the Qt dialog reads
// them from the parentheses.
const char* const OPEN_FILTER =
    "All File (*.*)|*.*|Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg *.jpeg)|*.jpg;*.jpeg|TIFF File (*.tif "
    "*.tiff)|*.tif;*.tiff|PNG File (*.png)|*.png|QLX File (*.qlx)|*.qlx||";
const char* const SAVE_FILTER =
    "Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif|PNG File (*.png)|*.png|QLX File "
    "(*.qlx)|*.qlx||";
const char* const SAVE_IMAGE_FILTER =
    "Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif|TIFF File, Deflate (*.tif)|*.tif|"
    "TIFF File, uncompressed (*.tif)|*.tif|PNG File (*.png)|*.png|QLX File (*.qlx)|*.qlx||";
const char* const QUICK_OPEN_FILTER = "Bitmap File (*.bmp)|*.bmp|TIFF File (*.tif)|*.tif||";

int TiffCompressionOfSaveType(int filterIndex)
{
    // The cases are positions in SAVE_IMAGE_FILTER, counted from 0 at the bitmap type, so
    // inserting or moving a type there shifts them.
    switch (filterIndex) {
    case 3: return CImageWriteOptions::TIFF_DEFLATE;
    case 4: return CImageWriteOptions::TIFF_UNCOMPRESSED;
    default: return CImageWriteOptions::TIFF_LZW;
    }
}

namespace {
// Images that are opened as they are, never through a pair; the stored pairs
// are always .qlx beside .bmp.
const char* const DIRECT_FORMS[] = {"jpg", "JPG", "jpeg", "JPEG", "tif", "TIF", "tiff", "TIFF", "png", "PNG"};
}

ExtensionKind Classify(const QString& e)
{
    for (const char* form : DIRECT_FORMS)
        if (e == QLatin1String(form))
            return EXT_DIRECT;
    if (e == QLatin1String("qlx") || e == QLatin1String("QLX"))
        return EXT_PAIR;
    return EXT_OTHER;
}

QString DialogExtension(const QString& path)
{
    // Only the file name is searched, so "/a.b/scan" has no extension despite the dot in its
    // folder.
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString DropExtension(const QString& path)
{
    // Three characters, except the four-letter forms that open directly.
    const QString e = DialogExtension(path);
    // Without this, "photo.jpeg" would give "peg" and be classed as EXT_OTHER.
    if (e.size() == 4 && Classify(e) == EXT_DIRECT)
        return e;
    return path.right(3);
}

namespace {
QString Pair(const QString& path, const char* extension)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "/d/a.b.jpg" becomes "/d/a.b.bmp"; a name without a dot just gains the extension.
    if (dot >= 0)
        name.truncate(dot);
    return info.path() + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(extension);
}
}

QString PairImage(const QString& path) { return Pair(path, "bmp"); }
QString PairMeasure(const QString& path) { return Pair(path, "qlx"); }

QString ResolveCase(const QString& path)
{
    const QFileInfo info(path);
    // An exact match wins over entries that differ in case.
    if (info.exists() || path.isEmpty())
        return path;
    const QString name = info.fileName();
    const QDir folder = info.dir();
    if (!folder.exists())
        return path;
    // Only the last path component is matched; the folder must exist as written.
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    return path;
}
}
