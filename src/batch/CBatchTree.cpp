/*
 * Turns a folder tree into units of work, runs those still to be made on several threads and
 * writes a summary. RunBatchTree walks the root, signs the units by settings and input stamps, and
 * skips a unit whose saved record and output still match, so a later run goes on where an earlier
 * one ended. Workers share one queue and one memory budget under a mutex, and save a unit's record
 * before they report it. The summary and the shared rows are then built from the records on disk,
 * under a lock, so that several shards can work on one tree.
 */
#include "batch/CBatchTree.h"

#include "batch/CBatchCommand.h"
#include "image/CImageCodec.h"
#include "platform/CheckedSave.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <opencv2/core/utility.hpp>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <sched.h>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// What a job costs beside its images: its thread's stack, its heap arena,
// the codecs' buffers.
constexpr long long kJobBytes = 4LL << 20;

// The number must fill the whole text, so "12x", "+5" and an empty text fail. A number outside
// low..high is still stored in out, so out counts only when the result is true.
bool ParseWhole(const std::string& text, long long low, long long high, long long& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out >= low && out <= high;
}

QString Local(const std::string& s) { return QString::fromLocal8Bit(s.c_str()); }

std::string Text(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Size and modification time to the nanosecond; false when path is no file.
bool Stamp(const QString& path, long long& size, long long& mtimeNs)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<long long>(st.st_size);
    mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

// What a unit's output is made from: the settings and every input's name,
// size and time.
QByteArray Signature(const std::string& settings, const QString& root, const CBatchUnit& unit)
{
    // Paths enter relative to the root, so moving the whole tree with its times kept leaves the
    // signature as it was. The order of the inputs counts too, and an input that cannot be stamped
    // enters as -1 and -1.
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(QByteArray::fromStdString(settings));
    const QDir base(root);
    for (const QString& input : unit.inputs) {
        long long size = -1, mtime = -1;
        Stamp(input, size, mtime);
        h.addData("\n" + base.relativeFilePath(input).toUtf8() + "\t" + QByteArray::number(size) + "\t" +
                  QByteArray::number(mtime));
    }
    return h.result().toHex();
}

// A unit's record in the state folder.
struct Record {
    QByteArray signature;
    bool ok = false;
    std::string error;
    int count = 0;
    std::string note;
    double seconds = 0;
    // Both stay -1 for a unit that failed or has no output file of its own.
    long long outputSize = -1, outputTime = -1;
    QByteArray rows;
};

// ReadRecord turns away a record that starts with other text, so changing this line makes finished
// units be made again.
constexpr const char* kRecordHead = "qlxbatch record 1\n";

// A unit's name may hold slashes and be long; its hash is a flat file name of 40 hex digits. The
// name itself is stored inside the record, where ReadRecord compares it.
QString RecordPath(const QString& stateDir, const QString& name)
{
    const QByteArray id = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
    return stateDir + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral(".rec");
}

// Free text is percent-encoded so that a tab or line break in it cannot split a line. The rows go
// in raw and must come last, since ReadRecord takes everything behind the "rows" line as theirs.
QByteArray EncodeRecord(const QString& name, const Record& r)
{
    QByteArray b(kRecordHead);
    b += "name\t" + name.toUtf8().toPercentEncoding() + "\n";
    b += "signature\t" + r.signature + "\n";
    b += QByteArray("result\t") + (r.ok ? "ok" : "failed") + "\n";
    b += "error\t" + QByteArray::fromStdString(r.error).toPercentEncoding() + "\n";
    b += "count\t" + QByteArray::number(r.count) + "\n";
    b += "note\t" + QByteArray::fromStdString(r.note).toPercentEncoding() + "\n";
    b += "seconds\t" + QByteArray::number(r.seconds, 'f', 3) + "\n";
    b += "output\t" + QByteArray::number(r.outputSize) + "\t" + QByteArray::number(r.outputTime) + "\n";
    b += "rows\n" + r.rows;
    return b;
}

// False for a missing, foreign or cut record, and for one of another unit.
bool ReadRecord(const QString& path, const QString& name, Record& r)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (!all.startsWith(kRecordHead))
        return false;
    qsizetype at = static_cast<qsizetype>(std::strlen(kRecordHead));
    // Both must be seen for the record to count: the "rows" line shows that the header lines are
    // complete, the name that the record belongs to this unit. Keys not known here are passed
    // over.
    bool sawRows = false, sawName = false;
    while (at < all.size()) {
        const qsizetype end = all.indexOf('\n', at);
        // A header line without its line break was cut off, so its value cannot be relied on.
        if (end < 0)
            return false;
        const QByteArray line = all.mid(at, end - at);
        at = end + 1;
        if (line == "rows") {
            r.rows = all.mid(at);
            sawRows = true;
            break;
        }
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            return false;
        const QByteArray key = line.left(tab), value = line.mid(tab + 1);
        if (key == "name")
            sawName = QString::fromUtf8(QByteArray::fromPercentEncoding(value)) == name;
        else if (key == "signature")
            r.signature = value;
        else if (key == "result")
            r.ok = value == "ok";
        else if (key == "error")
            r.error = QByteArray::fromPercentEncoding(value).toStdString();
        else if (key == "count")
            r.count = value.toInt();
        else if (key == "note")
            r.note = QByteArray::fromPercentEncoding(value).toStdString();
        else if (key == "seconds")
            r.seconds = value.toDouble();
        else if (key == "output") {
            const QList<QByteArray> parts = value.split('\t');
            if (parts.size() != 2)
                return false;
            r.outputSize = parts[0].toLongLong();
            r.outputTime = parts[1].toLongLong();
        }
    }
    return sawRows && sawName;
}

