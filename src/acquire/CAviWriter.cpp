#include "acquire/CAviWriter.h"
#include "platform/CheckedSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Fixed layout of the header part (RIFF AVI 1.0, one stream).
constexpr int64_t POS_RIFF_SIZE = 4;
constexpr int64_t POS_AVIH_TOTAL_FRAMES = 48;
constexpr int64_t POS_STRH_LENGTH = 140;
constexpr int64_t POS_MOVI_SIZE = 216;
constexpr int64_t POS_MOVI_FOURCC = 220;
constexpr int64_t HEADER_END = 224;

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put16(std::vector<unsigned char>& out, uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void PutCc(std::vector<unsigned char>& out, const char* cc) { out.insert(out.end(), cc, cc + 4); }

QString ErrnoText(int err) { return WriteErrorText(err); }
}

CAviWriter::CAviWriter() = default;

CAviWriter::~CAviWriter() { Discard(); }

void CAviWriter::RateFraction(double framesPerSecond, uint32_t* rate, uint32_t* scale)
{
    const uint64_t denominator = 1000000;
    uint64_t numerator = framesPerSecond > 0 ? static_cast<uint64_t>(std::llround(framesPerSecond * 1e6)) : 0;
    if (numerator == 0)
        numerator = 1;
    const uint64_t g = std::gcd(numerator, denominator);
    *rate = static_cast<uint32_t>(numerator / g);
    *scale = static_cast<uint32_t>(denominator / g);
}

int64_t CAviWriter::ClosedSize() const
{
    return endPos + 8 + 16 * static_cast<int64_t>(index.size());
}

bool CAviWriter::WriteAt(int64_t position, const void* data, int64_t size)
{
    const int fd = file->handle();
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, static_cast<size_t>(size), static_cast<off_t>(position));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= n;
        position += n;
    }
    return true;
}

bool CAviWriter::Open(const QString& path, int w, int h, double framesPerSecond, QString* error)
{
    Discard();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Discard();
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
    if (w <= 0 || h <= 0 || framesPerSecond <= 0)
        return fail(QStringLiteral("invalid frame size or rate"));
    const QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("a folder of that name exists"));
    if (!info.absoluteDir().exists())
        return fail(QStringLiteral("the folder does not exist"));

    file = std::make_unique<QTemporaryFile>(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    file->setAutoRemove(true);
    if (!file->open())
        return fail(file->errorString());
    ::fchmod(file->handle(), 0644);  // the temporary's 0600 is not meant for the recording

    target = info.absoluteFilePath();
    width = w;
    height = h;
    rowBytes = (w * 3 + 3) & ~3;
    rate = framesPerSecond;
    index.clear();
    if (!WriteHeaders(error)) {
        Discard();
        return false;
    }
    endPos = HEADER_END;
    return true;
}

bool CAviWriter::WriteHeaders(QString* error)
{
    uint32_t dwRate = 0, dwScale = 0;
    RateFraction(rate, &dwRate, &dwScale);
    const uint32_t frameBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
    const uint32_t n = static_cast<uint32_t>(index.size());

    std::vector<unsigned char> h;
    h.reserve(HEADER_END);
    PutCc(h, "RIFF");
    Put32(h, 0);  // patched at close
    PutCc(h, "AVI ");
    PutCc(h, "LIST");
    Put32(h, 192);
    PutCc(h, "hdrl");
    PutCc(h, "avih");
    Put32(h, 56);
    Put32(h, static_cast<uint32_t>(std::llround(1e6 / rate)));
    Put32(h, static_cast<uint32_t>(std::min<double>(frameBytes * rate, 0xFFFFFFFFu)));
    Put32(h, 0);
    Put32(h, AVIF_HASINDEX);
    Put32(h, n);
    Put32(h, 0);
    Put32(h, 1);
    Put32(h, frameBytes + 8);
    Put32(h, static_cast<uint32_t>(width));
    Put32(h, static_cast<uint32_t>(height));
    for (int i = 0; i < 4; ++i)
        Put32(h, 0);
    PutCc(h, "LIST");
    Put32(h, 116);
    PutCc(h, "strl");
    PutCc(h, "strh");
    Put32(h, 56);
    PutCc(h, "vids");
    PutCc(h, "DIB ");
    Put32(h, 0);  // flags
    Put32(h, 0);  // priority, language
    Put32(h, 0);  // initial frames
    Put32(h, dwScale);
    Put32(h, dwRate);
    Put32(h, 0);  // start
    Put32(h, n);  // length, patched at close
    Put32(h, frameBytes + 8);
    Put32(h, 0xFFFFFFFFu);  // quality: default
    Put32(h, 0);            // sample size: varies per chunk
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, static_cast<uint16_t>(width));
    Put16(h, static_cast<uint16_t>(height));
    PutCc(h, "strf");
    Put32(h, 40);
    Put32(h, 40);  // BITMAPINFOHEADER
    Put32(h, static_cast<uint32_t>(width));
    Put32(h, static_cast<uint32_t>(height));  // positive: bottom row first
    Put16(h, 1);
    Put16(h, 24);
    Put32(h, 0);  // BI_RGB
    Put32(h, frameBytes);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    PutCc(h, "LIST");
    Put32(h, 4);  // patched at close
    PutCc(h, "movi");
    if (static_cast<int64_t>(h.size()) != HEADER_END || !WriteAt(0, h.data(), static_cast<int64_t>(h.size()))) {
        if (error)
            *error = static_cast<int64_t>(h.size()) != HEADER_END ? QStringLiteral("internal header size")
                                                                   : ErrnoText(errno);
        return false;
    }
    return true;
}

