#include "acquire/CAviWriter.h"
#include "platform/CheckedSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

constexpr int64_t POS_RIFF_SIZE = 4;
constexpr int64_t POS_FIRST_MOVI_SIZE = POS_FIRST_MOVI + 4;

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

uint32_t Get32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadAt(int fd, int64_t position, void* data, int64_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, static_cast<size_t>(size), static_cast<off_t>(position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= n;
        position += n;
    }
    return true;
}

// A rename is durable once its folder is on the disk.
void SyncFolder(const QString& path)
{
    const int dfd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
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

bool CAviWriter::Write32At(int64_t position, uint32_t value)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(value >> (8 * i));
    return WriteAt(position, b, 4);
}

QString CAviWriter::PartialPathFor(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? info.fileName() : info.fileName().chopped(suffix.size() + 1);
    return info.dir().filePath(base + QStringLiteral(".recording") + (suffix.isEmpty() ? QString() : "." + suffix));
}

bool CAviWriter::CreateFile(const QString& path, QString* error)
{
    auto fail = [&](int err) {
        if (error)
            *error = ErrnoText(err);
        return false;
    };
    // A link is followed: the recording replaces the file it points at.
    QString real = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(real).isSymLink()) {
        const QString resolved = QFileInfo(real).canonicalFilePath();
        real = resolved.isEmpty() ? QFileInfo(real).symLinkTarget() : resolved;
    }
    const QByteArray realName = QFile::encodeName(real);
    struct stat old {};
    const bool exists = ::stat(realName.constData(), &old) == 0 && S_ISREG(old.st_mode);
    const mode_t mode = exists ? (old.st_mode & 07777) : 0666;

    const QString first = PartialPathFor(real);
    const QFileInfo firstInfo(first);
    int err = 0;
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? first
                                    : firstInfo.dir().filePath(firstInfo.completeBaseName() +
                                                               QStringLiteral("-%1").arg(n) +
                                                               (firstInfo.suffix().isEmpty() ? QString()
                                                                                             : "." + firstInfo.suffix()));
        fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            if (exists)
                ::fchmod(fd, mode);  // the umask would narrow the kept mode
            partial = name;
            target = real;
            inPlace = false;
            break;
        }
        err = errno;
        if (err != EEXIST)
            break;
    }
    if (fd < 0 && exists && (err == EACCES || err == EPERM || err == EROFS)) {
        // The folder takes no new file: written into the target itself.
        fd = ::open(realName.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return fail(errno);
        if (::ftruncate(fd, 0) != 0) {
            const int e = errno;
            CloseHandle();
            return fail(e);
        }
        partial = target = real;
        inPlace = true;
    }
    if (fd < 0)
        return fail(err);
    CRecordingJournal::LockFile(fd);
    return true;
}

void CAviWriter::CloseHandle()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool CAviWriter::Open(const QString& path, int w, int h, double framesPerSecond, QString* error)
{
    Discard();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Drop();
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

    if (!CreateFile(info.absoluteFilePath(), error)) {
        Drop();
        return false;
    }
    width = w;
    height = h;
    rowBytes = (w * 3 + 3) & ~3;
    rate = framesPerSecond;
    if (!WriteHeaders(error)) {
        Drop();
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
        Drop();
        return false;
    }
    if (!journalFolder.isEmpty()) {
        // Without a note the recording still runs; it is only not offered
        // for finishing should it be interrupted.
        QString why;
        journal.Begin(journalFolder, partial, target, &why);
    }
    return true;
}

