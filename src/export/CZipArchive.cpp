/*
 * Builds and takes apart zip archives held wholly in memory, keeping no state between calls.
 * Writing appends a local header and the data of each entry to the output, while the matching
 * directory records gather in a second buffer that follows with the end record. Reading runs the
 * other way: it finds the end record from the back, walks the directory that record points to, and
 * unpacks an entry after its claimed sizes and place have been checked. Trouble with the archive
 * as a whole ends the read; trouble with one entry is noted in that entry.
 */
#include "export/CZipArchive.h"

#include <QStringDecoder>
#include <cstdint>
#include <zlib.h>

namespace {
constexpr uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr uint32_t END_SIGNATURE = 0x06054b50;
constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_UTF8 = 0x0800;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
constexpr int LOCAL_HEADER_SIZE = 30;
constexpr int CENTRAL_HEADER_SIZE = 46;
constexpr int END_RECORD_SIZE = 22;

// Zip fields are little-endian, so the low byte goes first whatever the machine's own order:
// 0x0814 is written as 14 08. Bits above the low 16 are dropped.
void Put16(QByteArray& out, uint32_t v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void Put32(QByteArray& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Goes through unsigned char because a plain char may be signed, and a byte of 0x80 or more would
// then fill the upper bits. Nothing is checked here: the caller must know that at and at + 1 lie
// inside the array.
uint32_t Get16(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// The low half comes first: the bytes 50 4b 03 04 give 0x4b50 and 0x0403, together 0x04034b50.
uint32_t Get32(const QByteArray& b, qsizetype at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

uint32_t Crc(const QByteArray& data)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Raw deflate (no zlib header), as zip entries hold it; empty on failure.
QByteArray Deflate(const QByteArray& data)
{
    z_stream z{};
    // The negative window size makes zlib leave out its own header and checksum; the zip headers
    // carry the CRC instead.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound is the worst case for this input, so one call with Z_FINISH has room for
    // everything and no loop is needed.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const qsizetype produced = qsizetype(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(produced);
    return out;
}

// Inflates exactly size bytes from a raw deflate stream; false when the
// stream is damaged, ends early or holds more.
bool Inflate(const char* data, qsizetype n, qsizetype size, QByteArray& out)
{
    out = QByteArray(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(size);
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_BUF_ERROR && z.avail_out == 0) {
        // Output full: the stream must end here, with nothing more to give.
        char probe;
        // One spare byte lets zlib read on. If it gets filled, the stream holds more than size
        // bytes; if not, a proper end of the stream can still come through.
        z.next_out = reinterpret_cast<Bytef*>(&probe);
        z.avail_out = 1;
        rc = inflate(&z, Z_FINISH);
        if (z.avail_out == 0)
            rc = Z_DATA_ERROR;
    }
    // A stream can end properly and still be too short: with size 100 and 60 bytes given, rc is
    // Z_STREAM_END but total_out is 60.
    const bool ok = rc == Z_STREAM_END && z.total_out == uLong(size);
    inflateEnd(&z);
    return ok;
}

void DosTime(const QDateTime& when, uint16_t& time, uint16_t& date)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // DOS dates start in 1980.
    if (!d.isValid() || d.year() < 1980) {
        time = 0;
        // Year 0, month 1, day 1, which is 1 January 1980. Plain zero would not do, as months and
        // days count from 1.
        date = (1 << 5) | 1;
        return;
    }
    // Seconds are kept in steps of two to fit five bits, so odd ones round down: 13:45:30 gives 13
    // << 11 | 45 << 5 | 15 = 0x6daf.
    time = uint16_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
    // The year has seven bits, so 2107 (1980 + 127) is the last that fits and later ones are held
    // there. 17 May 2024 gives 44 << 9 | 5 << 5 | 17 = 0x58b1.
    date = uint16_t((std::min(d.year(), 2107) - 1980) << 9 | d.month() << 5 | d.day());
}

QString EntryName(const QByteArray& raw, uint16_t flags)
{
    if (flags & FLAG_UTF8)
        return QString::fromUtf8(raw);
    // Old archivers wrote names in the local code page; UTF-8 is the likely
    // one today, Latin-1 keeps any other readable.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call returns a lazy object; storing it as a QString does the decoding here,
    // before hasError is asked.
    const QString name = utf8(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : name;
}

// Returns false in every case, so a caller can set the reason and leave in one statement; error
// may be null.
bool Fail(QString* error, const char* why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return false;
}
} // namespace

bool CZipArchive::LooksLikeZip(const QByteArray& bytes)
{
    // An archive without entries starts directly with its end record, hence the second signature.
    // The size test must come first to keep Get32 inside the array.
    return bytes.size() >= 4 && (Get32(bytes, 0) == LOCAL_SIGNATURE || Get32(bytes, 0) == END_SIGNATURE);
}

QByteArray CZipArchive::Write(const std::vector<ZipEntry>& entries, const QDateTime& modified)
{
    uint16_t time = 0, date = 0;
    DosTime(modified, time, date);
    QByteArray out, central;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const uint32_t crc = Crc(e.data);
        QByteArray packed = Deflate(e.data);
        uint16_t method = METHOD_DEFLATED;
        // Data that deflate does not shrink is stored as it is.
        if (packed.isEmpty() || packed.size() >= e.data.size()) {
            // This also covers a failed Deflate, which gives nothing, and an empty file, whose
            // deflate stream would be longer than the file.
            packed = e.data;
            method = METHOD_STORED;
        }
        // Taken before the local header is appended, since the directory record must point at the
        // header's first byte.
        const uint32_t offset = uint32_t(out.size());
        Put32(out, LOCAL_SIGNATURE);
        Put16(out, 20);
        Put16(out, FLAG_UTF8);
        Put16(out, method);
        Put16(out, time);
        Put16(out, date);
        Put32(out, crc);
        Put32(out, uint32_t(packed.size()));
        Put32(out, uint32_t(e.data.size()));
        Put16(out, uint32_t(name.size()));
        Put16(out, 0);
        out += name;
        out += packed;

        Put32(central, CENTRAL_SIGNATURE);
        Put16(central, 3 << 8 | 20);  // made on Unix, zip 2.0
        Put16(central, 20);
        Put16(central, FLAG_UTF8);
        Put16(central, method);
        Put16(central, time);
        Put16(central, date);
        Put32(central, crc);
        Put32(central, uint32_t(packed.size()));
        Put32(central, uint32_t(e.data.size()));
        Put16(central, uint32_t(name.size()));
        Put16(central, 0);  // extra
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, 0100644u << 16);  // a plain file, rw-r--r--
        Put32(central, offset);
        central += name;
    }
    // Must be taken before central is appended: it is the position from which Read starts walking
    // the directory.
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, END_SIGNATURE);
    Put16(out, 0);
    Put16(out, 0);
    // The count for this disk and the count for the whole archive; Read refuses an archive where
    // they differ. The fields hold 16 bits, so callers must stay within MAX_ENTRIES.
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

bool CZipArchive::Read(const QByteArray& bytes, std::vector<ZipEntry>& entries, QString* error, qint64 maxTotalBytes)
{
    entries.clear();
    const qsizetype n = bytes.size();
    // The end record is the last thing in the file, before a comment of at
    // most 65535 bytes.
    qsizetype end = -1;
    // The comment length must bring the record exactly to the end of the file, so a chance
    // signature inside a comment is passed over. With 122 bytes and a comment of 10, the record is
    // at 90: 90 + 22 + 10 = 122. Fewer than 22 bytes skip the loop.
    for (qsizetype at = n - END_RECORD_SIZE; at >= 0 && at >= n - END_RECORD_SIZE - 65535; --at) {
        if (Get32(bytes, at) == END_SIGNATURE && at + END_RECORD_SIZE + qsizetype(Get16(bytes, at + 20)) == n) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return Fail(error, "not a zip archive, or its end is missing");
    const uint32_t count = Get16(bytes, end + 10);
    const uint32_t centralSize = Get32(bytes, end + 12);
    const uint32_t centralOffset = Get32(bytes, end + 16);
    if (Get16(bytes, end + 4) != 0 || Get16(bytes, end + 6) != 0 || Get16(bytes, end + 8) != count)
        return Fail(error, "a zip archive split over several files");
    // A field with all bits set means that the true value stands in a ZIP64 record.
    if (count == 0xffff || centralSize == 0xffffffffu || centralOffset == 0xffffffffu)
        return Fail(error, "a ZIP64 archive, which is not supported");
    // Added in 64 bits because a 32-bit sum could wrap round and pass: 0xfffffff0 + 0x20 would
    // become 0x10.
    if (qint64(centralOffset) + centralSize > end)
        return Fail(error, "the zip archive's directory lies outside the file");

    // Entries gather here and are handed over at the end, so damage found halfway leaves the
    // caller's list empty.
    std::vector<ZipEntry> read;
    qint64 total = 0;
    qsizetype at = centralOffset;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + CENTRAL_HEADER_SIZE > end || Get32(bytes, at) != CENTRAL_SIGNATURE)
            return Fail(error, "the zip archive's directory is damaged");
        const uint16_t flags = uint16_t(Get16(bytes, at + 8));
        const uint16_t method = uint16_t(Get16(bytes, at + 10));
        const uint32_t crc = Get32(bytes, at + 16);
        const uint32_t packedSize = Get32(bytes, at + 20);
        const uint32_t size = Get32(bytes, at + 24);
        const uint32_t nameLength = Get16(bytes, at + 28);
        const uint32_t extraLength = Get16(bytes, at + 30);
        const uint32_t commentLength = Get16(bytes, at + 32);
        const uint32_t localOffset = Get32(bytes, at + 42);
        const qsizetype next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
        if (next > end)
            return Fail(error, "the zip archive's directory is damaged");
        ZipEntry e;
        e.name = EntryName(bytes.mid(at + CENTRAL_HEADER_SIZE, nameLength), flags);
        // Moved on before the entry is judged, so that skipping a folder still leads to the next
        // record.
        at = next;

        const qint64 dataAt = qint64(localOffset) + LOCAL_HEADER_SIZE;
        if (e.name.endsWith(QLatin1Char('/')))
            continue;  // a folder
        // These tests come before unpacking because Inflate reserves size bytes at once. By the
        // ratio test, 100 packed bytes may claim at most 100 * 1032 + 1024 = 104224. The position
        // test comes last and checks the bounds before it reads the local signature.
        if (flags & FLAG_ENCRYPTED)
            e.error = QStringLiteral("encrypted");
        else if (method != METHOD_STORED && method != METHOD_DEFLATED)
            e.error = QStringLiteral("compressed with method %1, which is not supported").arg(method);
        else if (packedSize == 0xffffffffu || size == 0xffffffffu || localOffset == 0xffffffffu)
            e.error = QStringLiteral("a ZIP64 entry, which is not supported");
        else if (size > MAX_ENTRY_BYTES)
            e.error = QStringLiteral("larger than %1 MB").arg(MAX_ENTRY_BYTES >> 20);
        else if (method == METHOD_DEFLATED && size > qint64(packedSize) * 1032 + 1024)
            // Deflate gives at most about 1032 bytes for one.
            e.error = QStringLiteral("damaged (it claims more than its compressed data can hold)");
        else if (total + size > maxTotalBytes)
            e.error = QStringLiteral("beyond the %1 MB the entries may hold together").arg(maxTotalBytes >> 20);
        else if (dataAt > n || Get32(bytes, localOffset) != LOCAL_SIGNATURE)
            e.error = QStringLiteral("its header is damaged");
        if (e.error.isEmpty()) {
            // The name and extra lengths are taken from the local header, as its extra field may
            // differ in length from the directory's. The data must then end before the directory
            // begins.
            const qint64 start = dataAt + Get16(bytes, localOffset + 26) + Get16(bytes, localOffset + 28);
            if (start + packedSize > qint64(centralOffset))
                e.error = QStringLiteral("truncated");
            else if (method == METHOD_STORED && packedSize != size)
                e.error = QStringLiteral("damaged (stored sizes differ)");
            else if (method == METHOD_STORED)
                e.data = bytes.mid(start, size);
            else if (!Inflate(bytes.constData() + start, packedSize, size, e.data))
                e.error = QStringLiteral("damaged (its compressed data do not inflate)");
            if (e.error.isEmpty() && Crc(e.data) != crc)
                e.error = QStringLiteral("damaged (CRC mismatch)");
            // Inflate can leave a partly filled buffer, and a CRC mismatch a full one. Clearing it
            // keeps damaged bytes from the caller and from the total.
            if (!e.error.isEmpty())
                e.data.clear();
            total += e.data.size();
        }
        read.push_back(std::move(e));
    }
    entries = std::move(read);
    return true;
}
