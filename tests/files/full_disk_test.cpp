// Every writer on a full disk: the file that was there stays byte for byte,
// nothing half-written is left beside it, and the failure is told as such.
#include "files/FileWriters.h"
#include "files/SmallDisk.h"

#include "app/ui/CAppRoot.h"
#include "shell/CUserSettings.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "history/CImageHistory.h"
#include "image/CImageMem.h"
#include "measure/CImageMeasure.h"
#include "platform/JapaneseReason.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <memory>

namespace {
class FullDisk : public ::testing::TestWithParam<Writer> {};
}

// With no room at all, and with room for a part of the new file (a short
// write, then the failure) where the new file is larger than that room.
TEST_P(FullDisk, KeepsTheOldFileAndTellsWhy)
{
    const Writer& w = GetParam();
    QTemporaryDir scratch;
    const QString sample = scratch.filePath(QString::fromLatin1(w.file));
    QString error;
    ASSERT_TRUE(w.write(sample, 1, error)) << w.name << ": " << error.toStdString();
    for (const qint64 room : {qint64(0), qint64(4096)}) {
        if (room > 0 && QFileInfo(sample).size() <= 2 * room)
            continue;
        CSmallDisk disk;
        const QString path = disk.Path(QString::fromLatin1(w.file));
        ASSERT_TRUE(w.write(path, 0, error)) << error.toStdString();
        const QByteArray old = Bytes(path);
        ASSERT_FALSE(old.isEmpty());
        const QStringList before = disk.Files();

        disk.Fill();
        disk.Free(room);
        const QString expected = disk.ExpectedError();
        const int rc = disk.Run([&] {
            QString why;
            if (w.write(path, 1, why))
                return 2;
            std::fprintf(stderr, "%s: %s\n", w.name, qUtf8Printable(why));
            // Under the size limit the workbook's library fails first, and
            // its words do not always say why.
            return why.contains(expected) || (!disk.IsTmpfs() && QLatin1String(w.name) == QLatin1String("workbook"))
                       ? 0
                       : 1;
        });
        EXPECT_EQ(rc, 0) << w.name << ", room " << room << ": 2 = success reported, 1 = not told as '"
                         << expected.toStdString() << "'";
        EXPECT_EQ(Bytes(path), old) << w.name << ", room " << room;
        EXPECT_EQ(disk.Files(), before) << w.name << ", room " << room;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, FullDisk, ::testing::ValuesIn(WRITERS),
                         WriterTestName);

// The history writes its bitmaps, then its flags: a bitmap that did not fit
// is not flagged, and the older bitmap of that number is neither damaged nor
// brought back at the next start.
TEST(FullDiskHistory, AnEntryWhoseBitmapFailedIsNotFlagged)
{
    CSmallDisk disk;
    const QByteArray oldHome = qgetenv("QLX_HOME");
    qputenv("QLX_HOME", QFile::encodeName(disk.Path(QString())));
    {
        CImageHistory before;
        before.entries[0].enabled = 1;
        before.entries[0].image.Create(4, 4, 8, 3);
        before.entries[0].image.image->setTo(cv::Scalar::all(77));
        ASSERT_TRUE(before.Save());
    }
    const QByteArray oldBitmap = Bytes(CImageHistory::BitmapPath(0));
    ASSERT_FALSE(oldBitmap.isEmpty());

    // Leave room for the flags file only: the new, larger bitmap cannot fit.
    QFile(CImageHistory::Folder() + QStringLiteral("/Thumbnail.ini")).remove();
    disk.Fill();
    disk.Free(8192);
    CImageHistory now;
    now.entries[0].enabled = 1;
    now.entries[0].image.Create(200, 200, 8, 3);
    now.entries[0].image.image->setTo(cv::Scalar::all(5));
    const int rc = disk.Run([&] { return now.Save() ? 1 : 0; });
    EXPECT_EQ(rc, 0) << "a failed bitmap is reported";

    EXPECT_EQ(Bytes(CImageHistory::BitmapPath(0)), oldBitmap);
    CImageHistory after;
    after.Load();
    EXPECT_EQ(after.entries[0].enabled, 0);
    EXPECT_FALSE(after.entries[0].image.HasImage());
    qputenv("QLX_HOME", oldHome);
}

// The per-user layout file goes through QSettings, which commits whatever it
// is given: its INI text is checked the same way.
TEST(FullDiskLayout, UserSettingsKeepTheirFile)
{
    CSmallDisk disk;
    const QByteArray oldHome = qgetenv("QLX_HOME");
    qputenv("QLX_HOME", QFile::encodeName(disk.Path(QString())));
    const QString file = disk.Path(QStringLiteral("UserSettings.ini"));
    {
        auto settings = UserSettings();
        settings->setValue(QStringLiteral("Frame/state"), QByteArray(16, 'a'));
        settings->setValue(QStringLiteral("ApplicationLook"), 7);
    }
    const QByteArray old = Bytes(file);
    ASSERT_FALSE(old.isEmpty());
    disk.Fill();
    disk.Free(4096);  // the new text fits in part: a short write, then the failure
    const int rc = disk.Run([&] {
        auto settings = UserSettings();
        settings->setValue(QStringLiteral("Frame/state"), QByteArray(9000, 'b'));
        settings->sync();
        return settings->status() == QSettings::NoError ? 1 : 0;
    });
    EXPECT_EQ(rc, 0) << "the failure shows in the status";
    EXPECT_EQ(Bytes(file), old);
    // Read from a copy: this process's QSettings still hold the unsaved values.
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("copy.ini"));
    ASSERT_TRUE(QFile::copy(file, copy));
    QSettings back(copy, QSettings::IniFormat);
    EXPECT_EQ(back.value(QStringLiteral("ApplicationLook")).toInt(), 7);
    EXPECT_EQ(back.value(QStringLiteral("Frame/state")).toByteArray(), QByteArray(16, 'a'));
    qputenv("QLX_HOME", oldHome);
}

