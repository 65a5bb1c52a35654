/*
 * Runs a helper program that serves simulated V4L2 nodes on a FUSE mount, and publishes the
 * mount's folder through QLX_V4L2_DIR. Start checks what the mount needs, spawns the program and
 * waits for its control file; Stop takes down the variable, the mount, the process and the folder,
 * in that order. In between, commands go in through the control file, while served frames and
 * counters come back as files in the same mount. ToBgr turns a served frame into BGR bytes with
 * libv4lconvert.
 */
#include "acquire/V4l2DoubleFixture.h"

#include "common/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool Exited(pid_t pid)
{
    int status = 0;
    // With WNOHANG the result is 0 while the child runs and its pid once it has ended. That
    // success also reaps the child, so the pid must not be waited for or signalled again.
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Runs a program from the path and waits for it: its exit code, -1 when it
// did not run or did not exit. Spawned, not started through QProcess: Qt
// starts programs with a clone that shares the caller's memory, and after it
// ThreadSanitizer no longer sees that thread's locks, so every later hand-off
// to another thread is reported as a race.
int RunProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn call
    // returns.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs; only other errors end the
        // loop.
        if (errno != EINTR)
            return -1;
    }
    // Exit code 3 gives 3; a child killed by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}

bool V4l2Double::Start(const std::vector<std::string>& nodes)
{
    // Clears away an earlier run, so a repeated Start leaves no old mount or process behind.
    Stop();
#ifndef QLX_V4L2DOUBLE
    (void)nodes;
    why = "the V4L2 device double was not built: libfuse3-dev was missing when the build was configured "
          "(install it and configure again)";
    return false;
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why = std::string("FUSE cannot mount here: /dev/fuse: ") + std::strerror(errno);
        return false;
    }
    // Root can mount directly, while other users need the fusermount3 helper, so its absence stops
    // only them here.
    if (::geteuid() != 0 && QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()) {
        why = "FUSE cannot mount here: fusermount3 is not installed (Debian package fuse3)";
        return false;
    }
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid()) {
        why = "no temporary folder for the mount";
        return false;
    }
    const std::string mount = Dir();
    QDir().mkpath(QString::fromStdString(mount));
    const std::string log = dir->filePath(QStringLiteral("double.log")).toStdString();

    std::vector<std::string> args = {QLX_V4L2DOUBLE, mount};
    for (const std::string& n : nodes) {
        args.push_back("--node");
        args.push_back(n);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Spawned, not forked: a process with threads (and ThreadSanitizer) forks badly.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sends stderr to the log as well. It must follow the open of descriptor 1, or stderr would go
    // to the caller's standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid = -1;
        // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
        why = std::string("cannot start the double: ") + std::strerror(spawned);
        return false;
    }
    bool gone = false;
    // Ends early if the program dies, so a failed mount need not use up the 20 seconds. The
    // control file lies inside the mount, so its presence shows that the mount answers.
    const bool up = WaitFor([&] {
        if (Exited(pid)) {
            gone = true;
            return true;
        }
        return Exists(mount + "/.double/control");
    }, 20000);
    if (!up || gone) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // The log holds the program's own output, which becomes the reason; the fixed text stands
        // in when it is empty.
        why = "FUSE cannot mount here: " + (text.empty() ? std::string("the double did not come up") : text);
        // If the program has gone, Exited has already reaped it and the number may belong to
        // another process; kill and wait only for one still running.
        if (!gone)
            ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
        pid = -1;
        return false;
    }
    // Set only once the mount has answered, so Stop does not try to unmount after a failed start.
    mounted = true;
    env = std::make_unique<CScopedEnv>("QLX_V4L2_DIR", mount.c_str());
    return true;
#endif
}

