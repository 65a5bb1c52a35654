#include "image/CImageFileRules.h"

#include <QDir>
#include <QFileInfo>

namespace ImageFiles {
const char* const OPEN_FILTER =
    "All File (*.*)|*.*|Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif|QLX File "
    "(*.qlx)|*.qlx||";
const char* const SAVE_FILTER =
    "Bitmap File (*.bmp)|*.bmp|JPEG File (*.jpg)|*.jpg|TIFF File (*.tif)|*.tif|QLX File (*.qlx)|*.qlx||";
const char* const QUICK_OPEN_FILTER = "Bitmap File (*.bmp)|*.bmp|TIFF File (*.tif)|*.tif||";
const char* const OVERWRITE_QUESTION = "このファイルは既に存在します。上書きしますか？";

ExtensionKind Classify(const QString& e)
{
    if (e == QLatin1String("jpg") || e == QLatin1String("JPG") || e == QLatin1String("tif") ||
        e == QLatin1String("TIF"))
        return EXT_DIRECT;
    if (e == QLatin1String("qlx") || e == QLatin1String("QLX"))
        return EXT_PAIR;
    return EXT_OTHER;
}

QString DialogExtension(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString DropExtension(const QString& path) { return path.right(3); }

namespace {
QString Pair(const QString& path, const char* extension)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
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
    if (info.exists() || path.isEmpty())
        return path;
    const QString name = info.fileName();
    const QDir folder = info.dir();
    if (!folder.exists())
        return path;
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    return path;
}
}
