/*
 * Opens a path read-only, accepts it only when fstat on the new descriptor reports a regular file,
 * and then reads by absolute offset. Open sets fd and size together and Close resets both, so size
 * stays the length seen at opening. ReadAll and CheckReadable work on a local object, whose
 * destructor closes the descriptor on every return.
 */
#include "platform/CRegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CRegularFile::~CRegularFile() { Close(); }

std::string CRegularFile::ErrnoText(int err)
{
    switch (err) {
    case ENOENT: return "no such file";
    case EACCES: case EPERM: return "permission denied";
    case EISDIR: return "is a directory";
    case ENOTDIR: return "a folder in the path is not a folder";
    case ENOSPC: case EDQUOT: return "disk full";
    case EFBIG: return "file too large";
    case EIO: return "input/output error";
    case ENAMETOOLONG: return "file name too long";
    case ELOOP: return "too many symbolic links";
    case EMFILE: case ENFILE: return "too many open files";
    case ENOMEM: return "not enough memory";
    case EROFS: return "read-only file system";
    default: return std::strerror(err);
    }
}

namespace {
std::string KindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "is a directory";
    if (S_ISFIFO(mode))
        return "is a FIFO, not a regular file";
    if (S_ISSOCK(mode))
        return "is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "is a device, not a regular file";
    return "is not a regular file";
}
}

bool CRegularFile::Open(const QString& path, std::string& error)
{
    // Reusing an object drops its former file first, so a failed Open leaves it closed with size
    // 0.
    Close();
    if (path.isEmpty()) {
        error = "no file name";
        return false;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int d = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (d < 0) {
        error = ErrnoText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(d, &st) != 0) {
        // The text is made before the close below, which may overwrite errno.
        error = ErrnoText(errno);
        ::close(d);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = KindText(st.st_mode);
        ::close(d);
        return false;
    }
    // The flag was wanted for the open alone; other status flags are kept.
    const int flags = ::fcntl(d, F_GETFL);
    if (flags >= 0)
        ::fcntl(d, F_SETFL, flags & ~O_NONBLOCK);
    fd = d;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

void CRegularFile::Close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    size = 0;
}

long long CRegularFile::ReadAt(uint64_t offset, void* data, size_t n) const
{
    size_t done = 0;
    auto* out = static_cast<char*>(data);
    // pread may deliver less than asked: with n = 10 and 4 bytes read, the next turn asks for 6 at
    // offset + 4. End of file stops the loop, so the result can be shorter than n.
    while (done < n) {
        const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long long>(done);
}

bool CRegularFile::ReadAll(const QString& path, QByteArray& bytes, std::string& error, uint64_t maxBytes)
{
    CRegularFile file;
    if (!file.Open(path, error))
        return false;
    // A file of exactly maxBytes still passes; the test comes before the buffer is allocated.
    if (file.Size() > maxBytes) {
        error = "file too large (" + std::to_string(file.Size()) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<qsizetype>(file.Size()));
    // The request is limited to the size taken at opening, so bytes appended since then are left
    // out.
    const long long got = file.ReadAt(0, bytes.data(), static_cast<size_t>(bytes.size()));
    if (got < 0) {
        error = ErrnoText(errno);
        return false;
    }
    // A file that shrank while read is read as it is now.
    bytes.resize(static_cast<qsizetype>(got));
    return true;
}

std::string CRegularFile::CheckReadable(const QString& path)
{
    CRegularFile file;
    std::string error;
    return file.Open(path, error) ? std::string() : error;
}
