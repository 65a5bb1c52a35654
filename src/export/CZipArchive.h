#pragma once
// The zip archives ImageJ's ROI Manager writes and reads: files deflated (or
// stored) with UTF-8 names, built and read in memory. Writing keeps to what
// every reader knows (no ZIP64, sizes in the local headers, so that a reader
// going through the local headers alone, as Java's ZipInputStream does, finds
// them); reading goes through the central directory and takes stored and
// deflated entries, each checked against its CRC.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

struct ZipEntry {
    QString name;
    QByteArray data;
    // Reading only: why this entry could not be read (its data is then
    // empty); the other entries are still read.
    QString error;
};

class CZipArchive {
public:
    // Largest entry the reader inflates; more entries than a plain zip
    // counts are not written.
    static constexpr qint64 MAX_ENTRY_BYTES = 64 << 20;
    static constexpr int MAX_ENTRIES = 65535;
    // Largest sum of the entries inflated: a small archive of many entries
    // that inflate to their largest must not take all memory.
    static constexpr qint64 MAX_TOTAL_BYTES = 256 << 20;

    // The archive's bytes; modified is the time stamp every entry gets.
    static QByteArray Write(const std::vector<ZipEntry>& entries, const QDateTime& modified);
    // False with why (in English) when the bytes are no zip archive this
    // reader can take; entries then stays empty. A damaged entry alone only
    // sets that entry's error.
    static bool Read(const QByteArray& bytes, std::vector<ZipEntry>& entries, QString* error,
                     qint64 maxTotalBytes = MAX_TOTAL_BYTES);
    // The bytes begin as a zip archive does.
    static bool LooksLikeZip(const QByteArray& bytes);
};
