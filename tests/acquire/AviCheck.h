/*
 * Checks a recorded AVI in two independent ways. ReadAvi loads the whole file and walks it by byte
 * offsets, from the RIFF sizes through the headers to the indexes, and decodes frames only after
 * every check has passed; the first mismatch ends the walk with a text in error. Probe and
 * DecodeWithFfmpeg instead run the external tools and turn their output into fields and images.
 * The small byte readers at the top are bounds-checked, so a truncated file shows up as a failed
 * comparison.
 */
#pragma once
// Independent checks of AVI files: a strict reader of the RIFF structure and
// the frames, and ffprobe's view of the file.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <opencv2/core.hpp>
#include <vector>
#if defined(__SANITIZE_THREAD__)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// Fields are filled as the walk proceeds, so after an error the later ones keep their defaults.
// The header counts are returned as read and not compared with the number of indexed frames; that
// is left to the caller.
struct AviContents {
    QString error;  // empty when the file is well formed
    int width = 0, height = 0;
    uint32_t microSecPerFrame = 0, rate = 0, scale = 0;
    uint32_t totalFrames = 0, streamLength = 0;
    std::vector<cv::Mat> frames;  // BGR, top row first, in index order
    uint32_t firstRiffFrames = 0;  // in the first RIFF's idx1
    uint32_t odmlTotalFrames = 0;  // dmlh; 0 without one
    std::vector<std::pair<qsizetype, qsizetype>> riffs;  // offset and size of each RIFF
};

