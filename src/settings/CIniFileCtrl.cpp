/*
 * Reads and writes key=value lines in one section of a settings file, keeping the file as a list
 * of raw lines so that a write leaves the other lines' text alone. Outside a batch each lookup
 * loads the file afresh, and each write loads it, changes or adds its line and stores it whole.
 * BeginBatch() loads the document once; lookups and writes then work on that copy until EndBatch()
 * stores it or DiscardBatch() drops it. Typed reads and writes convert to and from text on top of
 * Lookup(), ReadString() and WriteString().
 */
#include "settings/CIniFileCtrl.h"

#include "platform/CProgramFolder.h"
#include "platform/CRegularFile.h"
#include "platform/CheckedSave.h"
#include "platform/FormatC.h"
#include "settings/CLog.h"

#include <QFile>
#include <cstdlib>
#include <cstring>

struct CIniFileCtrl::Document {
    QList<QByteArray> lines;   // without their line ends
    QByteArray eol = "\n";
};

namespace {
QString TrimmedText(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed(); }

bool IsSectionLine(const QByteArray& line, QString* name)
{
    QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return false;
    int close = t.indexOf(']');
    if (close < 0)
        return false;
    if (name)
        *name = TrimmedText(t.mid(1, close - 1));
    return true;
}

bool SplitKey(const QByteArray& line, QString& key, QByteArray& value)
{
    // Only the first '=' splits, so Name = "a=b" gives the key Name and the value a=b.
    int eq = line.indexOf('=');
    if (eq < 0)
        return false;
    key = TrimmedText(line.left(eq));
    value = line.mid(eq + 1).trimmed();
    // The profile calls drop one pair of surrounding quotes.
    if (value.size() >= 2 && ((value.startsWith('"') && value.endsWith('"')) ||
                              (value.startsWith('\'') && value.endsWith('\''))))
        value = value.mid(1, value.size() - 2);
    return !key.isEmpty();
}

// Index range [begin, end) of the section's body, or begin = -1.
void FindSection(const QList<QByteArray>& lines, int& headerLine, int& end)
{
    headerLine = -1;
    end = -1;
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (!IsSectionLine(lines[i], &name))
            continue;
        // Tested before the name, so any next header ends the body, even a second one of the same
        // name: only the first such section counts.
        if (headerLine >= 0) {
            end = i;
            return;
        }
        if (name.compare(QLatin1String(CIniFileCtrl::SECTION), Qt::CaseInsensitive) == 0)
            headerLine = i;
    }
    if (headerLine >= 0)
        end = lines.size();
}
}

CIniFileCtrl::CIniFileCtrl() : path(QStringLiteral("Default.ini")), folder(ProgramFolder()) {}
CIniFileCtrl::~CIniFileCtrl() = default;
// An open batch and the last write error stay with the original; the copy starts with neither.
CIniFileCtrl::CIniFileCtrl(const CIniFileCtrl& other) : path(other.path), folder(other.folder) {}
CIniFileCtrl& CIniFileCtrl::operator=(const CIniFileCtrl& other)
{
    path = other.path;
    folder = other.folder;
    return *this;
}