// A unit is complete while its record is good, made from these inputs, and
// its own output is the file the record saw written.
bool Complete(const Record& r, const QByteArray& signature, const CBatchUnit& unit)
{
    // A failed unit is never complete, so the next run tries it again even when its inputs have
    // not changed.
    if (!r.ok || r.signature != signature)
        return false;
    if (unit.output.isEmpty())
        return true;
    // An output that was deleted, edited or replaced since the record was saved no longer has the
    // recorded size and time, and is made again.
    long long size = 0, mtime = 0;
    return Stamp(unit.output, size, mtime) && size == r.outputSize && mtime == r.outputTime;
}

// Temporary files the checked save leaves beside its target when it is
// killed between linking and renaming ("NAME.XXXXXX"): ours, so they go.
void RemoveLeftovers(const QString& target)
{
    // The wildcard below only narrows the listing: its six question marks also match
    // "a.tif.backup". The expression then demands six letters or digits, and it escapes the name
    // so that its dots stand for themselves.
    const QFileInfo info(target);
    const QRegularExpression ours(QLatin1Char('^') + QRegularExpression::escape(info.fileName()) +
                                  QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QDir dir = info.dir();
    for (const QString& n : dir.entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden))
        if (ours.match(n).hasMatch())
            dir.remove(n);
}

bool IsImageName(const QString& name) { return CImageCodec::FormatForPath(name) != IMAGE_FORMAT_NONE; }

// Collects the units below root in one recursive pass. With kind.folders a folder's own images
// form one unit, otherwise each image is a unit by itself. kind is held by reference and must
// outlive the walk.
struct Walk {
    const CBatchTreeKind& kind;
    QString root;
    QStringList excluded;  // canonical folders left out
    std::vector<CBatchUnit> units;

