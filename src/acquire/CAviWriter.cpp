#include "acquire/CAviWriter.h"
#include "platform/CheckedSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Fixed layout of the header part: one stream, a super index of
// SUPER_INDEX_ENTRIES, the OpenDML extended header.
constexpr int64_t N_SUPER = CAviWriter::SUPER_INDEX_ENTRIES;
constexpr int64_t POS_AVIH_TOTAL_FRAMES = 48;
constexpr int64_t POS_STRH_LENGTH = 140;
constexpr int64_t POS_INDX = 212;
constexpr int64_t POS_INDX_IN_USE = POS_INDX + 12;
constexpr int64_t POS_INDX_ENTRIES = POS_INDX + 32;
constexpr int64_t POS_ODML = POS_INDX_ENTRIES + 16 * N_SUPER;
constexpr int64_t POS_DMLH_TOTAL_FRAMES = POS_ODML + 20;
constexpr int64_t POS_FIRST_MOVI = POS_ODML + 268;
constexpr int64_t HEADER_END = POS_FIRST_MOVI + 12;
static_assert(HEADER_END == CAviWriter::HEADER_BYTES);

// A new 'AVIX' RIFF: its header and its 'movi' LIST header.
constexpr int64_t RIFF_HEADERS = 12 + 12;
// 'ix00' chunk: header and fields, then 8 bytes per frame.
constexpr int64_t IX_HEADER = 8 + 24;

constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 0x01;

void Put32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put64(std::vector<unsigned char>& out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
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

int64_t CAviWriter::IndexBytes(int64_t n) const
{
    // The first RIFF also carries the legacy index.
    return IX_HEADER + 8 * n + (superIndex.empty() ? 8 + 16 * n : 0);
}

int64_t CAviWriter::ClosedSize() const
{
    return endPos + IndexBytes(static_cast<int64_t>(riffFrames.size()));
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

    // Frames are written with pwrite on the handle: nothing goes through the
    // device's buffer, and commit only renames.
    file = std::make_unique<QSaveFile>(info.absoluteFilePath());
    errno = 0;
    if (!file->open(QIODevice::WriteOnly))
        return fail(errno ? ErrnoText(errno) : file->errorString());

    target = info.absoluteFilePath();
    width = w;
    height = h;
    rowBytes = (w * 3 + 3) & ~3;
    rate = framesPerSecond;
    if (!WriteHeaders(error)) {
        Discard();
        return false;
    }
    riffStart = 0;
    moviStart = POS_FIRST_MOVI;
    endPos = HEADER_END;
    reservedEnd = HEADER_END;
    reserving = true;
    if (!Reserve(HEADER_END + IndexBytes(0))) {
        if (error)
            *error = ErrnoText(errno);
        Discard();
        return false;
    }
    return true;
}

bool CAviWriter::Reserve(int64_t end)
{
    if (!reserving || end <= reservedEnd)
        return true;
    // Blocks past the end of the file, kept for what comes next: the disk
    // cannot fill up between a frame and the index that completes the file.
    if (::fallocate(file->handle(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reservedEnd),
                    static_cast<off_t>(end - reservedEnd)) == 0) {
        reservedEnd = end;
        return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reserving = false;  // a file system without it: written as it comes
        return true;
    }
    return false;
}

bool CAviWriter::WriteHeaders(QString* error)
{
    uint32_t dwRate = 0, dwScale = 0;
    RateFraction(rate, &dwRate, &dwScale);
    const uint32_t frameBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);

    std::vector<unsigned char> h;
    h.reserve(HEADER_END);
    PutCc(h, "RIFF");
    Put32(h, 0);  // patched when the RIFF is finished
    PutCc(h, "AVI ");
    PutCc(h, "LIST");
    Put32(h, static_cast<uint32_t>(POS_FIRST_MOVI - 20));
    PutCc(h, "hdrl");
    PutCc(h, "avih");
    Put32(h, 56);
    Put32(h, static_cast<uint32_t>(std::llround(1e6 / rate)));
    Put32(h, static_cast<uint32_t>(std::min<double>(frameBytes * rate, 0xFFFFFFFFu)));
    Put32(h, 0);
    Put32(h, AVIF_HASINDEX);
    Put32(h, 0);  // frames in the first RIFF, patched at close
    Put32(h, 0);
    Put32(h, 1);
    Put32(h, frameBytes + 8);
    Put32(h, static_cast<uint32_t>(width));
    Put32(h, static_cast<uint32_t>(height));
    for (int i = 0; i < 4; ++i)
        Put32(h, 0);
    PutCc(h, "LIST");
    Put32(h, static_cast<uint32_t>(POS_ODML - 100 + 4));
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
    Put32(h, 0);  // length: all frames, patched at close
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
    // Super index, its entries reserved; filled at close.
    PutCc(h, "indx");
    Put32(h, static_cast<uint32_t>(24 + 16 * N_SUPER));
    Put16(h, 4);  // longs per entry
    h.push_back(0);
    h.push_back(AVI_INDEX_OF_INDEXES);
    Put32(h, 0);  // entries in use
    PutCc(h, "00db");
    for (int i = 0; i < 3; ++i)
        Put32(h, 0);
    h.resize(h.size() + 16 * N_SUPER, 0);
    PutCc(h, "LIST");
    Put32(h, 4 + 8 + 248);
    PutCc(h, "odml");
    PutCc(h, "dmlh");
    Put32(h, 248);
    h.resize(h.size() + 248, 0);  // total frames first, patched at close
    PutCc(h, "LIST");
    Put32(h, 4);  // patched when the RIFF is finished
    PutCc(h, "movi");
    if (static_cast<int64_t>(h.size()) != HEADER_END || !WriteAt(0, h.data(), static_cast<int64_t>(h.size()))) {
        if (error)
            *error = static_cast<int64_t>(h.size()) != HEADER_END ? QStringLiteral("internal header size")
                                                                   : ErrnoText(errno);
        return false;
    }
    return true;
}

