#pragma once
// File-name rules of opening and saving images: the dialog filters, the
// case-sensitive extension classes and the image / measurement-file pair.
#include <QString>

namespace ImageFiles {
extern const char* const OPEN_FILTER;
extern const char* const SAVE_FILTER;
// Saving the image alone: SAVE_FILTER with TIFF also as Deflate and
// uncompressed (readers without an LZW codec, such as tifffile without its
// optional codecs, read those); the plain TIFF type stays LZW.
extern const char* const SAVE_IMAGE_FILTER;
// The TIFF compression a type of SAVE_IMAGE_FILTER stands for (its 0-based
// index); LZW for every other type.
int TiffCompressionOfSaveType(int filterIndex);
extern const char* const QUICK_OPEN_FILTER;

enum ExtensionKind {
    EXT_DIRECT,  // jpg, jpeg, tif, tiff, png, each lower or upper case: the file itself is read
    EXT_PAIR,    // "qlx", "QLX": the pair's bitmap and its measurements
    EXT_OTHER,   // anything else: the pair's bitmap, no measurements
};

// Classifies an extension exactly as written (no case folding: "Jpg" and
// "Png" are other).
ExtensionKind Classify(const QString& extension);
// The extension of a chosen file: what follows the last dot of its name.
QString DialogExtension(const QString& path);
// The extension of a dropped file: its last three characters, or the
// extension itself when that is "jpeg", "tiff" or their upper-case forms.
QString DropExtension(const QString& path);
// "<folder>/<title>.bmp" and "<folder>/<title>.qlx", the title being the
// file name without its last extension.
QString PairImage(const QString& path);
QString PairMeasure(const QString& path);
// The file that a case-blind file system would find for path: path itself
// when it exists, else the one entry of its folder whose name differs only in
// case, else path. The pair names were made for such a file system.
QString ResolveCase(const QString& path);
}