bool CAviWriter::Reserve(int64_t end)
{
    if (!reserving || end <= reservedEnd)
        return true;
    // Blocks past the end of the file, kept for what comes next: the disk
    // cannot fill up between a frame and the index that completes the file.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reservedEnd),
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
    Put32(h, static_cast<uint32_t>(HEADER_END - 8));  // patched at each index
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

std::vector<unsigned char> CAviWriter::StandardIndex() const
{
    const int64_t n = static_cast<int64_t>(riffFrames.size());
    std::vector<unsigned char> ix = {'i', 'x', '0', '0'};
    Put32(ix, static_cast<uint32_t>(24 + 8 * n));
    Put16(ix, 2);  // longs per entry
    ix.push_back(0);
    ix.push_back(AVI_INDEX_OF_CHUNKS);
    Put32(ix, static_cast<uint32_t>(n));
    PutCc(ix, "00db");
    Put64(ix, static_cast<uint64_t>(moviStart + 8));  // the 'movi' four-character code
    Put32(ix, 0);
    const uint32_t frameBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
    for (uint32_t offset : riffFrames) {
        Put32(ix, offset + 8);  // to the data; every frame is a key frame
        Put32(ix, frameBytes);
    }
    return ix;
}

bool CAviWriter::PointHeadersAt(const SuperEntry& entry, int64_t moviEnd, int64_t riffEnd)
{
    // The entry first, then the count that takes it in: a reader never
    // finds an entry in use that is not written yet.
    const int64_t k = static_cast<int64_t>(superIndex.size());
    std::vector<unsigned char> e;
    Put64(e, static_cast<uint64_t>(entry.offset));
    Put32(e, entry.size);
    Put32(e, entry.frames);
    const uint32_t first = superIndex.empty() ? entry.frames : firstRiffFrames;
    const uint32_t all = static_cast<uint32_t>(totalFrames);
    return WriteAt(POS_INDX_ENTRIES + 16 * k, e.data(), static_cast<int64_t>(e.size())) &&
           Write32At(POS_INDX_IN_USE, static_cast<uint32_t>(k + 1)) && Write32At(POS_AVIH_TOTAL_FRAMES, first) &&
           Write32At(POS_STRH_LENGTH, all) && Write32At(POS_DMLH_TOTAL_FRAMES, all) &&
           Write32At(moviStart + 4, static_cast<uint32_t>(moviEnd - (moviStart + 8))) &&
           Write32At(riffStart + 4, static_cast<uint32_t>(riffEnd - riffStart - 8));
}

void CAviWriter::JunkStaleIndexes()
{
    // Only chunks still in place: whatever lies past the end is rewritten.
    for (int64_t at : staleIndexes)
        if (at < endPos && !(checkpoint.frames > 0 && at == checkpoint.offset))
            WriteAt(at, "JUNK", 4);
    staleIndexes.clear();
    if (checkpoint.frames > 0)
        staleIndexes.push_back(checkpoint.offset);
}

bool CAviWriter::Checkpoint(QString* error)
{
    if (!IsOpen())
        return true;
    const int64_t n = static_cast<int64_t>(riffFrames.size());
    if (n == 0 || n == checkpoint.frames)
        return true;
    const int64_t bytes = IX_HEADER + 8 * n;
    const int64_t riffLimit = std::min<int64_t>(riffSize, 0xFFFFFFFFll);
    // Room for this index and, after it, the ones that finish the file.
    const int64_t closed = endPos + bytes + IndexBytes(n);
    if (closed - riffStart > riffLimit || closed > sizeLimit)
        return true;
    if (!Reserve(closed)) {
        if (error)
            *error = ErrnoText(errno);
        return false;
    }
    const std::vector<unsigned char> ix = StandardIndex();
    const SuperEntry entry{endPos, static_cast<uint32_t>(bytes), static_cast<uint32_t>(n)};
    // The frames and their index on the disk before the headers point at
    // them: a power cut, too, leaves no more than the last second unindexed.
    if (!WriteAt(endPos, ix.data(), bytes) || ::fdatasync(fd) != 0 ||
        !PointHeadersAt(entry, endPos + bytes, endPos + bytes)) {
        const int err = errno;
        // The headers may point at the new index or the last one; both stay.
        if (error)
            *error = ErrnoText(err);
        return false;
    }
    checkpoint = entry;
    endPos += bytes;
    JunkStaleIndexes();
    return true;
}

bool CAviWriter::FinishRiff()
{
    const int64_t n = static_cast<int64_t>(riffFrames.size());
    const bool first = superIndex.empty();
    std::vector<unsigned char> tail = StandardIndex();
    const int64_t moviEnd = endPos + static_cast<int64_t>(tail.size());
    if (first) {
        const uint32_t frameBytes = static_cast<uint32_t>(rowBytes) * static_cast<uint32_t>(height);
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
    const SuperEntry entry{endPos, static_cast<uint32_t>(IX_HEADER + 8 * n), static_cast<uint32_t>(n)};
    if (!WriteAt(endPos, tail.data(), static_cast<int64_t>(tail.size())) || !PointHeadersAt(entry, moviEnd, riffEnd))
        return false;
    superIndex.push_back(entry);
    if (first)
        firstRiffFrames = static_cast<uint32_t>(n);
    checkpoint = SuperEntry{0, 0, 0};  // now stale with the others
    riffFrames.clear();
    endPos = riffEnd;
    return true;
}

bool CAviWriter::StartRiff()
{
    std::vector<unsigned char> h;
    PutCc(h, "RIFF");
    Put32(h, 4 + 12);  // patched at each index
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
    if (!IsOpen()) {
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
    const SuperEntry checkpointBefore = checkpoint;
    const std::vector<int64_t> staleBefore = staleIndexes;
    bool ok = !newRiff || (FinishRiff() && StartRiff());
    if (ok)
        ok = WriteAt(endPos, chunk.data(), static_cast<int64_t>(chunk.size()));
    if (!ok) {
        const int err = errno;
        const bool cut = ::ftruncate(fd, static_cast<off_t>(before)) == 0;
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
            checkpoint = checkpointBefore;
            staleIndexes = staleBefore;
            // The headers pointed at the index just cut off: back to the last
            // checkpoint, or to the finished RIFFs alone.
            if (checkpoint.frames > 0)
                PointHeadersAt(checkpoint, checkpoint.offset + checkpoint.size, checkpoint.offset + checkpoint.size);
            else
                Write32At(POS_INDX_IN_USE, static_cast<uint32_t>(superIndex.size()));
        }
        endPos = before;
        if (error)
            *error = ErrnoText(err) + (cut ? QString() : QStringLiteral(" (the partial frame remains)"));
        return WRITE_FAILED;
    }
    riffFrames.push_back(static_cast<uint32_t>(endPos - (moviStart + 8)));
    endPos += static_cast<int64_t>(chunk.size());
    ++totalFrames;
    if (newRiff)
        JunkStaleIndexes();  // the finished RIFF's checkpoints
    return WRITE_OK;
}

bool CAviWriter::Close(QString* error)
{
    if (!IsOpen())
        return true;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        Drop();
        return false;
    };
    // An empty first RIFF still gets its (empty) indexes: readers find the
    // same structure in every file.
    if (!FinishRiff())
        return fail(ErrnoText(errno));
    JunkStaleIndexes();
    const int64_t total = endPos;
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0)
        return fail(ErrnoText(errno));
    // Every entry once more: a recovered file gets them all from here.
    std::vector<unsigned char> entries;
    for (const SuperEntry& e : superIndex) {
        Put64(entries, static_cast<uint64_t>(e.offset));
        Put32(entries, e.size);
        Put32(entries, e.frames);
    }
    if (!WriteAt(POS_INDX_ENTRIES, entries.data(), static_cast<int64_t>(entries.size())) ||
        !Write32At(POS_INDX_IN_USE, static_cast<uint32_t>(superIndex.size())))
        return fail(ErrnoText(errno));
    if (::fsync(fd) != 0)
        return fail(ErrnoText(errno));
    if (!inPlace) {
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
            return fail(ErrnoText(errno));
        SyncFolder(target);
    }
    CloseHandle();
    partial.clear();
    Drop();
    return true;
}