std::unique_ptr<CIniFileCtrl::Document> CIniFileCtrl::LoadDocument() const
{
    auto doc = std::make_unique<Document>();
    // Anything but a regular file (a FIFO would block the program) reads as missing.
    QByteArray all;
    std::string why;
    if (!CRegularFile::ReadAll(path, all, why))
        return doc;
    // A byte order mark would stick to the first line and hide a section header there; it is not
    // written back.
    if (all.startsWith("\xEF\xBB\xBF"))
        all.remove(0, 3);
    // One CRLF anywhere makes every line end in CRLF when the document is stored.
    if (all.contains("\r\n"))
        doc->eol = "\r\n";
    doc->lines = all.split('\n');
    // Text ending in a newline splits into an extra empty piece; kept, it would add a blank line
    // at each store.
    if (!doc->lines.isEmpty() && doc->lines.last().isEmpty())
        doc->lines.removeLast();
    for (QByteArray& l : doc->lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return doc;
}

bool CIniFileCtrl::StoreDocument(const Document& doc) const
{
    QByteArray out;
    for (const QByteArray& l : doc.lines) {
        out += l;
        out += doc.eol;
    }
    // A failed write keeps the old file: settings are never replaced by half of them.
    QString why;
    if (!SaveFileChecked(path, out, &why)) {
        lastWriteError = why;
        Log(LogInstance(), LOG_INFO, "cannot write settings file %s: %s", qUtf8Printable(path), qUtf8Printable(why));
        return false;
    }
    lastWriteError.clear();
    return true;
}

bool CIniFileCtrl::Lookup(const Document& doc, const QString& key, QString& value) const
{
    int header, end;
    FindSection(doc.lines, header, end);
    if (header < 0)
        return false;
    for (int i = header + 1; i < end; ++i) {
        QString k;
        QByteArray v;
        if (SplitKey(doc.lines[i], k, v) && k.compare(key.trimmed(), Qt::CaseInsensitive) == 0) {
            value = QString::fromUtf8(v);
            return true;
        }
    }
    return false;
}

bool CIniFileCtrl::WriteString(const QString& key, const QString& value)
{
    std::unique_ptr<Document> loaded;
    Document* doc = batch.get();
    if (!doc) {
        loaded = LoadDocument();
        doc = loaded.get();
    }
    const QByteArray line = key.toUtf8() + '=' + value.toUtf8();
    int header, end;
    FindSection(doc->lines, header, end);
    if (header < 0) {
        if (!doc->lines.isEmpty() && !doc->lines.last().trimmed().isEmpty())
            doc->lines.append(QByteArray());
        doc->lines.append(QByteArray("[") + SECTION + "]");
        doc->lines.append(line);
    } else {
        bool replaced = false;
        for (int i = header + 1; i < end && !replaced; ++i) {
            QString k;
            QByteArray v;
            if (SplitKey(doc->lines[i], k, v) && k.compare(key, Qt::CaseInsensitive) == 0) {
                doc->lines[i] = line;
                replaced = true;
            }
        }
        if (!replaced) {
            // Steps back over blank lines so the new key joins the others: with the header at 0,
            // a=1, a blank and [B] at 3, it goes in at 2.
            int at = end;
            while (at > header + 1 && doc->lines[at - 1].trimmed().isEmpty())
                --at;
            doc->lines.insert(at, line);
        }
    }
    // In a batch, true means only that the change is held in memory; a failed write shows up in
    // EndBatch().
    return batch ? true : StoreDocument(*doc);
}

bool CIniFileCtrl::Lookup(const QString& key, QString& value) const
{
    if (batch)
        return Lookup(*batch, key, value);
    const std::unique_ptr<Document> loaded = LoadDocument();
    return Lookup(*loaded, key, value);
}

QString CIniFileCtrl::ReadString(const QString& key, const QString& defaultValue) const
{
    QString value;
    if (!Lookup(key, value))
        return defaultValue.left(32767);
    return value.left(32767);
}

int32_t CIniFileCtrl::TextToLong(const QString& text)
{
    const QByteArray b = text.toUtf8();
    const char* p = b.constData();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = (*p++ == '-');
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // The cap keeps v small enough that the next v * 10 cannot overflow 64 bits. "4294967295"
        // becomes -1 after the casts, which carry an unsigned value through as its bit pattern.
        if (v > 0xFFFFFFFFLL)
            v = 0xFFFFFFFFLL;  // saturate; values beyond 32 bits are not meaningful here
    }
    return static_cast<int32_t>(static_cast<uint32_t>(neg ? -v : v));
}

double CIniFileCtrl::TextToDouble(const QString& text)
{
    const QByteArray b = text.toUtf8();
    // The files always use '.', whatever locale the process runs in.
    const char* end = nullptr;
    double v = ParseDoubleC(b.constData(), &end);
    return end == b.constData() ? 0.0 : v;
}

int32_t CIniFileCtrl::ReadInt(const QString& key, int32_t defaultValue) const
{
    QString value;
    if (!Lookup(key, value))
        return defaultValue;
    return TextToLong(value);
}

void CIniFileCtrl::WriteInt(const QString& key, int32_t value) { WriteString(key, QString::number(value)); }

double CIniFileCtrl::ReadDouble(const QString& key, double defaultValue) const
{
    // The default passes through six-decimal text too, so 0.1234567 comes back as 0.123457.
    return TextToDouble(ReadString(key, QString::asprintf("%.6f", defaultValue)));
}

bool CIniFileCtrl::WriteDouble(const QString& key, double value)
{
    return WriteString(key, QString::asprintf("%.6f", value));
}

int32_t CIniFileCtrl::ReadULong(const QString& key, uint32_t defaultValue) const
{
    // Values above 2147483647 come back negative with the same 32 bits; a cast to uint32_t regains
    // them.
    return TextToLong(ReadString(key, QString::asprintf("%lu", static_cast<unsigned long>(defaultValue))));
}

bool CIniFileCtrl::WriteULong(const QString& key, uint32_t value)
{
    return WriteString(key, QString::asprintf("%lu", static_cast<unsigned long>(value)));
}

// Loads from the file, so calling it during an open batch drops the writes collected so far.
void CIniFileCtrl::BeginBatch() { batch = LoadDocument(); }

bool CIniFileCtrl::EndBatch()
{
    if (!batch)
        return false;
    // Moved out first, so the batch is closed even when storing fails, and later calls go to the
    // file again.
    std::unique_ptr<Document> doc = std::move(batch);
    return StoreDocument(*doc);
}

void CIniFileCtrl::DiscardBatch() { batch.reset(); }