int CAviWriter::WriteFrame(const cv::Mat& frame, QString* error)
{
    if (!file) {
        if (error)
            *error = QStringLiteral("no file is open");
        return WRITE_FAILED;
    }
    if (frame.cols != width || frame.rows != height || frame.depth() != CV_8U ||
        (frame.channels() != 1 && frame.channels() != 3)) {
        if (error)
            *error = QStringLiteral("frame of the wrong size or format");
        return WRITE_FAILED;
    }
    const int64_t frameBytes = static_cast<int64_t>(rowBytes) * height;
    if (endPos + 8 + frameBytes + 16 * (static_cast<int64_t>(index.size()) + 1) + 8 > sizeLimit) {
        if (error)
            *error = QStringLiteral("the file has reached its size limit");
        return WRITE_FULL;
    }

    chunk.resize(static_cast<size_t>(8 + frameBytes));
    std::memcpy(chunk.data(), "00db", 4);
    const uint32_t sz = static_cast<uint32_t>(frameBytes);
    for (int i = 0; i < 4; ++i)
        chunk[4 + i] = static_cast<unsigned char>(sz >> (8 * i));
    // Bottom-up rows: the destination views the buffer from its last row
    // with a negative step, so one copy (or conversion) flips the image.
    unsigned char* lastRow = chunk.data() + 8 + static_cast<size_t>(rowBytes) * (height - 1);
    for (int y = 0; y < height; ++y)
        std::memset(lastRow - static_cast<ptrdiff_t>(rowBytes) * y + width * 3, 0,
                    static_cast<size_t>(rowBytes - width * 3));
    if (frame.channels() == 3) {
        for (int y = 0; y < height; ++y)
            std::memcpy(lastRow - static_cast<ptrdiff_t>(rowBytes) * y, frame.ptr(y), static_cast<size_t>(width) * 3);
    } else {
        for (int y = 0; y < height; ++y) {
            const unsigned char* src = frame.ptr(y);
            unsigned char* dst = lastRow - static_cast<ptrdiff_t>(rowBytes) * y;
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
            }
        }
    }

    if (!WriteAt(endPos, chunk.data(), static_cast<int64_t>(chunk.size()))) {
        const int err = errno;
        // Cut the partial chunk off so the frames before it stay readable.
        const bool cut = ::ftruncate(file->handle(), static_cast<off_t>(endPos)) == 0;
        if (error)
            *error = ErrnoText(err) + (cut ? QString() : QStringLiteral(" (the partial frame remains)"));
        return WRITE_FAILED;
    }
    index.push_back({static_cast<uint32_t>(endPos - POS_MOVI_FOURCC), sz});
    endPos += static_cast<int64_t>(chunk.size());
    return WRITE_OK;
}

bool CAviWriter::Close(QString* error)
{
    if (!file)
        return true;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Discard();
        return false;
    };
    std::vector<unsigned char> idx;
    idx.reserve(8 + 16 * index.size());
    PutCc(idx, "idx1");
    Put32(idx, static_cast<uint32_t>(16 * index.size()));
    for (const IndexEntry& e : index) {
        PutCc(idx, "00db");
        Put32(idx, AVIIF_KEYFRAME);
        Put32(idx, e.offset);
        Put32(idx, e.size);
    }
    if (!WriteAt(endPos, idx.data(), static_cast<int64_t>(idx.size())))
        return fail(ErrnoText(errno));
    const int64_t total = endPos + static_cast<int64_t>(idx.size());
    if (::ftruncate(file->handle(), static_cast<off_t>(total)) != 0)
        return fail(ErrnoText(errno));

    auto le = [](uint32_t v) {
        std::vector<unsigned char> b;
        Put32(b, v);
        return b;
    };
    const uint32_t n = static_cast<uint32_t>(index.size());
    const struct {
        int64_t pos;
        uint32_t value;
    } patches[] = {
        {POS_RIFF_SIZE, static_cast<uint32_t>(total - 8)},
        {POS_AVIH_TOTAL_FRAMES, n},
        {POS_STRH_LENGTH, n},
        {POS_MOVI_SIZE, static_cast<uint32_t>(endPos - POS_MOVI_FOURCC)},
    };
    for (const auto& p : patches) {
        const auto b = le(p.value);
        if (!WriteAt(p.pos, b.data(), 4))
            return fail(ErrnoText(errno));
    }
    if (::fsync(file->handle()) != 0)
        return fail(ErrnoText(errno));
    const QString temp = file->fileName();
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(ErrnoText(errno));
    file->setAutoRemove(false);
    file->close();
    file.reset();
    index.clear();
    return true;
}

void CAviWriter::Discard()
{
    if (file) {
        file->setAutoRemove(true);
        file->close();
        file.reset();  // removes the temporary
    }
    index.clear();
    endPos = 0;
}
