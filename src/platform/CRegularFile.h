#pragma once
// Opening a file for reading only when it is a regular file: a FIFO would
// block in open() or read(), a device such as /dev/zero never ends, and a
// directory is not "no such file". The check is made on the opened
// descriptor, so the file cannot be swapped between check and read.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>

class CRegularFile {
public:
    CRegularFile() = default;
    ~CRegularFile();
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    // False with the reason ("no such file", "is a directory", "is a FIFO,
    // not a regular file", "permission denied", ...) in error.
    bool Open(const QString& path, std::string& error);
    void Close();
    int Descriptor() const { return fd; }
    uint64_t Size() const { return size; }
    // Up to n bytes at offset; -1 on a read error (errno kept).
    long long ReadAt(uint64_t offset, void* data, size_t n) const;

    // The whole file, refused beyond maxBytes.
    static bool ReadAll(const QString& path, QByteArray& bytes, std::string& error,
                        uint64_t maxBytes = uint64_t(1) << 30);
    // Empty when path names a regular file that can be opened, else the reason.
    static std::string CheckReadable(const QString& path);
    // The text of an errno value as this program words it.
    static std::string ErrnoText(int err);

private:
    int fd = -1;
    uint64_t size = 0;
};
