#include "batch/CBatchImageFile.h"
#include "platform/CheckedSave.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {
thread_local std::string tiffError;

// The module libtiff names is the file name, which the caller prints already.
void TiffErrorHandler(const char*, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffError = text;
}

std::string TiffReason(const char* what)
{
    return tiffError.empty() ? std::string(what) : std::string(what) + ": " + tiffError;
}

// libtiff reports on standard error unless told otherwise; the tool prints one line.
void QuietTiff()
{
    static const bool once = [] {
        TIFFSetErrorHandler(TiffErrorHandler);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)once;
}

// Qt's image plugins and the codec libraries under them report damage as
// warnings, or straight on standard error; the tool turns the first of them
// into its one line instead.
class CCapturedMessages {
public:
    CCapturedMessages()
    {
        last.clear();
        previous = qInstallMessageHandler(&CCapturedMessages::Handle);
        std::fflush(stderr);
        spill = std::tmpfile();
        savedStderr = spill ? ::dup(2) : -1;
        if (savedStderr >= 0)
            ::dup2(::fileno(spill), 2);
    }
    ~CCapturedMessages()
    {
        Restore();
        if (spill)
            std::fclose(spill);
    }
    // The first message, once capturing has ended.
    std::string First()
    {
        Restore();
        if (last.empty() && spill) {
            char line[512] = {};
            std::rewind(spill);
            if (std::fgets(line, sizeof line, spill))
                last = line;
        }
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r'))
            last.pop_back();
        return last;
    }

private:
    void Restore()
    {
        if (restored)
            return;
        restored = true;
        qInstallMessageHandler(previous);
        std::fflush(stderr);
        if (savedStderr >= 0) {
            ::dup2(savedStderr, 2);
            ::close(savedStderr);
        }
    }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (last.empty())
            last = text.toStdString();
    }
    static inline std::string last;
    QtMessageHandler previous = nullptr;
    FILE* spill = nullptr;
    int savedStderr = -1;
    bool restored = false;
};

QString Suffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

bool IsTiff(const QString& path)
{
    const QString s = Suffix(path);
    return s == QLatin1String("tif") || s == QLatin1String("tiff");
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

bool ReadTiff(const QString& path, cv::Mat& out, std::string& error)
{
    QuietTiff();
    tiffError.clear();
    // "m": no memory-mapping, whose file pages would count as resident memory.
    TiffPtr tif(TIFFOpen(QFile::encodeName(path).constData(), "rm"));
    if (!tif) {
        error = TiffReason("not a readable image");
        return false;
    }
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 8, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        w == 0 || h == 0) {
        error = "the TIFF file has no image size";
        return false;
    }
    if (w > static_cast<uint32_t>(std::numeric_limits<int>::max() / 4) ||
        h > static_cast<uint32_t>(std::numeric_limits<int>::max() / 4) ||
        static_cast<uint64_t>(w) * h > (1ULL << 31)) {
        error = "the image is too large";
        return false;
    }
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const int width = static_cast<int>(w), height = static_cast<int>(h);
    try {
        out.create(height, width, CV_8UC3);
    } catch (const cv::Exception&) {
        error = "not enough memory";
        return false;
    }

    const bool greyLayout = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
    const bool rgbLayout = photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
    const bool direct = !TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_CONTIG && (bps == 8 || bps == 16) &&
                        format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT && (greyLayout || rgbLayout);
    if (direct) {
        // Scanlines straight into the BGR rows: no full-size temporary.
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif.get())));
        const int step = spp * (bps / 8);
        for (int y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) {
                error = TiffReason("the TIFF file is damaged");
                return false;
            }
            uchar* d = out.ptr<uchar>(y);
            auto sample = [&](int x, int c) -> uchar {
                if (bps == 8)
                    return line[static_cast<size_t>(x) * step + c];
                uint16_t v;  // libtiff gives host byte order
                std::memcpy(&v, &line[static_cast<size_t>(x) * step + 2 * c], 2);
                return static_cast<uchar>(v >> 8);
            };
            for (int x = 0; x < width; ++x) {
                if (greyLayout) {
                    const uchar g = sample(x, 0);
                    d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = g;
                } else {
                    d[3 * x] = sample(x, 2);
                    d[3 * x + 1] = sample(x, 1);
                    d[3 * x + 2] = sample(x, 0);
                }
            }
        }
        return true;
    }
    // Anything else (palettes, tiles, planes, YCbCr...) through libtiff's RGBA conversion.
    std::vector<uint32_t> raster;
    try {
        raster.resize(static_cast<size_t>(w) * h);
    } catch (const std::bad_alloc&) {
        error = "not enough memory";
        return false;
    }
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        error = TiffReason("the TIFF file cannot be decoded");
        return false;
    }
    for (int y = 0; y < height; ++y) {
        uchar* d = out.ptr<uchar>(y);
        const uint32_t* s = raster.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < width; ++x) {
            d[3 * x] = static_cast<uchar>(TIFFGetB(s[x]));
            d[3 * x + 1] = static_cast<uchar>(TIFFGetG(s[x]));
            d[3 * x + 2] = static_cast<uchar>(TIFFGetR(s[x]));
        }
    }
    return true;
}

