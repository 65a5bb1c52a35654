// The shared save itself: what replacing a file keeps of the old one, and
// the targets it refuses.
#include "files/FileWriters.h"
#include "platform/CheckedSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