void CAviWriter::Discard()
{
    if (IsOpen() && inPlace) {
        // Written into the target, whose old content went at the start: what
        // was recorded is kept whole instead.
        QString ignored;
        Close(&ignored);
        return;
    }
    Drop();
}

void CAviWriter::Drop()
{
    if (IsOpen()) {
        CloseHandle();
        if (!inPlace && !partial.isEmpty())
            ::unlink(QFile::encodeName(partial).constData());
    }
    journal.End();
    partial.clear();
    inPlace = false;
    riffFrames.clear();
    superIndex.clear();
    staleIndexes.clear();
    checkpoint = SuperEntry{0, 0, 0};
    firstRiffFrames = 0;
    totalFrames = 0;
    riffStart = moviStart = endPos = reservedEnd = 0;
}

bool CAviWriter::Recover(const QString& partialPath, const QString& targetPath, QString* error)
{
    Discard();
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        CloseHandle();  // the file stays as it is
        Drop();
        return false;
    };
    fd = ::open(QFile::encodeName(partialPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(ErrnoText(errno));
    if (!CRecordingJournal::LockFile(fd))
        return fail(QStringLiteral("the file is being recorded"));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(ErrnoText(errno));
    const int64_t size = st.st_size;
    std::vector<unsigned char> h(static_cast<size_t>(HEADER_END));
    if (size < HEADER_END || !ReadAt(fd, 0, h.data(), HEADER_END))
        return fail(QStringLiteral("not a recording of this program"));
    auto cc = [&](int64_t at, const char* what) { return std::memcmp(h.data() + at, what, 4) == 0; };
    if (!cc(0, "RIFF") || !cc(8, "AVI ") || !cc(24, "avih") || !cc(108, "vids") || !cc(112, "DIB ") ||
        !cc(164, "strf") || !cc(POS_INDX, "indx") || !cc(POS_FIRST_MOVI, "LIST") || !cc(POS_FIRST_MOVI + 8, "movi") ||
        Get32(&h[184]) >> 16 != 24 || Get32(&h[188]) != 0)
        return fail(QStringLiteral("not a recording of this program"));
    const uint32_t dwScale = Get32(&h[128]), dwRate = Get32(&h[132]);
    width = static_cast<int>(Get32(&h[176]));
    height = static_cast<int>(Get32(&h[180]));
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || dwScale == 0 || dwRate == 0)
        return fail(QStringLiteral("not a recording of this program"));
    rate = double(dwRate) / double(dwScale);
    rowBytes = (width * 3 + 3) & ~3;
    const int64_t frameBytes = static_cast<int64_t>(rowBytes) * height;

    // Every complete chunk in order; the first torn or unknown one ends it.
    riffStart = 0;
    moviStart = POS_FIRST_MOVI;
    endPos = HEADER_END;
    SuperEntry lastIndex{0, 0, 0};
    std::vector<int64_t> indexes;
    for (int64_t at = HEADER_END; at + 8 <= size;) {
        unsigned char c[24];
        if (!ReadAt(fd, at, c, 8))
            break;
        const int64_t sz = Get32(c + 4);
        const bool whole = at + 8 + sz <= size;
        if (std::memcmp(c, "00db", 4) == 0) {
            if (sz != frameBytes || !whole)
                break;
            riffFrames.push_back(static_cast<uint32_t>(at - (moviStart + 8)));
            ++totalFrames;
            at += 8 + sz;
            endPos = at;
        } else if (std::memcmp(c, "ix00", 4) == 0 || std::memcmp(c, "JUNK", 4) == 0 ||
                   std::memcmp(c, "idx1", 4) == 0) {
            if (!whole)
                break;
            if (std::memcmp(c, "ix00", 4) == 0) {
                unsigned char n[4];
                if (!ReadAt(fd, at + 12, n, 4))
                    break;
                lastIndex = SuperEntry{at, static_cast<uint32_t>(8 + sz), Get32(n)};
                indexes.push_back(at);
            }
            at += 8 + sz + (sz & 1);
        } else if (std::memcmp(c, "RIFF", 4) == 0) {
            if (at + 24 > size || !ReadAt(fd, at, c, 24) || std::memcmp(c + 8, "AVIX", 4) != 0 ||
                std::memcmp(c + 12, "LIST", 4) != 0 || std::memcmp(c + 20, "movi", 4) != 0)
                break;
            // The RIFF before was finished: its last index covers it.
            if (lastIndex.frames != riffFrames.size() || lastIndex.offset < endPos)
                break;
            if (superIndex.empty())
                firstRiffFrames = static_cast<uint32_t>(riffFrames.size());
            superIndex.push_back(lastIndex);
            for (int64_t ix : indexes)
                if (ix != lastIndex.offset)
                    staleIndexes.push_back(ix);
            indexes.clear();
            lastIndex = SuperEntry{0, 0, 0};
            riffFrames.clear();
            riffStart = at;
            moviStart = at + 12;
            at += 24;
            endPos = at;
        } else {
            break;
        }
    }
    // The current RIFF's indexes before its end stay until Close marks them.
    for (int64_t ix : indexes)
        if (ix < endPos)
            staleIndexes.push_back(ix);
    reservedEnd = endPos;
    reserving = true;
    partial = partialPath;
    target = targetPath;
    inPlace = QFileInfo(partialPath).absoluteFilePath() == QFileInfo(targetPath).absoluteFilePath();
    return true;
}
