#include "image/ui/CImageFileCommands.h"

#include "measure/CImageDocument.h"
#include "settings/CSystemProperty.h"
#include "platform/CommandIds.h"
#include "image/CImageFileRules.h"
#include "image/ui/CImageView.h"
#include "platform/CStatusServices.h"
#include "image/CImageCodec.h"
#include "image/CTiffCodec.h"
#include "measure/CScaleCalibration.h"
#include "measure/UnsavedMeasurements.h"
#include "platform/CPrompter.h"
#include "platform/CProgress.h"
#include "platform/ui/CBackgroundWork.h"
#include "platform/CheckedSave.h"
#include "platform/JapaneseReason.h"
#include "settings/CLog.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <opencv2/core.hpp>

namespace {
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

void Tell(const QString& text) { Prompter().MessageBox(text, PB_OK, PI_WARNING); }

bool IsTiff(const QString& path) { return CImageCodec::FormatForPath(path) == IMAGE_FORMAT_TIFF; }

// The file's content by the path's extension; a TIFF carries the active
// scale for ImageJ and other microscopy programs.
bool EncodeImage(const CImageMem& image, const QString& path, const CSystemProperty* settings, QByteArray& bytes,
                 QString& why, int tiffCompression = CImageWriteOptions::TIFF_LZW)
{
    if (!image.image) {
        why = QStringLiteral("no image");
        return false;
    }
    CImageWriteOptions options;
    options.tiffCompression = static_cast<CImageWriteOptions::TiffCompression>(tiffCompression);
    if (settings && IsTiff(path))
        options.tiff = TiffTagsForScale(*settings);
    std::vector<uchar> encoded;
    std::string error;
    if (!CImageCodec::Encode(*image.image, CImageCodec::FormatForPath(path), encoded, error, options)) {
        why = QString::fromStdString(error);
        return false;
    }
    bytes = QByteArray(reinterpret_cast<const char*>(encoded.data()), static_cast<qsizetype>(encoded.size()));
    return true;
}

bool WriteImage(const CImageMem& image, const QString& path, const CSystemProperty* settings, QString* why,
                int tiffCompression = CImageWriteOptions::TIFF_LZW)
{
    QByteArray bytes;
    return EncodeImage(image, path, settings, bytes, *why, tiffCompression) && SaveFileChecked(path, bytes, why);
}

// File work on a worker thread: a large image shows the progress window
// after half a second. Never cancelled: a half-read picture is of no use and
// a half-written file must not replace a whole one. False (with *why) when
// the work threw.
bool WithProgress(QWidget* parent, const QString& stage, const std::function<void()>& work, QString* why)
{
    CProgress progress(false);
    const QString title = parent ? parent->window()->windowTitle() : QString();
    QString failure;
    const bool ok = RunBackgroundWork(
        [&] {
            progress.SetStage(stage);
            work();
        },
        &progress, parent, title, &failure);
    if (!ok && why)
        *why = failure;
    return ok;
}

const char* const READING = "画像を読み込んでいます";
const char* const SAVING = "画像を保存しています";

CheckedWriter Content(const QByteArray& bytes)
{
    return [bytes](QIODevice& out, QString&) { return out.write(bytes) == bytes.size(); };
}
}

void CImageFileCommands::Register()
{
    view.OnCommandId(ID_FILE_OPEN_IMAGE, [this] { OnFileOpenImage(); });
    view.OnCommandId(ID_FILE_OPEN, [this] { OnFileOpen(); });
    view.OnCommandId(ID_FILE_SAVE_IMAGE, [this] { OnFileSaveImage(); });
    view.OnCommandId(ID_FILE_SAVE_WITH_MEASURE, [this] { OnFileSaveWithMeasure(); });
}

bool CImageFileCommands::LoadCurrentImage(const QString& path)
{
    CImageMem loaded;
    return ReadImageFile(path, loaded) && InstallImage(loaded);
}

