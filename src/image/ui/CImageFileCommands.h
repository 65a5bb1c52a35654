#pragma once
// The image view's file commands: open an image (with its measurements for a
// .qlx pair), the quick open of Ctrl+O, save the displayed image, save the
// picture with its measurements drawn, and files dropped on the view.
#include "image/CImageCodec.h"

#include <QString>
#include <QStringList>
#include <memory>

class CImageMeasure;
class CImageMem;
class CImageView;

class CImageFileCommands {
public:
    explicit CImageFileCommands(CImageView& view) : view(view) {}
    // Registers the commands on the view's command target.
    void Register();

    void OnFileOpenImage();
    void OnFileOpen();
    void OnFileSaveImage();
    void OnFileSaveWithMeasure();
    // Only the first path is used, by the rules of a dropped file.
    void OpenDropped(const QStringList& paths);

    // Reads an image file into the image on screen; on failure the image stays
    // as it was and the user is told. True when the image was replaced.
    bool LoadCurrentImage(const QString& path);

private:
    // Opens by an extension class (ImageFiles::Classify) and a chosen path.
    void OpenByKind(int kind, const QString& path);
    // Decodes an image file; on failure the user is told.
    bool ReadImageFile(const QString& path, CImageMem& loaded);
    // A decoded image becomes the picture on screen.
    bool InstallImage(const CImageMem& loaded);
    // The measurement store side of a .qlx pair, read into a copy of the
    // store; null (and the user told) when the file cannot be read.
    std::unique_ptr<CImageMeasure> ReadPairMeasurements(const QString& chosenPath);
    // The data file and its image, both replaced or neither.
    bool SavePair(const QString& chosenPath);
    // Asks for a save path and whether to overwrite; empty when the user
    // stops. imageAlone: the dialog also offers TIFF without LZW, and
    // *tiffCompression receives the one chosen.
    QString AskSavePath(bool imageAlone = false, int* tiffCompression = nullptr);
    bool SaveImageTo(const QString& path, bool withOverlay, int tiffCompression = CImageWriteOptions::TIFF_LZW);
    void Finish();

    CImageView& view;
};