bool CAviWriter::FinishRiff()
{
    const int64_t n = static_cast<int64_t>(riffFrames.size());
    const int64_t base = moviStart + 8;  // the 'movi' four-character code
    const bool first = superIndex.empty();
    std::vector<unsigned char> tail;
    tail.reserve(static_cast<size_t>(IndexBytes(n)));
    PutCc(tail, "ix00");
    Put32(tail, static_cast<uint32_t>(24 + 8 * n));
    Put16(tail, 2);  // longs per entry
    tail.push_back(0);
    tail.push_back(AVI_INDEX_OF_CHUNKS);
    Put32(tail, static_cast<uint32_t>(n));
    PutCc(tail, "00db");
    Put64(tail, static_cast<uint64_t>(base));
    Put32(tail, 0);
    const uint32_t frameBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
    for (uint32_t offset : riffFrames) {
        Put32(tail, offset + 8);  // to the data; every frame is a key frame
        Put32(tail, frameBytes);
    }
    const int64_t moviEnd = endPos + static_cast<int64_t>(tail.size());
    if (first) {
        PutCc(tail, "idx1");
        Put32(tail, static_cast<uint32_t>(16 * n));
        for (uint32_t offset : riffFrames) {
            PutCc(tail, "00db");
            Put32(tail, AVIIF_KEYFRAME);
            Put32(tail, offset);
            Put32(tail, frameBytes);
        }
    }
    const int64_t riffEnd = endPos + static_cast<int64_t>(tail.size());
    if (!WriteAt(endPos, tail.data(), static_cast<int64_t>(tail.size())))
        return false;
    std::vector<unsigned char> b;
    Put32(b, static_cast<uint32_t>(moviEnd - base));
    Put32(b, static_cast<uint32_t>(riffEnd - riffStart - 8));
    if (!WriteAt(moviStart + 4, b.data(), 4) || !WriteAt(riffStart + 4, b.data() + 4, 4))
        return false;
    superIndex.push_back({endPos, static_cast<uint32_t>(IX_HEADER + 8 * n), static_cast<uint32_t>(n)});
    if (first)
        firstRiffFrames = static_cast<uint32_t>(n);
    riffFrames.clear();
    endPos = riffEnd;
    return true;
}