    // rel is the folder's path below the root with forward slashes, and empty for the root itself,
    // whose unit is then named ".".
    void Folder(const QString& path, const QString& rel)
    {
        // A folder that cannot be listed may hold a stack: it fails by name
        // rather than being left out unseen.
        const QByteArray native = QFile::encodeName(path);
        if (::access(native.constData(), R_OK | X_OK) != 0) {
            // errno is copied at once, because the string work below may change it.
            const int err = errno;
            CBatchUnit u;
            u.name = rel.isEmpty() ? QStringLiteral(".") : rel;
            u.problem = "cannot read the folder '" + Text(path) + "': " + Text(WriteErrorText(err));
            units.push_back(u);
            return;
        }
        // The listing is left unsorted and then ordered by plain string comparison. The order of
        // the images goes into the signature and to the work, so it must not depend on the file
        // system or the locale.
        QFileInfoList entries = QDir(path).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        std::sort(entries.begin(), entries.end(),
                  [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });
        QStringList images;
        for (const QFileInfo& e : entries) {
            if (e.isDir() || !IsImageName(e.fileName()))
                continue;
            if (kind.folders)
                images << e.filePath();
            else
                units.push_back({rel.isEmpty() ? e.fileName() : rel + QLatin1Char('/') + e.fileName(), {e.filePath()}, {}, 0, {}});
        }
        if (kind.folders && !images.isEmpty())
            units.push_back({rel.isEmpty() ? QStringLiteral(".") : rel, images, {}, 0, {}});
        for (const QFileInfo& e : entries) {
            // Linked folders are not followed: a link back up would never end.
            if (!e.isDir() || e.isSymLink() || excluded.contains(e.canonicalFilePath()))
                continue;
            // Subfolders add units of their own: folder "b" met under "a" is walked as "a/b", and
            // its images never join those of "a".
            Folder(e.filePath(), rel.isEmpty() ? e.fileName() : rel + QLatin1Char('/') + e.fileName());
        }
    }
};

// Rounds to whole seconds first, so that no field shows 60: 59.6 gives "1:00" and 3725.2 gives
// "1:02:05".
std::string Duration(double seconds)
{
    const long s = static_cast<long>(seconds + 0.5);
    char b[32];
    if (s >= 3600)
        std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(b, sizeof b, "%ld:%02ld", s / 60, s % 60);
    return b;
}

int UsableCores()
{
    // The fixed-size set can be too small for a machine with very many processors. The call then
    // fails and the count comes from the standard library, which may answer 0, hence the 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Rounds up, so that a need is never shown too small: 1048577 bytes give 2 MB.
std::string Megabytes(long long bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// Standard error: a bar on a terminal, else one line per unit finished.
class CTreeProgress {
public:
    CTreeProgress(int total, const char* word) : total(total), word(word), terminal(::isatty(STDERR_FILENO) == 1)
    {
        if (terminal)
            Bar();
    }

    // Workers call this at the same time. The mutex guards the count and keeps the lines and the
    // bar from running into each other.
    void Finished(const CBatchUnit& unit, const CBatchOutcome& o, double seconds, const CBatchTreeKind& kind)
    {
        std::lock_guard lk(m);
        ++done;
        std::string line;
        // On a terminal a unit that went well leaves line empty and only moves the bar; a failure
        // is printed in both cases.
        if (!o.ok)
            line = "qlxbatch: " + Text(unit.name) + ": failed: " + o.error;
        else if (!terminal)
            line = "qlxbatch: " + Text(unit.name) + ": ok, " + std::to_string(o.count) + " " + Lower(kind.countTitle) +
                   (o.note.empty() ? "" : ", " + o.note) + ", " + Fixed(seconds) + " s";
        if (terminal) {
            // Goes back to the start of the line and clears the bar, so that the message takes its
            // place; Bar then draws a new one below.
            if (!line.empty())
                std::fprintf(stderr, "\r\033[K%s\n", line.c_str());
            Bar();
        } else {
            // Cuts off the ten characters of "qlxbatch: ", as the counter leads the line instead.
            // Without a terminal line has been filled by one of the branches above, so the cut
            // stays within it. A changed prefix needs a changed number here.
            std::fprintf(stderr, "[%d/%d] %s\n", done, total, line.substr(10).c_str());
        }
        std::fflush(stderr);
    }

    void End()
    {
        if (terminal)
            std::fprintf(stderr, "\n");
    }

private:
    static std::string Lower(const char* s)
    {
        std::string t(s);
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return t;
    }
    static std::string Fixed(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", v);
        return b;
    }

    void Bar()
    {
        constexpr int kWidth = 30;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // Multiplies before dividing, as whole numbers would otherwise give 0 until the end: 7 of
        // 20 fill 7 * 30 / 20 = 10 places. With no units the bar is full.
        const int filled = total > 0 ? done * kWidth / total : kWidth;
        std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kWidth - filled), '.') + "]";
        std::string rate = "-", left = "-";
        if (done > 0 && elapsed > 0) {
            // The average since the start, over all jobs together: 10 of 40 done in 20 seconds is
            // 0.5 a second, so the other 30 are put at 60 seconds, "1:00".
            const double perSecond = done / elapsed;
            rate = Fixed(perSecond);
            left = Duration((total - done) / perSecond);
        }
        std::fprintf(stderr, "\r\033[K%s %d/%d %ss  %s/s  %s left", bar.c_str(), done, total, word, rate.c_str(),
                     left.c_str());
    }

    std::mutex m;
    const int total;
    const char* word;
    const bool terminal;
    int done = 0;
    const Clock::time_point start = Clock::now();
};

