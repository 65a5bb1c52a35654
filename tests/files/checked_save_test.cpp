// The shared save itself: what replacing a file keeps of the old one, and
// the targets it refuses.
#include "files/FileWriters.h"
#include "platform/CheckedSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
}

TEST(CheckedSave, ReplacingKeepsModeAndLinks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.ini"));
    ASSERT_TRUE(Put(file, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    QString error;
    ASSERT_TRUE(SaveFileChecked(file, QByteArray("new"), &error)) << error.toStdString();
    EXPECT_EQ(Bytes(file), QByteArray("new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A link to the settings elsewhere stays a link; the file it names changes.
    const QString link = dir.filePath(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(SaveFileChecked(link, QByteArray("through the link"), &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Bytes(file), QByteArray("through the link"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System).size(), 2);
}

TEST(CheckedSave, RefusedTargetsAndWritersLeaveNothing)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.qlx"));
    ASSERT_TRUE(Put(kept, "old"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.csv")));
    struct Case {
        const char* what;
        QString path;
        CheckedWriter write;
        const char* says;
    } cases[] = {
        {"no name", QString(), [](QIODevice&, QString&) { return true; }, "no file name"},
        {"a folder", dir.filePath(QStringLiteral("folder.csv")), [](QIODevice&, QString&) { return true; },
         "folder"},
        {"no such folder", dir.filePath(QStringLiteral("missing/a.csv")), [](QIODevice&, QString&) { return true; },
         ""},
        {"the writer gives up half way", kept,
         [](QIODevice& out, QString& why) {
             out.write("half");
             why = QStringLiteral("the encoder failed");
             return false;
         },
         "the encoder failed"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(SaveFileChecked(c.path, c.write, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.what << ": " << error.toStdString();
    }
    EXPECT_EQ(Bytes(kept), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("folder.csv"), QStringLiteral("kept.qlx")}));
}

class EveryWriterReplacing : public ::testing::TestWithParam<Writer> {};

// A file reached through a link, with a mode of its own: every writer
// changes the file the link names and keeps the mode.
TEST_P(EveryWriterReplacing, KeepsModeAndLinks)
{
    const Writer& w = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString real = dir.filePath(QStringLiteral("real/") + QLatin1String(w.file));
    QString error;
    ASSERT_TRUE(w.write(real, 0, error)) << error.toStdString();
    const QByteArray old = Bytes(real);
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    const QString link = dir.filePath(QLatin1String(w.file));
    ASSERT_TRUE(QFile::link(real, link));

    ASSERT_TRUE(w.write(link, 1, error)) << w.name << ": " << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << w.name;
    EXPECT_TRUE(Bytes(real) != old) << w.name << ": the named file is unchanged";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << w.name;
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QLatin1String(w.file)})
        << w.name;
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, EveryWriterReplacing, ::testing::ValuesIn(WRITERS),
                         WriterTestName);

namespace {
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
}

// What a killed save left beside a target (its scratch file, an old
// content it kept) goes at the next save of that target; the scratch file
// of a save still running, and anything not ours, stays.
TEST(CheckedSave, TheNextSaveRemovesOurLeftoversOnly)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(Put(target, "old"));
    const QStringList dead = {QStringLiteral(".a.png.qlx-save-k3x9qz"), QStringLiteral(".a.png.qlx-old-0abcde")};
    const QStringList kept = {QStringLiteral(".a.png.qlx-save-live01"), QStringLiteral("a.png.backup"),
                              QStringLiteral(".b.png.qlx-save-k3x9qz"), QStringLiteral(".a.png.qlx-save-toolong")};
    for (const QString& name : dead + kept)
        ASSERT_TRUE(Put(dir.filePath(name), "left"));
    // The live one is held, as its writer holds it.
    const int live = ::open(QFile::encodeName(dir.filePath(kept[0])).constData(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    QString error;
    ASSERT_TRUE(SaveFileChecked(target, QByteArray("new"), &error)) << error.toStdString();
    ::close(live);
    EXPECT_EQ(Bytes(target), QByteArray("new"));
    QStringList expected = kept;
    expected << QStringLiteral("a.png");
    expected.sort();
    EXPECT_EQ(Entries(dir.path()), expected);
}

// Files saved as one: all new, or (when one cannot be written) all as they
// were, and nothing left beside them.
TEST(CheckedSave, ASetChangesTogetherOrNotAtAll)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.qlx")), b = dir.filePath(QStringLiteral("a.bmp"));
    ASSERT_TRUE(Put(a, "old a"));
    auto bytes = [](const char* text) {
        return [text](QIODevice& out, QString&) { return out.write(text) == qint64(std::strlen(text)); };
    };
    const CheckedWriter refuses = [](QIODevice& out, QString& why) {
        out.write("half");
        why = QStringLiteral("the encoder failed");
        return false;
    };
    CheckedSetResult r = SaveFilesChecked({{a, bytes("new a")}, {b, refuses}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.why, QStringLiteral("the encoder failed"));
    EXPECT_TRUE(r.notRestored.isEmpty());
    EXPECT_EQ(Bytes(a), QByteArray("old a"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.qlx")});

    r = SaveFilesChecked({{a, bytes("new a")}, {b, bytes("new b")}});
    ASSERT_TRUE(r.ok) << r.why.toStdString();
    EXPECT_EQ(Bytes(a), QByteArray("new a"));
    EXPECT_EQ(Bytes(b), QByteArray("new b"));
    EXPECT_EQ(Entries(dir.path()), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("a.qlx")}));
    // Nothing of the set is left in the program folder either.
    EXPECT_TRUE(Entries(RecoveryFolder()).isEmpty()) << Entries(RecoveryFolder()).join(' ').toStdString();
}

// Two saves that want the same new name in the same second: each gets a
// name of its own, and neither replaces the other.
TEST(CheckedSave, NewFilesNeverTakeATakenName)
{
    QTemporaryDir dir;
    auto name = [&](int n) {
        return dir.filePath(n == 0 ? QStringLiteral("Book_1.xlsx") : QStringLiteral("Book_1_%1.xlsx").arg(n + 1));
    };
    ASSERT_TRUE(Put(name(0), "someone else's"));
    QStringList given;
    for (const char* content : {"first", "second"}) {
        QString path, error;
        ASSERT_TRUE(SaveNewFileChecked(
            name,
            [content](const QString& scratch, QString&) { return Put(scratch, content); }, &path, &error))
            << error.toStdString();
        given << QFileInfo(path).fileName();
        EXPECT_EQ(Bytes(path), QByteArray(content));
    }
    EXPECT_EQ(given, (QStringList{QStringLiteral("Book_1_2.xlsx"), QStringLiteral("Book_1_3.xlsx")}));
    EXPECT_EQ(Bytes(name(0)), QByteArray("someone else's"));
    EXPECT_EQ(Entries(dir.path()).size(), 3);
}

// A pipe or a device named as the file to write (a FIFO, /dev/stdout) gets
// the bytes and stays what it is: nothing is renamed over it. A pipe that
// nobody reads is refused at once, without waiting for a reader.
TEST(CheckedSave, APipeGetsTheBytesAndStaysAPipe)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString error;
    EXPECT_FALSE(SaveFileChecked(fifo, QByteArray("nobody"), &error));
    EXPECT_FALSE(error.isEmpty());

    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(SaveFileChecked(fifo, QByteArray("through the pipe"), &error)) << error.toStdString();
    char got[64] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_EQ(QByteArray(got), QByteArray("through the pipe"));
    ::close(reader);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("out.csv")});
}
