#pragma once
// The writers of the kill test: each saves version k of its file (k = 0, 1,
// 2, ...) and tells from what is on the disk which version is there whole,
// or -1 when what is there is no whole version (torn, mixed, missing).
#include "files/FileWriters.h"
#include "image/CImageCodec.h"

#include "history/CImageHistory.h"
#include "measure/CMeasuredImage.h"
#include "platform/CheckedSave.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <opencv2/core.hpp>

struct KillWriter {
    const char* name;
    const char* file;
    // Saves version k of the file at path; false on failure.
    std::function<bool(const QString& path, int k)> write;
    // The version whole at path (its generation only, unless numbered), -1
    // when none is.
    std::function<int(const QString& path)> version;
    bool lockedFolder = false;  // written in place, in a folder that refuses new files
    bool numbered = false;      // version tells k itself, not only k's generation
    bool history = false;       // the image history in the program folder, not path
    // What version() gives for a whole version k.
    int Seen(int k) const { return numbered ? k : k % 2; }
};

namespace killing {
// The generations of the shared writer table alternate: an odd version is
// the large form, an even one the small; the version is told apart from
// its neighbours by its generation.
inline int Generation(int k) { return k % 2; }

// The items the large generation holds (as many as the store takes).
inline int LargeCount() { return Lines(100)->count; }

inline int MeasureVersion(const QString& path)
{
    CImageMeasure m;
    MeasureReadError error;
    if (m.ReadMeasureFile(path, &error) != CImageMeasure::READ_OK || (m.count != 1 && m.count != LargeCount()))
        return -1;
    // The last line of the last item decides whether the file is whole.
    const auto expected = Lines(m.count);
    const MeasureItem& a = m.items[m.count - 1];
    const MeasureItem& b = expected->items[m.count - 1];
    if (a.p2 != b.p2 || std::abs(a.length - b.length) > 1e-5)
        return -1;
    return m.count == 1 ? 0 : 1;
}

inline int CsvVersion(const QString& path)
{
    const QByteArray b = Bytes(path);
    const int rows = static_cast<int>(b.count("\r\n")) - 3;
    if (!b.endsWith("\r\n") || (rows != 1 && rows != LargeCount()) || !b.startsWith("Date,"))
        return -1;
    const QByteArray body = b.left(b.size() - 2);
    const QByteArray last = body.mid(body.lastIndexOf('\n') + 1);
    return last.startsWith(QByteArray::number(rows) + ',') && last.count(',') == 8 ? (rows == 1 ? 0 : 1) : -1;
}

inline int ImageVersion(const QString& path, int channels)
{
    CImageMem m;
    if (!m.LoadChecked(path) || m.channels != channels)
        return -1;
    if (m.width == 4 && m.height == 4)
        return channels == 3 && (*m.image).at<cv::Vec3b>(3, 3)[2] != 30 ? -1 : 0;
    if (m.width != 200 || m.height != 200)
        return -1;
    if (channels == 3)
        return cv::countNonZero(m.image->reshape(1) == 0) == 0 && (*m.image).at<cv::Vec3b>(199, 199)[2] == 31 ? 1 : -1;
    cv::Mat noise(200, 200, CV_8UC1);
    cv::RNG(12345).fill(noise, cv::RNG::UNIFORM, 0, 256);
    return cv::norm(*m.image, noise, cv::NORM_INF) == 0 ? 1 : -1;
}

// A zip archive is whole when its end record closes it; the two versions
// differ in size by far.
inline int WorkbookVersion(const QString& path)
{
    const QByteArray b = Bytes(path);
    if (b.size() < 22 || !b.mid(b.size() - 22).startsWith(QByteArray("PK\x05\x06", 4)))
        return -1;
    return b.size() < 12000 ? 0 : 1;
}

inline int SettingsVersion(const QString& path)
{
    CSystemProperty p;
    p.folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    p.Load(QFileInfo(path).fileName());
    const int scales = p.ScaleCnt;
    if (scales != 1 && scales != CSystemProperty::MAX_SCALES)
        return -1;
    const int g = scales == 1 ? 0 : 1;
    for (int n = 0; n < scales; ++n)
        if (p.scales[n].name.trimmed() != (QStringLiteral("倍率%1 ").arg(n) + QString(g == 0 ? 0 : 300, QLatin1Char('x'))).trimmed())
            return -1;
    return g;
}

// The shared table's writer for the generation of version k.
inline std::function<bool(const QString&, int)> Shared(const char* name)
{
    for (const Writer& w : WRITERS)
        if (QLatin1String(w.name) == QLatin1String(name)) {
            const WriteFn write = w.write;
            return [write](const QString& path, int k) {
                QString error;
                return write(path, Generation(k), error);
            };
        }
    return {};
}

// The pair: an image and its data file carrying the same version number.
inline bool WritePair(const QString& qlx, int k)
{
    CImageMeasure m;
    m.Add(ComputeLine, {k, 1}, {k + 5, 9});
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (m.WriteMeasureData(buffer) != 0)
        return false;
    CImageMem image;
    image.FromMat(cv::Mat(64, 64, CV_8UC3, cv::Scalar(k % 251, k / 251 % 251, 7)));
    std::vector<uchar> bmp;
    std::string error;
    if (!CImageCodec::Encode(*image.image, IMAGE_FORMAT_BMP, bmp, error))
        return false;
    const QByteArray bytes(reinterpret_cast<const char*>(bmp.data()), static_cast<qsizetype>(bmp.size()));
    const QString bmpPath = qlx.left(qlx.size() - 3) + QStringLiteral("bmp");
    auto put = [](const QByteArray& b) { return [b](QIODevice& out, QString&) { return out.write(b) == b.size(); }; };
    return SaveFilesChecked({{qlx, put(data)}, {bmpPath, put(bytes)}}).ok;
}

inline int PairVersion(const QString& qlx)
{
    CImageMeasure m;
    MeasureReadError error;
    CImageMem image;
    if (m.ReadMeasureFile(qlx, &error) != CImageMeasure::READ_OK || m.count != 1 ||
        !image.LoadChecked(qlx.left(qlx.size() - 3) + QStringLiteral("bmp")) || image.width != 64)
        return -1;
    const int k = m.items[0].p1.x;
    const cv::Vec3b px = image.image->at<cv::Vec3b>(63, 63);
    return px[0] == k % 251 && px[1] == k / 251 % 251 ? k : -1;
}
}