bool CImageFileCommands::ReadImageFile(const QString& path, CImageMem& loaded)
{
    // Decoded outside the lock; only the copy into the image on screen holds it.
    QString why;
    bool read = false;
    if (!WithProgress(&view, QString::fromUtf8(READING), [&] { read = loaded.LoadChecked(path, &why); }, &why) ||
        !read) {
        Log(LogInstance(), LOG_INFO, "cannot read image %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        WarnFileFailure(QStringLiteral("画像ファイルを読み込めませんでした。"), path, why);
        return false;
    }
    // A TIFF of several planes (pages, an ImageJ stack) shows its first, and
    // says so; a calibrated TIFF whose scale is not the active one is pointed
    // out, the active scale staying as the user set it. What was said of the
    // picture before goes with it.
    QStringList notices;
    if (IsTiff(path)) {
        if (const int planes = CTiffCodec::PlaneCount(path); planes > 1)
            notices << QString::fromUtf8("この TIFF ファイルには画像が %1 枚あります。1 枚目を表示しています (1 / %1)。")
                           .arg(planes);
        if (const CSystemProperty* settings = view.Settings()) {
            const QString calibration = CalibrationNotice(*settings, ReadTiffCalibration(path));
            if (!calibration.isEmpty())
                notices << calibration;
        }
    }
    if (CStatusServices* status = view.Status())
        status->SetMessageText(notices.join(QLatin1Char(' ')));
    return true;
}

bool CImageFileCommands::InstallImage(const CImageMem& loaded)
{
    CImageDocument* doc = view.Document();
    if (!doc || !loaded.image)
        return false;
    view.BeginNewPicture();
    auto lk = doc->LockImage();
    return doc->currentImage.FromMat(*loaded.image);
}

std::unique_ptr<CImageMeasure> CImageFileCommands::ReadPairMeasurements(const QString& chosenPath)
{
    CImageDocument* doc = view.Document();
    if (!doc)
        return nullptr;
    // Read over a copy, as the store itself would be read: slots the file
    // does not name keep what they hold.
    auto read = std::make_unique<CImageMeasure>(doc->measure);
    const QString path = ImageFiles::ResolveCase(ImageFiles::PairMeasure(chosenPath));
    const int rc = read->ReadMeasureFile(path);
    if (rc == CImageMeasure::READ_OK)
        return read;
    // A format error has been shown by the reader itself.
    if (rc == CImageMeasure::READ_CANNOT_OPEN)
        Tell(QStringLiteral("測定データファイルを読み込めませんでした。\n%1").arg(Native(path)));
    return nullptr;
}

bool CImageFileCommands::SavePair(const QString& chosenPath)
{
    CImageDocument* doc = view.Document();
    if (!doc)
        return false;
    const QString dataPath = ImageFiles::ResolveCase(ImageFiles::PairMeasure(chosenPath));
    const QString imagePath = ImageFiles::ResolveCase(ImageFiles::PairImage(chosenPath));
    const QString unchanged = QStringLiteral("測定データファイルと画像ファイルはどちらも変更されていません。");
    // Both contents are made before either file is touched; then both
    // files are replaced, or (on any failure) neither.
    QByteArray data, image;
    QString why;
    // The view keeps painting meanwhile: the worker encodes a copy of its picture.
    // Without a picture the copy stays empty and the encoder refuses it with its reason.
    CImageMem shown;
    view.ShownImage(shown);
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (doc->measure.WriteMeasureData(buffer) != 0) {
            Tell(QStringLiteral("測定データファイルを保存できませんでした。\n%1\n%2").arg(Native(dataPath), unchanged));
            return false;
        }
    }
    bool encoded = false;
    CheckedSetResult r;
    const bool ran = WithProgress(
        &view, QString::fromUtf8(SAVING),
        [&] {
            encoded = EncodeImage(shown, imagePath, view.Settings(), image, why);
            if (encoded)
                r = SaveFilesChecked({{dataPath, Content(data)}, {imagePath, Content(image)}});
        },
        &why);
    if (!ran || !encoded) {
        Log(LogInstance(), LOG_INFO, "cannot save image %s: %s", qUtf8Printable(imagePath), qUtf8Printable(why));
        Tell(QStringLiteral("画像ファイルを保存できませんでした。\n%1\n%2\n%3")
                 .arg(Native(imagePath), JapaneseReason(why), unchanged));
        return false;
    }
    if (r.ok) {
        doc->measure.modified = false;
        return true;
    }
    const QString failedPath = r.failed == 0 ? dataPath : imagePath;
    Log(LogInstance(), LOG_INFO, "cannot save %s: %s", qUtf8Printable(failedPath), qUtf8Printable(r.why));
    QString text = r.failed == 0 ? QStringLiteral("測定データファイルを保存できませんでした。")
                                 : QStringLiteral("画像ファイルを保存できませんでした。");
    text += QStringLiteral("\n%1\n%2\n").arg(Native(failedPath), JapaneseReason(r.why));
    if (r.notRestored.isEmpty()) {
        text += unchanged;
    } else {
        QStringList names;
        for (const QString& p : r.notRestored)
            names << Native(p);
        text += QStringLiteral("次のファイルは新しい内容になり、元に戻せませんでした：\n%1").arg(names.join(QLatin1Char('\n')));
    }
    Tell(text);
    return false;
}