// The state folder's lock, held while the summary and the shared output are
// written from every record: of runs ending together, the last writes all.
class CStateLock {
public:
    explicit CStateLock(const QString& stateDir)
    {
        fd = ::open(QFile::encodeName(stateDir + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits as long as another run holds the lock. A signal may break off the wait, which is
        // then begun again.
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~CStateLock()
    {
        // Closing the descriptor also gives up the lock, so the file itself can stay in the
        // folder.
        if (fd >= 0)
            ::close(fd);
    }
    bool Held() const { return fd >= 0; }

private:
    int fd = -1;
};

QByteArray SummaryLine(const CBatchUnit& unit, const Record* r, const QString& sharedOutput)
{
    QByteArray line = BatchCsvField(unit.name) + "," + BatchCsvField(unit.output.isEmpty() ? sharedOutput : unit.output);
    // The empty fields keep the five columns in place: "a,/out/a.tif,,,not done".
    if (!r)
        return line + ",,,not done\n";
    QString result = r->ok ? QStringLiteral("ok") : QStringLiteral("failed: ") + Local(r->error);
    if (r->ok && !r->note.empty())
        result += QStringLiteral(" (") + Local(r->note) + QLatin1Char(')');
    return line + "," + QByteArray::number(r->count) + "," + QByteArray::number(r->seconds, 'f', 3) + "," +
           BatchCsvField(result) + "\n";
}
}

QByteArray BatchCsvField(const QString& text)
{
    QByteArray b = text.toUtf8();
    if (!b.contains(',') && !b.contains('"') && !b.contains('\n') && !b.contains('\r'))
        return b;
    // Quotes inside are doubled before the outer pair is added: a"b becomes "a""b".
    b.replace("\"", "\"\"");
    return "\"" + b + "\"";
}

// True means that the argument was one of these options, even if its value was bad, so the caller
// must look at error before it goes on. i ends on the value, and the caller's loop steps past it.
// Fields are assigned even when error is set.
bool CBatchTreeOptions::TakeOption(const std::vector<std::string>& args, size_t& i, std::string& error)
{
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size())
            return false;
        out = args[++i];
        return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--jobs") {
        if (!value(v) || !ParseWhole(v, 1, 4096, n))
            error = "--jobs needs a whole number from 1 to 4096";
        jobs = static_cast<int>(n);
    } else if (a == "--memory") {
        if (!value(v) || !ParseWhole(v, 1, 1LL << 40, n))
            error = "--memory needs a whole number of megabytes above 0";
        // Megabytes to bytes; the limit of 2^40 above becomes 2^60, which still fits.
        memory = n << 20;
    } else if (a == "--shard") {
        // A missing value is treated like one without a slash. "2/3" gives k = 2 and n = 3, while
        // "4/3" fails on k > n.
        const size_t slash = value(v) ? v.find('/') : std::string::npos;
        long long k = 0;
        if (slash == std::string::npos || !ParseWhole(v.substr(0, slash), 1, 1 << 20, k) ||
            !ParseWhole(v.substr(slash + 1), 1, 1 << 20, n) || k > n)
            error = "--shard needs K/N with 1 <= K <= N, such as 2/3";
        shard = static_cast<int>(k);
        shards = static_cast<int>(n);
    } else if (a == "--summary") {
        if (!value(v) || v.empty())
            error = "--summary needs a file name";
        summary = Local(v);
    } else {
        return false;
    }
    return true;
}

