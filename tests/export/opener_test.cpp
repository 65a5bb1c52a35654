// When the desktop's opener (xdg-open) starts but finds no program for the
// workbook or the mail address, the operator is told, as when no opener
// starts at all: through the main frame, with the real xdg-open in a desktop
// that has no program for anything.
#include "app/WiredFrameFixture.h"
#include "app/ui/CAboutDlg.h"
#include "common/CScopedEnv.h"
#include "common/WaitFor.h"
#include "platform/CShell.h"
#include "platform/CommandIds.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class NoProgramDesktop : public WiredFrameTest {
protected:
    void SetUp() override
    {
        if (Shell().FindOnPath(QStringLiteral("xdg-open")).isEmpty())
            GTEST_SKIP() << "xdg-open (Debian xdg-utils) is not installed";
        WiredFrameTest::SetUp();
        // No desktop, no program lists, no browser: xdg-open finds nothing.
        const QByteArray d = QFile::encodeName(desk.path());
        env.Set("HOME", d.constData());
        for (const char* var : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            env.Set(var, d.constData());
        env.Set("BROWSER", "/nonexistent-browser");
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"})
            env.Set(var, nullptr);
        env.Set("TMPDIR", QFile::encodeName(exports.path()).constData());
        CreateFrame();
        QApplication::processEvents();
    }
    QTemporaryDir desk, exports;
    CScopedEnv env;
};
}

TEST_F(NoProgramDesktop, AnExcelExportNoProgramOpensIsToldWithItsPlace)
{
    app->document.measure.Add(ComputeLine, {0, 0}, {30, 40});
    ASSERT_TRUE(frame->ExecuteCommand(ID_MEASURE_EXPORT_EXCEL));
    ASSERT_TRUE(WaitFor([&] { return !prompter->messages.isEmpty(); }, 30000)) << "nothing was said";
    const QString told = prompter->messages[0].text;
    EXPECT_TRUE(told.startsWith(QStringLiteral("Excelファイルを開くアプリケーションが見つかりません。"))) << told.toStdString();
    // The workbook is there, and the message says where.
    const QStringList folders = QDir(exports.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QStringList books = QDir(exports.filePath(folders[0])).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
    ASSERT_EQ(books.size(), 1);
    EXPECT_TRUE(told.contains(books[0])) << told.toStdString();
}

TEST_F(NoProgramDesktop, TheInquiryWithoutAMailProgramIsTold)
{
    frame->modalRunner = [](QDialog& d) {
        if (auto* about = qobject_cast<CAboutDlg*>(&d))
            QTest::mouseClick(about->inquiryButton(), Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    ASSERT_TRUE(frame->ExecuteCommand(ID_APP_ABOUT));
    ASSERT_TRUE(WaitFor([&] { return !prompter->messages.isEmpty(); }, 30000)) << "nothing was said";
    EXPECT_TRUE(prompter->messages[0].text.startsWith(QString::fromUtf8("メールソフトを起動できませんでした。")))
        << prompter->messages[0].text.toStdString();
    EXPECT_TRUE(prompter->messages[0].text.contains(QStringLiteral("support@")));
}