namespace killing {
// The picture and the measurements the history stores from.
class CPicture : public CMeasuredImage {
public:
    CImageMem image;
    CImageMeasure measure;
    std::recursive_mutex lock;
    CImageMem& SharedImage() override { return image; }
    std::unique_lock<std::recursive_mutex> LockImage() override { return std::unique_lock(lock); }
    CImageNotifyTarget* ImageNotifyTarget() override { return nullptr; }
    void SetImageNotifyTarget(CImageNotifyTarget*) override {}
    CImageMeasure& Measurements() override { return measure; }
};

// Version k of the history: pictures 0 to k stored, k the newest, each with
// a line of its own number.
inline bool StoreInHistory(const QString&, int k)
{
    static std::unique_ptr<CImageHistory> kept;
    static QString folder;
    static CPicture picture;
    // As the program does at its start: the history as it is on the disk.
    if (!kept || folder != CImageHistory::Folder()) {
        kept = std::make_unique<CImageHistory>();
        kept->Load();
        folder = CImageHistory::Folder();
    }
    CImageHistory& history = *kept;
    picture.image.FromMat(cv::Mat(16, 24, CV_8UC3, cv::Scalar(k % 251, k / 251 % 251, 3)));
    picture.measure.Clear();
    picture.measure.Add(ComputeLine, {k, 0}, {k + 3, 4});
    history.Store(picture);
    return history.Save();
}

inline int HistoryVersion(const QString&)
{
    CImageHistory history;
    history.Load();
    if (!history.entries[0].enabled)
        return -1;
    auto id = [](const HistoryEntry& e) {
        const cv::Vec3b px = e.image.image->at<cv::Vec3b>(15, 23);
        return e.measure.count == 1 && e.measure.items[0].p1.x == px[0] + 251 * px[1] ? int(e.measure.items[0].p1.x) : -1;
    };
    const int newest = id(history.entries[0]);
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        const bool expected = newest - i >= 0;
        if (history.entries[i].enabled != (expected ? 1 : 0) || (expected && id(history.entries[i]) != newest - i))
            return -1;
    }
    return newest;
}
}

inline std::vector<KillWriter> KillWriters()
{
    using namespace killing;
    return {
        {"settings", "QLXMeasure.ini", Shared("settings"), SettingsVersion},
        {"data file", "a.qlx", Shared("data file"), MeasureVersion},
        {"CSV", "a.csv", Shared("CSV"), CsvVersion},
        {"BMP image", "a.bmp", Shared("BMP image"), [](const QString& p) { return ImageVersion(p, 3); }},
        {"TIFF image", "a.tif", Shared("TIFF image"), [](const QString& p) { return ImageVersion(p, 1); }},
        {"workbook", "a.xlsx", Shared("workbook"), WorkbookVersion},
        {"pair", "a.qlx", WritePair, PairVersion, false, true},
        {"in place", "a.qlx", Shared("data file"), MeasureVersion, true},
        {"in place BMP", "a.bmp", Shared("BMP image"), [](const QString& p) { return ImageVersion(p, 3); }, true},
        {"history store", "Thumbnail.ini", StoreInHistory, HistoryVersion, false, true, true},
    };
}
