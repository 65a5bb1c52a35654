// The prompter's one-file dialogs: what they ask the dialog, what they give
// back, and the overwrite question before a save replaces a file.
#include "common/CScriptedPrompter.h"
#include "image/CImageFileRules.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Changes only the part after the last slash, so the folder is still found: "/tmp/x/old.csv"
// becomes "/tmp/x/OLD.CSV". Without a slash, lastIndexOf gives -1, the left part is empty and the
// whole text is put in capitals.
QString Upper(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + path.mid(slash + 1).toUpper();
}

TEST(PrompterFiles, OpenAsksForAnExistingFileAndGivesItsType)
{
    CScopedPrompter p;
    p->AnswerFile(QStringLiteral("/data/a.tif"), 2);
    // Starts at -1, a value the scripted answer does not use, so a written type can be told from
    // one left alone.
    int type = -1;
    FileDialogOptions options;
    options.filterIndex = &type;
    EXPECT_EQ(Prompter().OpenFileName(QStringLiteral("B (*.bmp)|*.bmp||"), QStringLiteral("bmp"),
                                       QStringLiteral("*.bmp"), options),
              QStringLiteral("/data/a.tif"));
    // An ASSERT, because the lines below index the first request.
    ASSERT_EQ(p->fileRequests.size(), 1);
    const FileDialogRequest& r = p->fileRequests[0];
    EXPECT_FALSE(r.save);
    EXPECT_TRUE(r.mustExist);
    EXPECT_EQ(r.filter, QStringLiteral("B (*.bmp)|*.bmp||"));
    EXPECT_EQ(r.defaultExt, QStringLiteral("bmp"));
    EXPECT_EQ(r.initialName, QStringLiteral("*.bmp"));
    EXPECT_EQ(type, 2);

    // Cancelled: no name, and the type is left alone.
    type = -1;
    // The one queued answer is used up by now, and a dialog without an answer counts as cancelled.
    EXPECT_TRUE(Prompter().OpenFileName(QString(), QString(), QString(), options).isEmpty());
    EXPECT_EQ(type, -1);
    EXPECT_TRUE(p->messages.isEmpty());
}

TEST(PrompterFiles, SaveAsksBeforeReplacingAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("old.csv"));
    {
        // The block closes the file before any case runs, so its content is on disk by then.
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1");
    }
    const QString fresh = dir.filePath(QStringLiteral("new.csv"));
    // A path whose other-case twin exists: only a caller that says how it
    // finds the file to replace is asked about it.
    const QString twin = Upper(existing);
    // In the cases, asked says whether the overwrite question must appear, and kept whether the
    // chosen name comes back.
    const struct {
        const char* what;
        QString chosen;
        bool caseBlindReplace;
        QList<int> answers;
        bool asked;
        bool kept;
    } cases[] = {
        {"a new file is not asked about", fresh, false, {}, false, true},
        {"replacing, OK keeps the name", existing, false, {PA_OK}, true, true},
        {"replacing, Cancel is cancelling", existing, false, {PA_CANCEL}, true, false},
        {"other case, plainly new", twin, false, {}, false, true},
        {"other case, found case-blind", twin, true, {PA_CANCEL}, true, false},
    };
    // A new prompter for each case keeps requests, messages and leftover answers from running into
    // the next one.
    for (const auto& c : cases) {
        CScopedPrompter p;
        p->AnswerFile(c.chosen);
        for (int a : c.answers)
            p->answers.enqueue(a);
        FileDialogOptions options;
        // With old.csv on disk and OLD.CSV chosen, the plain test finds nothing on a
        // case-sensitive file system. ResolveCase is what leads to old.csv and so to the question.
        if (c.caseBlindReplace)
            options.replaces = ImageFiles::ResolveCase;
        const QString got = Prompter().SaveFileName(QStringLiteral("CSV File (*.csv)|*.csv||"), QStringLiteral("csv"),
                                                     QStringLiteral("*.csv"), options);
        ASSERT_EQ(p->fileRequests.size(), 1) << c.what;
        EXPECT_TRUE(p->fileRequests[0].save) << c.what;
        EXPECT_FALSE(p->fileRequests[0].mustExist) << c.what;
        EXPECT_EQ(p->fileRequests[0].defaultExt, QStringLiteral("csv")) << c.what;
        // Cancel at the question gives the same empty name as cancelling the dialog itself, so a
        // caller has one case to handle.
        EXPECT_EQ(got, c.kept ? c.chosen : QString()) << c.what;
        ASSERT_EQ(p->messages.size(), c.asked ? 1 : 0) << c.what;
        if (c.asked) {
            EXPECT_EQ(p->messages[0].text, QString::fromUtf8(OVERWRITE_QUESTION)) << c.what;
            EXPECT_EQ(p->messages[0].buttons, PB_OKCANCEL) << c.what;
        }
    }
}

TEST(PrompterFiles, AFileFailureNamesTheFileAndItsReasonInJapanese)
{
    CScopedPrompter p;
    WarnFileFailure(QString::fromUtf8("CSVファイルに出力できませんでした。"), QStringLiteral("/data/結果.csv"),
                    QStringLiteral("the BMP file is truncated"));
    ASSERT_EQ(p->messages.size(), 1);
    // The message has three lines: what failed, the path as given, and the reason, which goes in
    // as English and comes out worded in Japanese.
    EXPECT_EQ(p->messages[0].text,
              QString::fromUtf8("CSVファイルに出力できませんでした。\n/data/結果.csv\nBMP ファイルが途中で切れています"));
    EXPECT_EQ(p->messages[0].buttons, PB_OK);
    EXPECT_EQ(p->messages[0].icon, PI_WARNING);
}
}
