// The installed program: the files `cmake --install` puts into a prefix, the
// desktop entry and MIME type as the desktop tools read them, and the
// installed program starting where it cannot write beside itself.
#include "platform/CProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

QStringList FilesUnder(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun RunTool(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.output = QStringLiteral("timed out");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}
}

// The folder rule without the real executable: fake layouts in a temporary
// folder.
TEST(ProgramFolder, InstalledProgramsKeepTheirFilesPerUser)
{
    QTemporaryDir root;
    const QString prefix = root.filePath("usr");
    const QString packaged = prefix + "/share/qlxmeasure/QLXMeasure.ini";
    WriteFile(packaged, "[SYSTEM]\nGrabMode=1001\n");
    QDir().mkpath(prefix + "/bin");
    QDir().mkpath(root.filePath("build/bin"));  // a "bin" without the package's settings
    QDir().mkpath(root.filePath("tools"));
    const QString data = root.filePath("data");
    const QString user = data + "/qlxmeasure/";

    struct Case {
        const char* what;
        QString exeFolder, qlxHome, expected;
    } cases[] = {
        {"QLX_HOME wins", prefix + "/bin", root.filePath("home"), root.filePath("home") + "/"},
        {"a folder of its own", root.filePath("tools"), {}, root.filePath("tools") + "/"},
        {"a bin folder without the package", root.filePath("build/bin"), {}, root.filePath("build/bin") + "/"},
        {"installed", prefix + "/bin", {}, user},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgramFolderFor(c.exeFolder, c.qlxHome, data), c.expected) << c.what;
        EXPECT_EQ(QFileInfo::exists(user), QString(c.what) == "installed") << c.what;
    }
    EXPECT_EQ(PackageSettingsFile(prefix + "/bin"), packaged);
    EXPECT_EQ(ReadAll(user + "QLXMeasure.ini"), QByteArray("[SYSTEM]\nGrabMode=1001\n"));
    EXPECT_TRUE(QFileInfo(user + "QLXMeasure.ini").isWritable());

    // The user's own settings are never replaced by the package's.
    WriteFile(user + "QLXMeasure.ini", "[SYSTEM]\nGrabMode=2001\nScaleCnt=1\n");
    EXPECT_EQ(ProgramFolderFor(prefix + "/bin", {}, data), user);
    EXPECT_EQ(ReadAll(user + "QLXMeasure.ini"), QByteArray("[SYSTEM]\nGrabMode=2001\nScaleCnt=1\n"));
}

class Installed : public ::testing::Test {
protected:
    // One prefix with the program alone, one with the simulated camera too.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        for (const auto& [prefix, components] :
             {std::pair{Plain(), QStringList{}}, std::pair{WithCamera(), QStringList{"camsim"}}}) {
            const ToolRun r = RunTool(QStringLiteral(QLX_CMAKE_COMMAND),
                                  {"--install", QLX_BINARY_DIR, "--prefix", prefix});
            installLog += r.output;
            installed = installed && r.exitCode == 0;
            for (const QString& c : components) {
                const ToolRun rc = RunTool(QStringLiteral(QLX_CMAKE_COMMAND),
                                       {"--install", QLX_BINARY_DIR, "--prefix", prefix, "--component", c});
                installLog += rc.output;
                installed = installed && rc.exitCode == 0;
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed) << installLog.toStdString(); }

    static QString Plain() { return dir->filePath("plain"); }
    static QString WithCamera() { return dir->filePath("camera"); }

    // Starts the installed program as a user would, with no QLX_HOME and no
    // library path, and waits until its start-up has finished (the video
    // thread runs only after the main window exists) or the time is up.
    static bool StartsUp(const QString& prefix, const QString& user, const char* faults, QString* output)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QLX_HOME");
        env.remove("LD_LIBRARY_PATH");
        env.insert("HOME", user);
        env.insert("XDG_DATA_HOME", user + "/data");
        env.insert("XDG_CONFIG_HOME", user + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QLX_CAMSIM_FAIL", QString::fromLatin1(faults));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(prefix + "/bin/qlxmeasure", {});
        bool started = false;
        QByteArray out;
        for (int waited = 0; waited < 8000 && !started && p.state() != QProcess::NotRunning; waited += 100) {
            p.waitForReadyRead(100);
            out += p.readAll();
            started = out.contains("Video Control Thread Run");
        }
        p.kill();
        p.waitForFinished();
        *output = QString::fromUtf8(out + p.readAll());
        return started;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline bool installed = true;
    static inline QString installLog;
};

