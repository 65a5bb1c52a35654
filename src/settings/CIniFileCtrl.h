#pragma once
// Accessor for one INI file with the semantics of the Windows private-profile
// calls: one section "SYSTEM", key=value lines, section and key names compared
// without regard to case, a missing file or key gives the caller's default,
// writing creates the file, section or key and keeps every other line as it is.
// Files are UTF-8.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

class CIniFileCtrl {
public:
    static constexpr const char* SECTION = "SYSTEM";

    CIniFileCtrl();
    virtual ~CIniFileCtrl();
    CIniFileCtrl(const CIniFileCtrl& other);
    CIniFileCtrl& operator=(const CIniFileCtrl& other);

    QString path;    // full path of the file every read and write uses
    QString folder;  // the program folder, ending with '/'

    void WriteInt(const QString& key, int32_t value);
    QString ReadString(const QString& key, const QString& defaultValue) const;
    double ReadDouble(const QString& key, double defaultValue) const;
    bool WriteDouble(const QString& key, double value);
    int32_t ReadULong(const QString& key, uint32_t defaultValue) const;
    bool WriteULong(const QString& key, uint32_t value);

    // The platform's integer read: optional sign and decimal digits, stopping
    // at the first other character; 0 when the text starts with no number.
    int32_t ReadInt(const QString& key, int32_t defaultValue) const;
    bool WriteString(const QString& key, const QString& value);

    // Between BeginBatch and EndBatch writes are collected in memory and the
    // file is written once at the end; reads see the collected writes.
    void BeginBatch();
    bool EndBatch();
    void DiscardBatch();
    // Why the last write of the file failed; empty after one that succeeded.
    QString LastWriteError() const { return lastWriteError; }

    // The conversions of the C library the profile values go through.
    static int32_t TextToLong(const QString& text);     // like atol
    static double TextToDouble(const QString& text);    // like atof

private:
    struct Document;
    std::unique_ptr<Document> LoadDocument() const;
    bool StoreDocument(const Document& doc) const;
    bool Lookup(const Document& doc, const QString& key, QString& value) const;
    // In the batch's document when one is open, else in the file as it is now.
    bool Lookup(const QString& key, QString& value) const;

    std::unique_ptr<Document> batch;
    mutable QString lastWriteError;
};