void CImageFileCommands::OpenByKind(int kind, const QString& path)
{
    CImageDocument* doc = view.Document();
    if (doc && !ConfirmDiscardMeasurements(doc->measure))
        return;
    // Whatever was chosen, the image of a pair is the bitmap of that name.
    const QString imagePath =
        kind == ImageFiles::EXT_DIRECT ? path : ImageFiles::ResolveCase(ImageFiles::PairImage(path));
    // Everything is read before anything is replaced: when the image (or the
    // pair's data file) cannot be read, the picture and the measurements
    // stay as they were, never one file's measurements over another picture.
    CImageMem loaded;
    std::unique_ptr<CImageMeasure> measurements;
    if (ReadImageFile(imagePath, loaded) &&
        (kind != ImageFiles::EXT_PAIR || (measurements = ReadPairMeasurements(path))) && InstallImage(loaded) &&
        doc) {
        if (measurements)
            doc->measure = *measurements;
        else
            doc->measure.Clear();
    }
    Finish();
}

void CImageFileCommands::Finish()
{
    view.RebuildResults();
    view.Repaint(true);
}

void CImageFileCommands::OnFileOpenImage()
{
    const QString path = Prompter().OpenFileName(QString::fromUtf8(ImageFiles::OPEN_FILTER), QStringLiteral("All"),
                                                 QStringLiteral("*.*"));
    if (path.isEmpty())
        return;
    OpenByKind(ImageFiles::Classify(ImageFiles::DialogExtension(path)), path);
}

void CImageFileCommands::OnFileOpen()
{
    // The dialog of the image buffer's own Load; the measurements stay.
    const QString path = Prompter().OpenFileName(QString::fromUtf8(ImageFiles::QUICK_OPEN_FILTER),
                                                 QStringLiteral("bmp"), QStringLiteral("*.bmp"));
    if (path.isEmpty())
        return;
    LoadCurrentImage(path);
    view.Repaint();
}

void CImageFileCommands::OpenDropped(const QStringList& paths)
{
    if (paths.isEmpty() || paths.first().isEmpty())
        return;
    const QString path = paths.first();
    OpenByKind(ImageFiles::Classify(ImageFiles::DropExtension(path)), path);
}

QString CImageFileCommands::AskSavePath(bool imageAlone, int* tiffCompression)
{
    int type = 0;
    FileDialogOptions options;
    options.filterIndex = &type;
    // The pair's files may stand under names of another case.
    options.replaces = ImageFiles::ResolveCase;
    const QString path =
        Prompter().SaveFileName(QString::fromUtf8(imageAlone ? ImageFiles::SAVE_IMAGE_FILTER : ImageFiles::SAVE_FILTER),
                                QStringLiteral("bmp"), QStringLiteral("*.bmp"), options);
    if (!path.isEmpty() && tiffCompression)
        *tiffCompression = imageAlone ? ImageFiles::TiffCompressionOfSaveType(type) : CImageWriteOptions::TIFF_LZW;
    return path;
}

bool CImageFileCommands::SaveImageTo(const QString& path, bool withOverlay, int tiffCompression)
{
    QString why;
    bool ok = false;
    if (withOverlay) {
        const QImage picture = view.RenderOneToOne();
        CImageMem out;
        if (!picture.isNull()) {
            const cv::Mat bgra(picture.height(), picture.width(), CV_8UC4, const_cast<uchar*>(picture.constBits()),
                               static_cast<size_t>(picture.bytesPerLine()));
            if (out.FromMat(bgra))
                WithProgress(&view, QString::fromUtf8(SAVING), [&] { ok = WriteImage(out, path, view.Settings(), &why); }, &why);
        } else {
            why = QStringLiteral("no picture");
        }
    } else {
        // The view keeps painting meanwhile: the worker writes a copy of its picture.
        CImageMem shown;
        view.ShownImage(shown);
        WithProgress(&view, QString::fromUtf8(SAVING),
                     [&] { ok = WriteImage(shown, path, view.Settings(), &why, tiffCompression); }, &why);
    }
    if (!ok) {
        Log(LogInstance(), LOG_INFO, "cannot save image %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        WarnFileFailure(QStringLiteral("画像ファイルを保存できませんでした。"), path, why);
    }
    return ok;
}

void CImageFileCommands::OnFileSaveImage()
{
    // What is saved is what the view shows now, after the colour mode.
    if (!view.HasPicture())
        return;
    int compression = CImageWriteOptions::TIFF_LZW;
    const QString path = AskSavePath(true, &compression);
    if (path.isEmpty())
        return;
    if (ImageFiles::Classify(ImageFiles::DialogExtension(path)) == ImageFiles::EXT_PAIR)
        SavePair(path);
    else
        SaveImageTo(path, false, compression);
}

void CImageFileCommands::OnFileSaveWithMeasure()
{
    if (!view.HasPicture())
        return;
    const QString path = AskSavePath();
    if (path.isEmpty())
        return;
    if (ImageFiles::Classify(ImageFiles::DialogExtension(path)) == ImageFiles::EXT_PAIR) {
        // The pair holds the plain image; the measurements are in the data file.
        SavePair(path);
        return;
    }
    SaveImageTo(path, true);
}