// Reads a little-endian value: the bytes 10 27 00 00 give 0x2710 = 10000. A position outside the
// file gives 0, which cannot be told from a stored 0, so the structure checks rely on comparing it
// with an expected value or tag.
inline uint32_t Le32(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 4 > b.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline bool CcAt(const QByteArray& b, qsizetype at, const char* cc)
{
    return at >= 0 && at + 4 <= b.size() && std::memcmp(b.constData() + at, cc, 4) == 0;
}

inline uint64_t Le64(const QByteArray& b, qsizetype at)
{
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;
}

// Reads every frame the way an OpenDML reader does (super index, then each
// RIFF's standard index) and checks that an AVI 1.0 reader (the first RIFF
// and its idx1) finds the same first frames. Files of one RIFF without a
// super index are read from idx1 alone.
inline AviContents ReadAvi(const QString& path, bool decodeFrames = true)
{
    AviContents out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = "cannot open";
        return out;
    }
    const QByteArray b = f.readAll();
    // A RIFF size leaves out the 8 bytes of tag and size field, hence the + 8 here and below.
    if (!CcAt(b, 0, "RIFF") || !CcAt(b, 8, "AVI ") || qsizetype(Le32(b, 4)) + 8 > b.size()) {
        out.error = "RIFF header or size";
        return out;
    }
    // The RIFFs tile the file: the first 'AVI ', then 'AVIX' ones.
    for (qsizetype at = 0; at < b.size();) {
        // Each RIFF must start exactly where the previous one ended, fit in the file and have an
        // even size, so leftover bytes at the end are an error too.
        if (!CcAt(b, at, "RIFF") || !CcAt(b, at + 8, at == 0 ? "AVI " : "AVIX") ||
            at + 8 + qsizetype(Le32(b, at + 4)) > b.size() || (Le32(b, at + 4) & 1)) {
            out.error = QString("RIFF at %1").arg(at);
            return out;
        }
        out.riffs.push_back({at, qsizetype(Le32(b, at + 4)) + 8});
        at += qsizetype(Le32(b, at + 4)) + 8;
    }
    // The headers are expected at fixed places: avih at 24 has its data at 32, and 56 bytes of
    // data put the stream list at 32 + 56 = 88.
    if (!CcAt(b, 12, "LIST") || !CcAt(b, 20, "hdrl") || !CcAt(b, 24, "avih") || Le32(b, 28) != 56) {
        out.error = "hdrl/avih";
        return out;
    }
    // A LIST size counts from just after the size field, here from 20.
    const qsizetype hdrlEnd = 20 + Le32(b, 16);
    out.microSecPerFrame = Le32(b, 32);
    out.totalFrames = Le32(b, 48);
    out.width = int(Le32(b, 64));
    out.height = int(Le32(b, 68));
    qsizetype strl = 88;
    if (!CcAt(b, strl, "LIST") || !CcAt(b, strl + 8, "strl") || !CcAt(b, strl + 12, "strh")) {
        out.error = "strl";
        return out;
    }
    const qsizetype strlEnd = strl + 8 + Le32(b, strl + 4);
    const qsizetype strh = strl + 20;
    if (!CcAt(b, strh, "vids") || !CcAt(b, strh + 4, "DIB ")) {
        out.error = "strh type";
        return out;
    }
    // Frames per second are rate / scale, for example 25 / 1.
    out.scale = Le32(b, strh + 20);
    out.rate = Le32(b, strh + 24);
    out.streamLength = Le32(b, strh + 32);
    // 8 header bytes and 48 of the 56 data bytes follow strh's type field start, counted from the
    // data, so strf begins 56 bytes after it.
    const qsizetype strf = strh + 56;
    // Requires a 40-byte header, 24 bits per pixel (the upper half of the word shared with the
    // plane count) and no compression. The height is positive, which in this format means the
    // bottom row comes first.
    if (!CcAt(b, strf, "strf") || Le32(b, strf + 8) != 40 || int(Le32(b, strf + 12)) != out.width ||
        int(Le32(b, strf + 16)) != out.height || (Le32(b, strf + 20) >> 16) != 24 || Le32(b, strf + 24) != 0) {
        out.error = "strf BITMAPINFOHEADER";
        return out;
    }
    const qsizetype indx = strf + 48;
    // The super index is optional, but it counts only when it lies inside the stream list.
    const bool odml = indx < strlEnd && CcAt(b, indx, "indx");
    if (!CcAt(b, hdrlEnd, "LIST") || !CcAt(b, hdrlEnd + 8, "movi")) {
        out.error = "movi";
        return out;
    }
    // Rows are padded to a multiple of 4: a width of 5 gives (15 + 3) & ~3 = 16 bytes.
    const int rowBytes = (out.width * 3 + 3) & ~3;
    const uint32_t frameBytes = uint32_t(rowBytes * out.height);
    // A frame is valid only if its tag and size match and its data ends by limit, the start of the
    // index that must follow it.
    auto frameAt = [&](qsizetype chunk, qsizetype limit) {
        return CcAt(b, chunk, "00db") && Le32(b, chunk + 4) == frameBytes && chunk + 8 + frameBytes <= limit;
    };
    // Row 0 in the file is the bottom of the picture, so rows are copied in reverse and the
    // padding is dropped.
    auto decode = [&](qsizetype chunk) {
        cv::Mat frame(out.height, out.width, CV_8UC3);
        for (int y = 0; y < out.height; ++y)
            std::memcpy(frame.ptr(out.height - 1 - y), b.constData() + chunk + 8 + qsizetype(rowBytes) * y,
                        size_t(out.width) * 3);
        return frame;
    };

    // AVI 1.0: idx1 right after the first RIFF's movi, ending that RIFF.
    const qsizetype movi = hdrlEnd + 8;
    const qsizetype idx1 = hdrlEnd + 8 + Le32(b, hdrlEnd + 4);
    // The first RIFF starts at 0, so its length is also the position where idx1 has to end.
    if (!CcAt(b, idx1, "idx1") || idx1 + 8 + Le32(b, idx1 + 4) != out.riffs[0].second) {
        out.error = "idx1";
        return out;
    }
    const int entries = int(Le32(b, idx1 + 4) / 16);
    std::vector<qsizetype> legacy;
    for (int i = 0; i < entries; ++i) {
        const qsizetype e = idx1 + 8 + 16 * i;
        // An idx1 entry is 16 bytes: tag, flags, offset, size. The offset counts from the 'movi'
        // tag, so a first frame directly behind that tag has offset 4.
        const qsizetype chunk = movi + Le32(b, e + 8);
        if (!CcAt(b, e, "00db") || Le32(b, e + 12) != frameBytes || !frameAt(chunk, idx1)) {
            out.error = QString("frame %1").arg(i);
            return out;
        }
        legacy.push_back(chunk);
    }
    out.firstRiffFrames = uint32_t(legacy.size());

    std::vector<qsizetype> chunks = legacy;
    if (odml) {
        chunks.clear();
        // The value 4 packs 4 longs per entry with index type 0, an index of indexes.
        if (Le32(b, indx + 8) != 0x00000004 || !CcAt(b, indx + 16, "00db")) {
            out.error = "indx header";
            return out;
        }
        const uint32_t inUse = Le32(b, indx + 12);
        // The table may have spare entries, so its size is only a lower bound check, but the
        // entries in use must be exactly one per RIFF.
        if (24 + 16 * qsizetype(inUse) > qsizetype(Le32(b, indx + 4)) || inUse != out.riffs.size()) {
            out.error = "indx entries";
            return out;
        }
        for (uint32_t k = 0; k < inUse; ++k) {
            const qsizetype e = indx + 32 + 16 * k;
            const qsizetype ix = qsizetype(Le64(b, e));
            const auto [riffAt, riffLen] = out.riffs[k];
            const uint32_t n = Le32(b, ix + 12);
            // The super index entry and the standard index must agree: with n = 3 the ix00 size is
            // 24 + 8 * 3 = 48, and the entry, which includes the chunk header, says 56. The index
            // must also lie within its own RIFF.
            if (!CcAt(b, ix, "ix00") || Le32(b, e + 8) != Le32(b, ix + 4) + 8 || Le32(b, e + 12) != n ||
                Le32(b, ix + 8) != 0x01000002 || !CcAt(b, ix + 16, "00db") || Le32(b, ix + 4) != 24 + 8 * n ||
                ix < riffAt || ix + 8 + Le32(b, ix + 4) > riffAt + riffLen) {
                out.error = QString("ix00 of RIFF %1").arg(k);
                return out;
            }
            const qsizetype base = qsizetype(Le64(b, ix + 20));
            for (uint32_t i = 0; i < n; ++i) {
                // These offsets are relative to base and point at the frame's data, so the chunk
                // header is 8 bytes earlier. In the size word the top bit would mark a frame that
                // is not a key frame; comparing the whole word demands that it is clear.
                const qsizetype data = base + Le32(b, ix + 32 + 8 * i);
                if (Le32(b, ix + 36 + 8 * i) != frameBytes || !frameAt(data - 8, ix)) {
                    out.error = QString("RIFF %1 frame %2").arg(k).arg(i);
                    return out;
                }
                // Kept as the chunk header's position, like the idx1 entries, so both lists can be
                // compared and decoded alike.
                chunks.push_back(data - 8);
            }
        }
        // dmlh: the whole stream's frame count.
        const qsizetype odmlList = strlEnd;
        if (!CcAt(b, odmlList, "LIST") || !CcAt(b, odmlList + 8, "odml") || !CcAt(b, odmlList + 12, "dmlh")) {
            out.error = "odml";
            return out;
        }
        out.odmlTotalFrames = Le32(b, odmlList + 20);
        if (!std::equal(legacy.begin(), legacy.end(), chunks.begin(), chunks.begin() + qsizetype(legacy.size()))) {
            out.error = "idx1 and ix00 disagree";
            return out;
        }
    } else if (out.riffs.size() != 1) {
        // idx1 covers the first RIFF only, so frames in later ones could not be reached.
        out.error = "several RIFFs without a super index";
        return out;
    }
    for (qsizetype chunk : chunks)
        if (decodeFrames)
            out.frames.push_back(decode(chunk));
    // Empty images keep frames.size() meaningful without the memory for the pixels.
    if (!decodeFrames)
        out.frames.resize(chunks.size());
    return out;
}