bool CAviWriter::StartRiff()
{
    std::vector<unsigned char> h;
    PutCc(h, "RIFF");
    Put32(h, 0);  // patched when the RIFF is finished
    PutCc(h, "AVIX");
    PutCc(h, "LIST");
    Put32(h, 4);
    PutCc(h, "movi");
    if (!WriteAt(endPos, h.data(), static_cast<int64_t>(h.size())))
        return false;
    riffStart = endPos;
    moviStart = endPos + 12;
    endPos += RIFF_HEADERS;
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
    const int64_t n = static_cast<int64_t>(riffFrames.size());
    // A RIFF holds at least one frame, whatever its size, and none past 4 GiB.
    const int64_t riffLimit = std::min<int64_t>(riffSize, 0xFFFFFFFFll);
    const bool newRiff = n > 0 && endPos + 8 + frameBytes + IndexBytes(n + 1) - riffStart > riffLimit;
    // The file as it would be closed after this frame.
    const int64_t closed = newRiff ? endPos + IndexBytes(n) + RIFF_HEADERS + 8 + frameBytes + IX_HEADER + 8
                                   : endPos + 8 + frameBytes + IndexBytes(n + 1);
    if (closed > sizeLimit || (newRiff && superIndex.size() + 1 >= static_cast<size_t>(N_SUPER))) {
        if (error)
            *error = QStringLiteral("the file has reached its size limit");
        return WRITE_FULL;
    }

    // The room this frame and the indexes after it take, before anything is
    // written: a full disk refuses the frame and the file is complete as it is.
    if (!Reserve(closed)) {
        if (error)
            *error = ErrnoText(errno);
        return WRITE_FAILED;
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

    // On any refusal the file is cut back to the last complete frame, still
    // in the RIFF it belongs to, so Close completes it as before.
    const int64_t before = endPos;
    const size_t superBefore = superIndex.size();
    const std::vector<uint32_t> framesBefore = newRiff ? riffFrames : std::vector<uint32_t>();
    const int64_t riffBefore = riffStart, moviBefore = moviStart;
    const uint32_t firstBefore = firstRiffFrames;
    bool ok = !newRiff || (FinishRiff() && StartRiff());
    if (ok)
        ok = WriteAt(endPos, chunk.data(), static_cast<int64_t>(chunk.size()));
    if (!ok) {
        const int err = errno;
        const bool cut = ::ftruncate(file->handle(), static_cast<off_t>(before)) == 0;
        // Cutting the file gave back its reserved blocks; the indexes of the
        // frames kept get theirs again.
        reservedEnd = std::min(reservedEnd, before);
        Reserve(before + IndexBytes(static_cast<int64_t>((newRiff ? framesBefore : riffFrames).size())));
        if (newRiff) {
            superIndex.resize(superBefore);
            riffFrames = framesBefore;
            riffStart = riffBefore;
            moviStart = moviBefore;
            firstRiffFrames = firstBefore;
        }
        endPos = before;
        if (error)
            *error = ErrnoText(err) + (cut ? QString() : QStringLiteral(" (the partial frame remains)"));
        return WRITE_FAILED;
    }
    riffFrames.push_back(static_cast<uint32_t>(endPos - (moviStart + 8)));
    endPos += static_cast<int64_t>(chunk.size());
    ++totalFrames;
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
    // An empty first RIFF still gets its (empty) indexes: readers find the
    // same structure in every file.
    if (!FinishRiff())
        return fail(ErrnoText(errno));
    const int64_t total = endPos;
    if (::ftruncate(file->handle(), static_cast<off_t>(total)) != 0)
        return fail(ErrnoText(errno));

    std::vector<unsigned char> entries;
    for (const SuperEntry& e : superIndex) {
        Put64(entries, static_cast<uint64_t>(e.offset));
        Put32(entries, e.size);
        Put32(entries, e.frames);
    }
    if (!WriteAt(POS_INDX_ENTRIES, entries.data(), static_cast<int64_t>(entries.size())))
        return fail(ErrnoText(errno));
    const uint32_t all = static_cast<uint32_t>(totalFrames);
    const struct {
        int64_t pos;
        uint32_t value;
    } patches[] = {
        {POS_INDX_IN_USE, static_cast<uint32_t>(superIndex.size())},
        {POS_AVIH_TOTAL_FRAMES, firstRiffFrames},
        {POS_STRH_LENGTH, all},
        {POS_DMLH_TOTAL_FRAMES, all},
    };
    for (const auto& p : patches) {
        std::vector<unsigned char> b;
        Put32(b, p.value);
        if (!WriteAt(p.pos, b.data(), 4))
            return fail(ErrnoText(errno));
    }
    if (::fsync(file->handle()) != 0)
        return fail(ErrnoText(errno));
    errno = 0;
    if (!file->commit())
        return fail(errno ? ErrnoText(errno) : file->errorString());
    file.reset();
    Discard();
    return true;
}

void CAviWriter::Discard()
{
    if (file) {
        file->cancelWriting();
        file.reset();  // removes the temporary
    }
    riffFrames.clear();
    superIndex.clear();
    firstRiffFrames = 0;
    totalFrames = 0;
    riffStart = moviStart = endPos = reservedEnd = 0;
}