// The program's own exit: the calibrated settings survive a full disk and the
// operator is told.
TEST(FullDiskSettings, ExitKeepsTheSettingsAndSaysSo)
{
    if (!CSmallDisk().IsTmpfs())
        GTEST_SKIP() << "no tmpfs can be mounted here; the settings writer is covered under the size limit above";
    CSmallDisk disk;
    const QByteArray oldHome = qgetenv("QLX_HOME");
    qputenv("QLX_HOME", QFile::encodeName(disk.Path(QString())));
    const QString ini = disk.Path(QStringLiteral("QLXMeasure.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[SYSTEM]\nGrabMode=0\nScaleCnt=1\nScaleUnit0=0\nScaleMag0=0.500000\nScaleName0=x10\n");
    }
    const QByteArray old = Bytes(ini);
    CScopedPrompter p;
    {
        CAppRoot app;
        app.systemProperty.Load(QStringLiteral("QLXMeasure.ini"));
        ASSERT_DOUBLE_EQ(app.systemProperty.scales[0].factor, 0.5);
        disk.Fill();
        app.ExitInstance();
    }
    EXPECT_EQ(Bytes(ini), old);
    bool told = false;
    for (const auto& m : p.prompter.messages)
        told = told || (m.text.contains(QStringLiteral("設定ファイルを保存できませんでした")) &&
                        m.text.contains(JapaneseReason(disk.ExpectedError())));
    EXPECT_TRUE(told);
    qputenv("QLX_HOME", oldHome);
}

// The batch tool's outputs: on failure one line on standard error, a non-zero
// exit, and the old output untouched.
TEST(FullDiskBatch, OutputsKeepTheOldFile)
{
    QTemporaryDir inputs;
    const QString qlx = inputs.filePath(QStringLiteral("in.qlx"));
    ASSERT_EQ(Lines(100)->WriteMeasureFile(qlx), 0);
    QStringList sources;
    for (int i = 0; i < 2; ++i) {
        CImageMem m;
        m.Create(64, 48, 8, 3);
        cv::randu(*m.image, cv::Scalar::all(0), cv::Scalar::all(255));
        sources << inputs.filePath(QStringLiteral("s%1.bmp").arg(i));
        ASSERT_TRUE(m.SaveChecked(sources.last()));
    }
    struct Case {
        const char* what;
        const char* output;
        QStringList args;
    };
    CSmallDisk disk;
    const Case cases[] = {
        {"csv", "out.csv", {QStringLiteral("csv"), qlx, disk.Path(QStringLiteral("out.csv"))}},
        {"fuse", "out.tif",
         QStringList{QStringLiteral("fuse"), QStringLiteral("--output"), disk.Path(QStringLiteral("out.tif"))} +
             sources},
        {"fuse to PNG", "out.png",
         QStringList{QStringLiteral("fuse"), QStringLiteral("--output"), disk.Path(QStringLiteral("out.png"))} +
             sources},
    };
    for (const Case& c : cases) {
        QFile f(disk.Path(QString::fromLatin1(c.output)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old output");
    }
    const QStringList before = disk.Files();
    disk.Fill();
    for (const Case& c : cases) {
        const QStringList command = disk.Command(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), c.args);
        QProcess p;
        p.start(command.first(), command.mid(1));
        ASSERT_TRUE(p.waitForFinished(60000)) << c.what;
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_NE(p.exitCode(), 0) << c.what;
        EXPECT_TRUE(err.startsWith(QStringLiteral("qlxbatch: ")) && err.count(QLatin1Char('\n')) == 1)
            << c.what << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(disk.ExpectedError())) << c.what << ": " << err.toStdString();
        EXPECT_EQ(Bytes(disk.Path(QString::fromLatin1(c.output))), QByteArray("old output")) << c.what;
    }
    EXPECT_EQ(disk.Files(), before);

    // Results on standard output, into a disk that is always full.
    QProcess cells;
    cells.setStandardOutputFile(QStringLiteral("/dev/full"));
    cells.start(QStringLiteral(QLX_BINARY_DIR "/qlxbatch"), {QStringLiteral("cells"), sources.first()});
    ASSERT_TRUE(cells.waitForFinished(60000));
    const QString err = QString::fromUtf8(cells.readAllStandardError());
    EXPECT_EQ(cells.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(cells.exitCode(), 0);
    EXPECT_TRUE(err.contains(QStringLiteral("qlxbatch: cannot write the results: ") + WriteErrorText(ENOSPC)))
        << err.toStdString();
}
