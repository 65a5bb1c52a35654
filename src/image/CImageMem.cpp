/*
 * Keeps a picture as padded rows in one byte matrix and works on it through a second matrix header
 * that carries the true size and type. The size fields are set first, then Allocate builds both
 * matrices from them; a failed allocation or a size of zero leaves no header, so success shows in
 * image and not in the return value of 1. Copy, FromMat and LoadChecked write into the rows
 * already there when the format agrees and rebuild them otherwise.
 */
#include "image/CImageMem.h"

#include "image/CImageCodec.h"
#include "platform/CPrompter.h"

#include <QFile>
#include <QFileInfo>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {
int CvDepthFor(int depth)
{
    switch (depth) {
    case IMAGE_DEPTH_16U: return CV_16U;
    case IMAGE_DEPTH_32F: return CV_32F;
    default: return CV_8U;
    }
}

int DepthCodeFor(int cvDepth)
{
    switch (cvDepth) {
    case CV_16U: case CV_16S: return IMAGE_DEPTH_16U;
    case CV_32F: return IMAGE_DEPTH_32F;
    default: return IMAGE_DEPTH_8U;
    }
}
}

// Starts with a black 640 x 480 grey picture, not an empty buffer; code that wants none calls
// Release afterwards.
CImageMem::CImageMem() { Allocate(); }

CImageMem::CImageMem(const CImageMem& other) { Copy(other); }

CImageMem& CImageMem::operator=(const CImageMem& other) { return Copy(other); }

CImageMem::~CImageMem() { Release(); }

int CImageMem::CvType() const { return CV_MAKETYPE(CvDepthFor(depth), channels); }

int CImageMem::PaddedStep(int width, int channels, int depth)
{
    // The product is formed in 64 bits before rounding up to 4. Five pixels of 3 channels at 8
    // bits are 15 bytes: 15 + 3 = 18, and clearing the low two bits gives 16.
    const long long bytes = static_cast<long long>(width) * channels * (depth / 8 > 0 ? depth / 8 : 1);
    return static_cast<int>((bytes + 3) & ~3LL);
}

CImageMem& CImageMem::Copy(const CImageMem& source)
{
    if (&source == this)
        return *this;
    // Same size and type (every live frame): the pixels go into the buffer
    // already there, with no allocation and no clearing.
    if (image && source.image && width == source.width && height == source.height &&
        channels == source.channels && depth == source.depth && image->size == source.image->size &&
        image->type() == source.image->type()) {
        source.image->copyTo(*image);
        return *this;
    }
    // Allocate reads these fields, so they are set before it. A source without pixels passes on
    // its size fields only, and this buffer ends up empty.
    width = source.width;
    height = source.height;
    channels = source.channels;
    depth = source.depth;
    Release();
    Allocate();
    if (!source.image) {
        Release();
        return *this;
    }
    if (image)
        source.image->copyTo(*image);
    return *this;
}

void CImageMem::Swap(CImageMem& other) noexcept
{
    // The matrix header views storage's heap buffer, so both move together.
    std::swap(image, other.image);
    cv::swap(storage, other.storage);
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(depth, other.depth);
    std::swap(channels, other.channels);
}

void CImageMem::ShareWith(CImageMem& other) const
{
    if (&other == this)
        return;
    if (image && storage.data != image->data) {
        // Pixels this buffer does not own cannot be shared safely.
        other.Copy(*this);
        return;
    }
    other.Release();
    other.width = width;
    other.height = height;
    other.depth = depth;
    other.channels = channels;
    if (!image)
        return;
    // The header was built over a plain pointer and keeps no count of its own; copying storage is
    // what holds the rows alive for the other buffer.
    other.storage = storage;
    other.image = std::make_unique<cv::Mat>(*image);
}

int CImageMem::Allocate()
{
    // The header goes before the rows it points into.
    image.reset();
    storage.release();
    if (width <= 0 || height <= 0 || channels <= 0)
        return 1;
    try {
        const int step = PaddedStep(width, channels, depth);
        storage.create(height, step, CV_8U);
        storage.setTo(0);
        image = std::make_unique<cv::Mat>(height, width, CvType(), storage.data, static_cast<size_t>(step));
    } catch (const std::exception&) {
        // Allocation failed: an empty buffer.
        image.reset();
        storage.release();
    }
    return 1;
}

int CImageMem::Create(int w, int h, int d, int c)
{
    Release();
    width = w;
    height = h;
    depth = d;
    channels = c;
    Allocate();
    return 1;
}

// Leaves the size fields alone, which lets Copy set them before releasing. Rows shared through
// ShareWith live on in the other buffer.
int CImageMem::Release()
{
    image.reset();
    storage.release();
    return 1;
}

bool CImageMem::FromMat(const cv::Mat& source)
{
    if (source.empty())
        return false;
    // Copies the header only. Each conversion below changes the type and so writes to new memory,
    // leaving the caller's pixels as they were.
    cv::Mat src = source;
    // The program handles grey and BGR; alpha and two-channel files are reduced.
    if (src.channels() == 4)
        cv::cvtColor(src, src, cv::COLOR_BGRA2BGR);
    else if (src.channels() == 2)
        cv::extractChannel(src, src, 0);
    const int d = DepthCodeFor(src.depth());
    if (CvDepthFor(d) != src.depth())
        src.convertTo(src, CvDepthFor(d));
    if (!image || width != src.cols || height != src.rows || depth != d || channels != src.channels())
        Create(src.cols, src.rows, d, src.channels());
    if (!image)
        return false;
    src.copyTo(*image);
    return true;
}

bool CImageMem::LoadChecked(const QString& path, QString* error)
{
    cv::Mat read;
    std::string why;
    if (!CImageCodec::Read(path, read, why)) {
        if (error)
            *error = QString::fromStdString(why);
        return false;
    }
    // Build the new buffer aside, so a failed allocation leaves this one intact.
    CImageMem loaded;
    // Drops the default picture of the constructor, so FromMat allocates just once, in the format
    // of the file.
    loaded.Release();
    if (!loaded.FromMat(read)) {
        if (error)
            *error = QStringLiteral("not enough memory");
        return false;
    }
    if (!image || width != loaded.width || height != loaded.height || depth != loaded.depth ||
        channels != loaded.channels)
        Create(loaded.width, loaded.height, loaded.depth, loaded.channels);
    if (!image)
        return false;
    // With an equal format the pixels land in the existing rows, so a QImage or a shared buffer
    // over them shows the new picture.
    loaded.image->copyTo(*image);
    return true;
}

int CImageMem::Load(const QString& pathIn)
{
    QString path = pathIn;
    if (path.isEmpty()) {
        path = Prompter().OpenFileName(QStringLiteral("Bitmap File (*.bmp)|*.bmp|TIFF File (*.tif)|*.tif||"),
                                       QStringLiteral("bmp"), QStringLiteral("*.bmp"));
        if (path.isEmpty())
            return 0;
    }
    LoadChecked(path);
    return 1;
}

bool CImageMem::SaveChecked(const QString& path, QString* error) const
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!image)
        return fail(QStringLiteral("no image"));
    // A name such as "scan" or "scan." has an empty suffix and is refused here, before the codec
    // is called.
    if (QFileInfo(path).suffix().isEmpty())
        return fail(QStringLiteral("no file extension"));
    std::string why;
    if (!CImageCodec::Write(path, *image, why))
        return fail(QString::fromStdString(why));
    return true;
}

int CImageMem::Save(const QString& path)
{
    if (!image)
        return 0;
    SaveChecked(path);
    return 1;
}