// ran stays false when the tool could not be run or failed; -1 marks a count that did not appear
// in its output.
struct ProbeResult {
    bool ran = false;
    QString codec, rate;
    int width = 0, height = 0, frames = -1, decoded = -1;
};

// Output of ffprobe for the first video stream.
inline QByteArray RunFfprobe(const QString& path, bool* ok)
{
    const QStringList args = {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_frames", "-of",
                              "default=noprint_wrappers=1", path};
#if defined(__SANITIZE_THREAD__)
    // Qt starts children with a vfork-style clone whose child runs Qt code in
    // our memory; ThreadSanitizer then takes that child for this process and
    // loses track of its locks. posix_spawn's child runs only libc.
    std::vector<QByteArray> bytes = {"ffprobe"};
    for (const QString& a : args)
        bytes.push_back(a.toUtf8());
    // The pointers lead into bytes, which must stay unchanged until the child is spawned; the list
    // ends with a null pointer.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int fds[2];
    *ok = false;
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffprobe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go, or the read loop would never see the end of the output.
    close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n;
    // The pipe is emptied before waitpid, since a child blocked on a full pipe would never exit.
    while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    close(fds[0]);
    int status = 0;
    *ok = rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
#else
    QProcess p;
    // A program that cannot be started, runs over two minutes, crashes or exits with an error
    // leaves ok false.
    p.start("ffprobe", args);
    *ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
#endif
}

// ffprobe's reading of the first video stream: header frame count and the
// number of frames it actually decodes.
inline ProbeResult Probe(const QString& path)
{
    ProbeResult r;
    bool ok = false;
    const QByteArray out = RunFfprobe(path, &ok);
    if (!ok)
        return r;
    r.ran = true;
    for (const QString& line : QString::fromUtf8(out).split('\n')) {
        // Only the first '=' separates key and value. The rate stays text, such as 25/1, so no
        // precision is lost.
        const QString key = line.section('=', 0, 0), value = line.section('=', 1).trimmed();
        if (key == "codec_name")
            r.codec = value;
        else if (key == "width")
            r.width = value.toInt();
        else if (key == "height")
            r.height = value.toInt();
        else if (key == "r_frame_rate")
            r.rate = value;
        else if (key == "nb_frames")
            r.frames = value.toInt();
        else if (key == "nb_read_frames")
            r.decoded = value.toInt();
    }
    return r;
}

// ffmpeg's decoding of every frame of the first video stream, as BGR.
inline std::vector<cv::Mat> DecodeWithFfmpeg(const QString& path, int width, int height)
{
    QProcess ff;
    ff.start("ffmpeg", {"-v", "quiet", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    ff.waitForFinished(120000);
    const QByteArray raw = ff.readAllStandardOutput();
    // The raw stream has neither headers nor row padding, so width and height must be the video's
    // own: 640 x 480 gives 921600 bytes a frame.
    const qsizetype frameBytes = qsizetype(width) * height * 3;
    std::vector<cv::Mat> out;
    // An incomplete last frame is dropped. Each image is cloned because the wrapped one only
    // points into raw, which ends with this function.
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes)
        out.push_back(cv::Mat(height, width, CV_8UC3, const_cast<char*>(raw.constData() + at)).clone());
    return out;
}