TEST_F(Installed, PutsTheProgramItsDesktopFilesAndOptionallyTheSimulatedCamera)
{
    const QStringList program = {"bin/qlxbatch",
                                 "bin/qlxmeasure",
                                 "share/applications/qlxmeasure.desktop",
                                 "share/icons/hicolor/scalable/apps/qlxmeasure.svg",
                                 "share/mime/packages/qlxmeasure.xml",
                                 "share/qlxmeasure/QLXMeasure.ini"};
    QStringList withCamera = program;
    withCamera << "lib/qlxmeasure/libICubeSDK.so" << "lib/qlxmeasure/libICubeSDKFiles.so";
    withCamera.sort();
    EXPECT_EQ(FilesUnder(Plain()), program);
    EXPECT_EQ(FilesUnder(WithCamera()), withCamera);
    for (const char* exe : {"bin/qlxmeasure", "bin/qlxbatch"})
        EXPECT_TRUE(QFileInfo(Plain() + "/" + exe).isExecutable()) << exe;
    // The package's settings make the camera optional.
    EXPECT_TRUE(ReadAll(Plain() + "/share/qlxmeasure/QLXMeasure.ini").contains("\nGrabMode=1001\n"));

    const ToolRun batch = RunTool(Plain() + "/bin/qlxbatch", {});
    EXPECT_NE(batch.exitCode, -1) << "the installed batch tool runs";
}

TEST_F(Installed, DesktopToolsAcceptTheEntryAndTheMimeType)
{
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    const QString mimeDb = QStandardPaths::findExecutable("update-mime-database");
    if (validate.isEmpty() || mimeDb.isEmpty())
        GTEST_SKIP() << "desktop-file-validate or update-mime-database is not installed (desktop-file-utils, "
                        "shared-mime-info)";
    const QString entry = Plain() + "/share/applications/qlxmeasure.desktop";
    const ToolRun v = RunTool(validate, {entry});
    EXPECT_EQ(v.exitCode, 0) << v.output.toStdString();
    EXPECT_EQ(v.output.trimmed(), QString()) << "not even a hint";
    const QByteArray text = ReadAll(entry);
    EXPECT_TRUE(text.contains("\nExec=qlxmeasure %f\n"));
    EXPECT_TRUE(text.contains("\nIcon=qlxmeasure\n"));
    EXPECT_TRUE(text.contains("application/x-qlx-measure;"));
    // The program names itself after the entry, so desktops match its window to it.
    EXPECT_EQ(QGuiApplication::desktopFileName() + ".desktop", QFileInfo(entry).fileName());

    // The MIME database built from the installed type maps *.qlx to it.
    const ToolRun m = RunTool(mimeDb, {Plain() + "/share/mime"});
    ASSERT_EQ(m.exitCode, 0) << m.output.toStdString();
    const QByteArray globs = ReadAll(Plain() + "/share/mime/globs2");
    EXPECT_TRUE(globs.contains(":application/x-qlx-measure:*.qlx")) << globs.constData();
}

// The installed program runs where it cannot write beside itself: its
// settings live in the user's data folder, started from the package's, in
// which the camera is optional; a key missing from the user's file keeps its
// built-in default (GrabMode 1, camera required). QLX_CAMSIM_FAIL=Open:-1 gives
// a camera that is found but cannot be opened, which ends the start-up only
// when the camera is required, and without any message before that.
TEST_F(Installed, StartsWithoutACameraAndKeepsItsSettingsPerUser)
{
    struct Case {
        const char* what;
        QByteArray settings;  // the user's file before the start; empty: none
        const char* faults;
        bool starts;
    } cases[] = {
        {"first start: the package's settings", {}, "Open:-1", true},
        {"no GrabMode key: camera required", "[SYSTEM]\nScaleCnt=0\n", "Open:-1", false},
        {"camera required and found through the run path", "[SYSTEM]\nGrabMode=1\n", "", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir user;
        const QString settings = user.filePath("data/qlxmeasure/QLXMeasure.ini");
        if (!c.settings.isEmpty())
            WriteFile(settings, c.settings);
        QString output;
        EXPECT_EQ(StartsUp(WithCamera(), user.path(), c.faults, &output), c.starts) << c.what << "\n"
                                                                                    << output.toStdString();
        const QByteArray kept = ReadAll(settings);
        if (c.settings.isEmpty())
            EXPECT_TRUE(kept.contains("\nGrabMode=1001\n")) << c.what;
        else
            EXPECT_EQ(kept, c.settings) << c.what << ": the user's file is not replaced";
    }
    EXPECT_EQ(FilesUnder(WithCamera()).filter("QLXMeasure.ini"), QStringList{"share/qlxmeasure/QLXMeasure.ini"})
        << "nothing is written into the prefix";
}