// libtiff over a Qt device, so that a QSaveFile can take the file.
tmsize_t DeviceRead(thandle_t h, void* buf, tmsize_t n)
{
    return static_cast<QIODevice*>(h)->read(static_cast<char*>(buf), n);
}
tmsize_t DeviceWrite(thandle_t h, void* buf, tmsize_t n)
{
    return static_cast<QIODevice*>(h)->write(static_cast<const char*>(buf), n);
}
toff_t DeviceSeek(thandle_t h, toff_t offset, int whence)
{
    auto* d = static_cast<QIODevice*>(h);
    qint64 pos = static_cast<qint64>(offset);
    if (whence == SEEK_CUR)
        pos += d->pos();
    else if (whence == SEEK_END)
        pos += d->size();
    if (pos < 0 || !d->seek(pos))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(pos);
}
int DeviceClose(thandle_t) { return 0; }
toff_t DeviceSize(thandle_t h) { return static_cast<toff_t>(static_cast<QIODevice*>(h)->size()); }
int DeviceMap(thandle_t, void**, toff_t*) { return 0; }
void DeviceUnmap(thandle_t, void*, toff_t) {}

bool WriteTiff(QIODevice& file, const cv::Mat& bgr, std::string& error)
{
    QuietTiff();
    tiffError.clear();
    TiffPtr tif(TIFFClientOpen("output", "w", &file, DeviceRead, DeviceWrite, DeviceSeek, DeviceClose, DeviceSize,
                               DeviceMap, DeviceUnmap));
    if (!tif) {
        error = TiffReason("cannot start the TIFF file");
        return false;
    }
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(bgr.cols));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(bgr.rows));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif.get(), 0));
    std::vector<uint8_t> line(static_cast<size_t>(bgr.cols) * 3);
    for (int y = 0; y < bgr.rows; ++y) {
        const uchar* s = bgr.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            line[3 * x] = s[3 * x + 2];
            line[3 * x + 1] = s[3 * x + 1];
            line[3 * x + 2] = s[3 * x];
        }
        if (TIFFWriteScanline(tif.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) {
            error = tiffError.empty() ? file.errorString().toStdString() : tiffError;
            return false;
        }
    }
    if (!TIFFFlush(tif.get())) {
        error = tiffError.empty() ? file.errorString().toStdString() : tiffError;
        return false;
    }
    return true;
}

const char* QtFormat(const QString& suffix)
{
    if (suffix == QLatin1String("bmp"))
        return "bmp";
    if (suffix == QLatin1String("png"))
        return "png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "jpeg";
    return nullptr;
}
}

bool CBatchImageFile::CanWrite(const QString& path)
{
    return IsTiff(path) || QtFormat(Suffix(path)) != nullptr;
}

bool CBatchImageFile::Read(const QString& path, CBatchImage& image, std::string& error)
{
    image.bgr.release();
    image.holder = QImage();
    if (!QFileInfo(path).isFile()) {
        error = "no such file";
        return false;
    }
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        error = probe.errorString().toStdString();
        return false;
    }
    const QByteArray magic = probe.read(4);
    probe.close();
    if (magic.startsWith("II*") || magic.startsWith("MM\0*"))
        return ReadTiff(path, image.bgr, error);

    QImage read;
    std::string warning;
    {
        CCapturedMessages capture;
        QImageReader reader(path);
        // Stitched panoramas outgrow Qt's default guard of 256 MB.
        reader.setAllocationLimit(4096);
        read = reader.read();
        warning = capture.First();
    }
    if (read.isNull()) {
        error = warning.empty() ? "not a readable image" : "not a readable image: " + warning;
        return false;
    }
    image.holder = read.convertToFormat(QImage::Format_BGR888);
    if (image.holder.isNull()) {
        error = "not enough memory";
        return false;
    }
    image.bgr = cv::Mat(image.holder.height(), image.holder.width(), CV_8UC3, image.holder.bits(),
                        static_cast<size_t>(image.holder.bytesPerLine()));
    return true;
}

bool CBatchImageFile::Write(const QString& path, const cv::Mat& bgr, std::string& error)
{
    if (bgr.empty() || bgr.type() != CV_8UC3) {
        error = "no colour image to write";
        return false;
    }
    const QString suffix = Suffix(path);
    const char* qtFormat = QtFormat(suffix);
    if (!IsTiff(path) && !qtFormat) {
        error = "unknown image format";
        return false;
    }
    CCapturedMessages capture;
    auto encode = [&](QIODevice& file, QString& why) {
        std::string detail;
        bool ok;
        if (qtFormat) {
            const QImage view(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step[0]),
                              QImage::Format_BGR888);
            QImageWriter writer(&file, qtFormat);
            if (qstrcmp(qtFormat, "jpeg") == 0)
                writer.setQuality(95);
            ok = writer.write(view);
            if (!ok) {
                const std::string captured = capture.First();
                detail = writer.errorString().toStdString() + (captured.empty() ? "" : ": " + captured);
            }
        } else {
            ok = WriteTiff(file, bgr, detail);
        }
        why = QString::fromStdString(detail);
        return ok;
    };
    QString why;
    if (!SaveFileChecked(path, encode, &why)) {
        error = why.toStdString();
        return false;
    }
    return true;
}