long long BatchAvailableMemory()
{
    long long available = -1;
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        long long kb = 0;
        std::string unit;
        // Reads a name and a number, and the rest of the line is dropped as the unit. That works
        // for lines with and without "kB".
        while (meminfo >> key >> kb) {
            std::getline(meminfo, unit);
            if (key == "MemAvailable:") {
                available = kb * 1024;
                break;
            }
        }
    }
    // A control group (a cluster's job, a container) may allow less.
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    while (std::getline(self, line)) {
        // The entry of the unified hierarchy has the form "0::/path", and the path follows its
        // first three characters. Lines of the older hierarchies are passed over.
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
        long long max = -1, current = 0;
        std::ifstream fmax(dir + "/memory.max"), fcur(dir + "/memory.current");
        std::string text;
        // "max" means that the group has no limit. With a limit of 8 GB and 3 GB in use 5 GB are
        // left, and the smaller of that and the system's figure counts.
        if (fmax >> text && text != "max" && ParseWhole(text, 0, 1LL << 60, max) && fcur >> current) {
            const long long room = std::max(0LL, max - current);
            available = available < 0 ? room : std::min(available, room);
        }
    }
    // One gigabyte is assumed when neither source gave a figure above 0.
    return available > 0 ? available : 1LL << 30;
}

// k counts from 1 and remainders from 0: with n = 3, a name whose hash leaves 1 belongs to k = 2.
// For a given n a name falls into exactly one share, so runs that use the same n split the tree
// without talking to each other.
bool BatchInShard(const QString& name, int k, int n)
{
    if (n <= 1)
        return true;
    // FNV-1a over the UTF-8 name: the same on every machine.
    uint64_t h = 1469598103934665603ULL;
    for (const char c : name.toUtf8()) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // machines would disagree about a name's share.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return static_cast<int>(h % static_cast<uint64_t>(n)) == k - 1;
}