void V4l2Double::Stop()
{
    // Goes first, so that the folder is no longer advertised while the mount is being taken down.
    env.reset();
    if (mounted) {
        const std::string mount = Dir();
        // A test that still holds a node open keeps the mount busy: then it
        // goes lazily, once the last descriptor closes.
        if (RunProgram({"fusermount3", "-u", mount}) != 0)
            RunProgram({"fusermount3", "-u", "-z", mount});
        mounted = false;
    }
    if (pid > 0) {
        // Allows ten seconds for the program to end after the unmount, then kills it and collects
        // its status so that no zombie stays.
        if (!WaitFor([&] { return Exited(pid); }, 10000)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // Deletes the temporary folder, which contains the mount point, so it has to come after the
    // unmount.
    dir.reset();
}

std::string V4l2Double::Dir() const
{
    return dir ? dir->filePath(QStringLiteral("dev")).toStdString() : std::string();
}

std::string V4l2Double::NodePath(int node) const { return Dir() + "/video" + std::to_string(node); }

bool V4l2Double::Command(int node, const std::string& command)
{
    std::ofstream out(Dir() + "/.double/control");
    out << "video" << node << " " << command << "\n";
    // The stream buffers its output; flushing here brings a failed write into the state returned
    // below. The result covers the writing only, not what the command did.
    out.flush();
    return static_cast<bool>(out);
}

std::string V4l2Double::ReadFile(const std::string& path) const
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

V4l2ServedFrame V4l2Double::Served(int node) const
{
    // The info and the bytes of one frame come in one file, read at one open.
    V4l2ServedFrame f;
    const std::string data = ReadFile(Dir() + "/.double/video" + std::to_string(node) + ".served");
    const size_t split = data.find("\n\n");
    // Without the blank line there is no complete header, and the default frame is returned.
    if (split == std::string::npos)
        return f;
    std::istringstream info(data.substr(0, split));
    std::string key;
    size_t bytes = 0;
    // Keys may come in any order. An unknown key matches no branch, and its value is then read as
    // a key and passed over in the same way.
    while (info >> key) {
        if (key == "sequence") info >> f.sequence;
        else if (key == "format") info >> f.format;
        else if (key == "width") info >> f.width;
        else if (key == "height") info >> f.height;
        else if (key == "bytesperline") info >> f.bytesPerLine;
        else if (key == "bytes") info >> bytes;
    }
    // Skips the two line breaks: with the split at 60, the picture starts at byte 62.
    f.bytes.assign(data.begin() + static_cast<long>(split + 2), data.end());
    // A byte count that differs from the header's gives the default frame, so a cut-off picture is
    // never handed on as a whole one.
    if (f.bytes.size() != bytes)
        f = V4l2ServedFrame();
    return f;
}

// Looks for the first line that matches key and returns its number, or -1 when there is none.
// Control lines have a two-word key: "control gain 5" answers the key "control gain" with 5.
long V4l2Double::Stat(int node, const std::string& key) const
{
    std::istringstream in(ReadFile(Dir() + "/.double/video" + std::to_string(node) + ".stats"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string k;
        l >> k;
        if (k == "control") {
            std::string name;
            long value = 0;
            l >> name >> value;
            if ("control " + name == key)
                return value;
        } else if (k == key) {
            long value = 0;
            l >> value;
            return value;
        }
    }
    return -1;
}

std::vector<uint8_t> V4l2Double::ToBgr(int node, const V4l2ServedFrame& frame) const
{
    std::vector<uint8_t> out;
    if (frame.format.empty() || frame.width <= 0 || frame.height <= 0 || frame.bytes.empty())
        return out;
    // libv4lconvert asks the device what it offers; its conversion of one
    // frame does not depend on that.
    const int fd = ::open(NodePath(node).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    v4lconvert_data* convert = v4lconvert_create(fd);
    if (convert) {
        // Pads the name so that four characters can be read: "Y16" becomes "Y16 ", the
        // space-padded form V4L2 uses for short codes.
        std::string cc = frame.format + "    ";
        v4l2_format src{};
        src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        src.fmt.pix.width = static_cast<uint32_t>(frame.width);
        src.fmt.pix.height = static_cast<uint32_t>(frame.height);
        src.fmt.pix.pixelformat = v4l2_fourcc(cc[0], cc[1], cc[2], cc[3]);
        src.fmt.pix.bytesperline = static_cast<uint32_t>(frame.bytesPerLine);
        src.fmt.pix.sizeimage = static_cast<uint32_t>(frame.bytes.size());
        src.fmt.pix.field = V4L2_FIELD_NONE;
        // Size and field settings carry over from the source; the pixel format, row length and
        // image size are replaced below.
        v4l2_format dst = src;
        dst.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        dst.fmt.pix.bytesperline = static_cast<uint32_t>(frame.width * 3);
        // The rows have no padding: 320 x 240 gives 960 bytes a row and 230400 in all.
        dst.fmt.pix.sizeimage = dst.fmt.pix.bytesperline * static_cast<uint32_t>(frame.height);
        out.resize(dst.fmt.pix.sizeimage);
        const int r = v4lconvert_convert(convert, &src, &dst, const_cast<uint8_t*>(frame.bytes.data()),
                                         static_cast<int>(frame.bytes.size()), out.data(),
                                         static_cast<unsigned int>(out.size()));
        // The converter returns the number of bytes written, or a negative value on failure.
        // Anything but the full size empties the result, so the caller gets a whole picture or
        // nothing.
        if (r != static_cast<int>(out.size()))
            out.clear();
        v4lconvert_destroy(convert);
    }
    if (fd >= 0)
        ::close(fd);
    return out;
}

bool V4l2Double::WaitServedAfter(int node, uint32_t sequence, int limitMs) const
{
    // The served count is checked first because Served returns a default frame when there is none
    // to read. The sequence must be strictly greater: after 7, frame 7 does not count and frame 8
    // does.
    return WaitFor([&] { return Stat(node, "served") > 0 && Served(node).sequence > sequence; }, limitMs);
}