// options.stateDir and options.summary must be set by the caller. Returns 1 if a unit failed or if
// the shared output or the summary could not be written; units of other shards still to be done do
// not count as a failure.
int RunBatchTree(const CBatchTreeKind& kind, const CBatchTreeOptions& options)
{
    const QFileInfo rootInfo(options.root);
    if (!rootInfo.isDir())
        return BatchFail("'" + Text(options.root) + "' is not a folder");
    if (!QDir().mkpath(options.stateDir))
        return BatchFail("cannot make the folder '" + Text(options.stateDir) + "'");

    Walk walk{kind, rootInfo.absoluteFilePath(), {}, {}};
    // Outputs may lie inside the root, and without this the next walk would take them for inputs.
    // Canonical paths are compared, so another spelling of the same folder is recognised too.
    for (const QString& dir : {options.outputRoot, options.stateDir})
        if (!dir.isEmpty() && QFileInfo(dir).exists())
            walk.excluded << QFileInfo(dir).canonicalFilePath();
    walk.Folder(walk.root, {});
    std::vector<CBatchUnit>& units = walk.units;
    // The order by name decides the order of the work, the summary's lines and the rows given to
    // assemble, so it is the same for every shard.
    std::sort(units.begin(), units.end(), [](const CBatchUnit& a, const CBatchUnit& b) { return a.name < b.name; });

    const QString& sharedOutput = kind.sharedOutput;
    std::vector<QByteArray> signatures(units.size());
    std::vector<size_t> toMake;
    int mine = 0, complete = 0;
    QHash<QString, size_t> byOutput;
    std::vector<std::string> collision(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        CBatchUnit& u = units[i];
        if (kind.outputFor) {
            // Outputs are compared across the whole tree, not just this share, because two shards
            // could otherwise write one file. Both units of a pair are marked; a third with the
            // same output is paired with the second, so none of them is made.
            u.output = kind.outputFor(u.name);
            if (auto it = byOutput.find(u.output); it != byOutput.end()) {
                collision[i] = "its output '" + Text(u.output) + "' is also that of '" + Text(units[*it].name) + "'";
                collision[*it] = "its output '" + Text(u.output) + "' is also that of '" + Text(u.name) + "'";
            }
            byOutput.insert(u.output, i);
        }
        // Signed before the shard is checked, since the summary compares the records of other
        // shares with their signatures too.
        signatures[i] = Signature(kind.settings, walk.root, u);
        if (!BatchInShard(u.name, options.shard, options.shards))
            continue;
        ++mine;
        Record r;
        if (collision[i].empty() && ReadRecord(RecordPath(options.stateDir, u.name), u.name, r) &&
            Complete(r, signatures[i], u)) {
            ++complete;
            continue;
        }
        toMake.push_back(i);
    }

    // Jobs: the cores this process may use (a cluster's job or taskset gives
    // fewer than the machine has), as far as the largest footprint fits.
    const int cores = UsableCores();
    const long long budget = options.memory > 0 ? options.memory : BatchAvailableMemory() * 3 / 4;
    long long largest = 0;
    for (size_t i : toMake) {
        const long long estimate = kind.estimate ? kind.estimate(units[i]) : 0;
        // A footprint of 0 means that the size is not known, and such a unit takes nothing from
        // the budget. A stack of 1000 x 1000 pixels at 28 bytes each comes to 28000000 + 4194304
        // bytes, shown as 31 MB.
        units[i].footprint = estimate > 0 ? estimate + kJobBytes : 0;
        largest = std::max(largest, units[i].footprint);
    }
    int jobs = options.jobs > 0 ? options.jobs : cores;
    // With 12 GB to spend, a largest unit of 5 GB and 8 cores, 2 jobs run. A number given with
    // --jobs is not lowered here, but its workers still wait for room in the budget.
    if (options.jobs <= 0 && largest > 0)
        jobs = static_cast<int>(std::clamp<long long>(budget / largest, 1, cores));
    // No more jobs than units, yet at least 1 even when nothing is left to do, because the cores
    // are divided by it below. 16 cores and 6 jobs leave the image library 2 threads.
    jobs = std::max(1, std::min<int>(jobs, static_cast<int>(toMake.size())));
    // The image library's own threads only share the cores the jobs already
    // use (and each keeps a heap of its own): they get the cores left over.
    cv::setNumThreads(std::max(1, cores / jobs));

    std::string head = "qlxbatch: " + std::to_string(units.size()) + " " + kind.unitWord + "s";
    if (options.shards > 1)
        head += ", share " + std::to_string(options.shard) + "/" + std::to_string(options.shards) + " holds " +
                std::to_string(mine);
    head += ", " + std::to_string(complete) + " complete, " + std::to_string(toMake.size()) + " to do";
    if (!toMake.empty())
        head += " on " + std::to_string(jobs) + " jobs" +
                (largest > 0 ? " (each up to " + Megabytes(largest) + ", " + Megabytes(budget) + " for all)" : "");
    std::fprintf(stderr, "%s\n", head.c_str());

    std::atomic<int> failed{0};
    {
        CTreeProgress progress(static_cast<int>(toMake.size()), kind.unitWord);
        std::mutex m;
        std::condition_variable room;
        size_t next = 0;
        long long inFlight = 0;
        int running = 0;
        // Takes units until the queue is empty. The mutex guards next, inFlight and running, and
        // is not held while a unit is made.
        auto worker = [&] {
            for (;;) {
                size_t i;
                long long need;
                {
                    std::unique_lock lk(m);
                    if (next >= toMake.size())
                        return;
                    // The unit is taken before the wait, so a worker held up by a large one keeps
                    // it while others go on with smaller units behind it.
                    i = toMake[next++];
                    need = units[i].footprint;
                    // One at least always runs, however large.
                    room.wait(lk, [&] { return running == 0 || inFlight + need <= budget; });
                    inFlight += need;
                    ++running;
                }
                const CBatchUnit& u = units[i];
                const Clock::time_point t0 = Clock::now();
                CBatchOutcome o;
                // Units that cannot be made still pass through here, so that their reason gets a
                // record, a line of progress and a place in the summary.
                if (!u.problem.empty() || !collision[i].empty()) {
                    o.error = u.problem.empty() ? collision[i] : u.problem;
                } else {
                    if (!u.output.isEmpty()) {
                        // Leftovers can be removed without harm to another job of this run, since
                        // units that share an output never get this far.
                        QDir().mkpath(QFileInfo(u.output).absolutePath());
                        RemoveLeftovers(u.output);
                    }
                    try {
                        o = kind.work(u);
                    } catch (const std::exception&) {
                        // An exception that left the thread would end the whole process; here it
                        // costs this one unit and the worker goes on.
                        o = {};
                        o.error = "not enough memory";
                    }
                }
                Record r;
                r.signature = signatures[i];
                r.ok = o.ok;
                r.error = o.error;
                r.count = o.count;
                r.note = o.note;
                r.rows = o.rows;
                r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
                // Stamped once the work is over: Complete compares these values with the file on
                // the next run. Work that reports success without leaving a file counts as failed.
                if (o.ok && !u.output.isEmpty() && !Stamp(u.output, r.outputSize, r.outputTime)) {
                    r.ok = o.ok = false;
                    r.error = o.error = "the output '" + Text(u.output) + "' is missing after it was written";
                }
                const QString recordPath = RecordPath(options.stateDir, u.name);
                RemoveLeftovers(recordPath);
                QString why;
                // Without its record the unit would be made again next time and could not be shown
                // as done, so this too is a failure. A unit that had already failed keeps its
                // first reason.
                if (!SaveFileChecked(recordPath, EncodeRecord(u.name, r), &why) && o.ok) {
                    o.ok = false;
                    o.error = "cannot record that it is complete: " + Text(why);
                }
                if (!o.ok)
                    ++failed;
                progress.Finished(u, o, r.seconds, kind);
                // What the unit freed goes back to the system: a heap that keeps
                // it, cut up by the next unit's sizes, grows past the footprint.
                ::malloc_trim(0);
                {
                    std::lock_guard lk(m);
                    // The share is given back only after the memory has been, so the next unit
                    // does not start on top of it.
                    inFlight -= need;
                    --running;
                }
                // Wakes all waiting workers, since their needs differ: one woken alone might still
                // not fit while another would.
                room.notify_all();
            }
        };
        std::vector<std::thread> threads;
        // Starts at 1 because the calling thread is a worker as well. The units therefore get done
        // even if no thread can be started.
        for (int j = 1; j < jobs; ++j) {
            try {
                threads.emplace_back(worker);
            } catch (const std::system_error&) {
                break;  // fewer jobs
            }
        }
        worker();
        for (std::thread& t : threads)
            t.join();
        progress.End();
    }

    // Summary and shared output from every unit's record, whoever made it.
    CStateLock lock(options.stateDir);
    QByteArray summary = QByteArray(kind.unitTitle) + ",Output," + kind.countTitle + ",Seconds,Result\n";
    std::vector<QByteArray> rows;
    int notDone = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        Record r;
        // Read back from disk because other shards and earlier runs wrote some of the records. One
        // with another signature was made from inputs or settings that have since changed, and
        // counts as not done.
        const bool have = ReadRecord(RecordPath(options.stateDir, units[i].name), units[i].name, r) &&
                          r.signature == signatures[i];
        if (!have)
            ++notDone;
        summary += SummaryLine(units[i], have ? &r : nullptr, sharedOutput);
        // Rows are added in the order of the unit names, whatever order the jobs ended in. A
        // failed unit adds none.
        if (have && r.ok)
            rows.push_back(r.rows);
    }
    int status = failed > 0 ? 1 : 0;
    std::string error;
    // Runs even when units failed, so the shared output holds what could be made. An error here
    // sets the status to 1 but does not keep the summary from being written.
    if (kind.assemble && !kind.assemble(rows, error))
        status = BatchFail(error);
    const QString& summaryPath = options.summary;
    QString why;
    if (!SaveFileChecked(summaryPath, summary, &why))
        status = BatchFail("cannot write the summary '" + Text(summaryPath) + "': " + Text(why));
    std::string tail = "qlxbatch: " + std::to_string(toMake.size() - failed) + " made, " + std::to_string(failed) +
                       " failed, " + std::to_string(complete) + " were complete";
    if (notDone > 0 && options.shards > 1)
        tail += "; " + std::to_string(notDone) + " of other shares not done yet";
    std::fprintf(stderr, "%s; summary in %s\n", tail.c_str(), Text(summaryPath).c_str());
    return status;
}
