// 画像合成 shows how far a fusion is once it takes long, and stops it on
// キャンセル leaving the dialog, the main picture, the history and the files
// as they were.
#include "ComposeDlgFixture.h"
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/ProgressProbe.h"
#include "common/TestHome.h"
#include "compose/ComposeTestImages.h"
#include "compose/ui/CImageComposeDlg.h"
#include "platform/CommandIds.h"
#include "platform/ui/CModalRunner.h"

#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <map>
#include <memory>
#include <random>

namespace {
const QString kFusing = QStringLiteral("画像を合成しています");

// Every file under the folders, by path, with its bytes.
std::map<QString, QByteArray> Files(const QStringList& folders)
{
    // The map is ordered by path, so comparing two snapshots with == finds an added, removed,
    // renamed or rewritten file. Hidden and system files are listed too, which covers leftovers
    // whose names start with a dot.
    std::map<QString, QByteArray> files;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // The marker keeps a file that cannot be opened distinct from an empty one.
            files[path] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
        }
    }
    return files;
}

class ComposeProgressTest : public ComposeDlgTest {
protected:
    void AddSlices(CImageSourcesDlg& dlg, int n)
    {
        // Seed 100 + i gives each slice its own noise, and the same i gives the same pixels on
        // every call.
        for (int i = 0; i < n; ++i)
            Add(dlg, WriteImage(QStringLiteral("slice%1.png").arg(i), composetest::Noise(96, 64, 3, 100 + i)));
    }
};
}

TEST_F(ComposeProgressTest, AFusionOfNSlicesReportsNStepsInOrder)
{
    for (int n : {2, 3, 7}) {
        SCOPED_TRACE(n);
        CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
        AddSlices(dlg, n);
        // Created after the slices are added, so it records the fusion alone. With no time per
        // step its clock stands still and no window comes up.
        CProgressProbe probe;
        dlg.RunButton()->click();
        const auto reports = probe.Reports();
        ASSERT_EQ(reports.size(), size_t(n));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(reports[size_t(i)].stage, kFusing);
            EXPECT_EQ(reports[size_t(i)].total, n);
            // A report follows each finished slice: for n = 3 the done counts are 1, 2, 3, with no
            // report for the start at 0.
            EXPECT_EQ(reports[size_t(i)].done, i + 1);
        }
        EXPECT_TRUE(dlg.ShowResultButton()->isEnabled());
    }
}

TEST_F(ComposeProgressTest, TheWindowShowsOnlyOnceTheWorkHasTakenHalfASecond)
{
    // The products stay below half a second: 2 x 100 = 200 ms and 4 x 120 = 480 ms. The clock
    // moves only when a report arrives, so a slow machine cannot push a case over the limit.
    struct Case {
        int slices;
        qint64 msPerSlice;
        bool shown;
    } cases[] = {
        {2, 100, false},  // a two-slice stack is quick: no window at all
        {4, 120, false},  // 480 ms
        {2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slices << " slices of " << c.msPerSlice << " ms");
        CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
        AddSlices(dlg, c.slices);
        CProgressProbe probe(c.msPerSlice);
        dlg.RunButton()->click();
        EXPECT_EQ(probe.shows, 0);
        EXPECT_EQ(probe.Reports().size(), size_t(c.slices));
        EXPECT_TRUE(dlg.ShowResultButton()->isEnabled());
    }

    // Past the threshold the window shows what is done, with the dialog's title.
    CImageComposeDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
    AddSlices(dlg, 5);
    // No time per step here either: the stop itself moves the clock on by PROGRESS_DELAY_MS at the
    // third report, so the window comes up exactly there.
    CProgressProbe probe;
    QString title, label, bar;
    bool cancelOffered = false;
    // Runs on the UI thread while the work is held at step 3. The probe calls Update() on the
    // window first, so label and bar already show that step. The texts are copied out for checking
    // after the run, when the window need not exist any more.
    probe.StopAt(3, [&](CProgressDlg& w) {
        title = w.windowTitle();
        label = w.StageLabel()->text();
        bar = w.Bar()->text();
        cancelOffered = w.CancelButton() && w.CancelButton()->isEnabled();
    });
    dlg.RunButton()->click();
    EXPECT_TRUE(probe.stopped);
    EXPECT_EQ(probe.shows, 1);
    EXPECT_EQ(title, QString::fromUtf8("画像合成"));
    EXPECT_EQ(label, kFusing);
    EXPECT_EQ(bar, QStringLiteral("3 / 5"));
    EXPECT_TRUE(cancelOffered);
    EXPECT_TRUE(dlg.ShowResultButton()->isEnabled()) << "not cancelled: the fusion finishes";
    // Three reports up to the stop and two after it: holding the work neither loses nor repeats a
    // step.
    EXPECT_EQ(probe.Reports().size(), size_t(5));
}

TEST_F(ComposeProgressTest, CancelAtARandomStepLeavesEverythingAsBefore)
{
    FreshTestHome();
    auto app = std::make_unique<CAppRoot>();
    std::unique_ptr<CMainFrame> frame(CreateMainFrame(*app, {"qlxmeasure"}));
    const cv::Mat screen = composetest::Noise(120, 90, 3, 7);
    app->document.currentImage.FromMat(screen);
    const int measured = app->document.measure.count;

    const int n = 6;
    std::random_device seed;
    const unsigned s = seed();
    // The remainder by n - 1 = 5 is 0 to 4, so the stop is 1 to 5; a draw of 13 gives 13 % 5 + 1 =
    // 4. Step 6 is left out because all slices are done by then. The seed is printed so that a
    // failing run can be repeated with it.
    const int stop = int(std::mt19937(s)() % (n - 1)) + 1;  // 1 ... n-1
    std::printf("cancelling at step %d of %d (seed %u)\n", stop, n, s);

    const QStringList folders = {TestHome(), dir.path()};
    std::map<QString, QByteArray> filesBefore;
    int runs = 0;
    CScopedModalHook hook([&](QDialog& d) {
        ++runs;
        auto& dlg = static_cast<CImageComposeDlg&>(d);
        AddSlices(dlg, n);
        // A first fusion gives a result; then a source is shown.
        dlg.RunButton()->click();
        EXPECT_TRUE(dlg.ShowResultButton()->isEnabled());
        // Showing a source row makes the displayed image differ from the fusion result, so the
        // checks below can tell a change to either of them.
        SelectRow(dlg, 1);
        dlg.OnListClick();
        // The state before the cancel is kept in separate CImageMem objects; comparing the
        // dialog's images with themselves would prove nothing.
        const CImageMem display = [&] { CImageMem c; c.Copy(dlg.displayImage); return c; }();
        const CImageMem result = [&] { CImageMem c; c.Copy(dlg.resultImage); return c; }();
        const QImage picture = dlg.PictureFrame()->Picture();
        const ButtonStates states = States(dlg);
        const QStringList rows = Rows(dlg);
        // Taken after the slices are written and the first fusion is done, so any difference at
        // the end comes from the cancelled run or from closing the dialog.
        filesBefore = Files(folders);

        // Created only now, so the first fusion neither adds reports nor triggers the stop.
        CProgressProbe probe;
        QString cancelling;
        // The label is read right after the click, while the work is still held, so the window has
        // to announce the cancel at once and not when the work ends.
        probe.StopAt(stop, [&](CProgressDlg& w) {
            w.CancelButton()->click();
            cancelling = w.StageLabel()->text();
        });
        dlg.RunButton()->click();
        EXPECT_TRUE(probe.stopped);
        EXPECT_EQ(cancelling, QString::fromUtf8("中止しています…"));
        // Stopped before the next slice.
        const auto reports = probe.Reports();
        EXPECT_FALSE(reports.empty());
        // EXPECT_FALSE does not end the lambda, so back() is guarded against an empty list here.
        EXPECT_EQ(reports.empty() ? -1 : reports.back().done, stop);
        EXPECT_TRUE(Same(dlg.displayImage, display));
        EXPECT_TRUE(Same(dlg.resultImage, result));
        EXPECT_EQ(dlg.PictureFrame()->Picture(), picture);
        EXPECT_EQ(States(dlg), states);
        EXPECT_EQ(Rows(dlg), rows);
        EXPECT_TRUE(prompter->messages.isEmpty()) << "a cancel is no failure";
        EXPECT_FALSE(dlg.Busy());
        dlg.reject();
        return dlg.result();
    });
    EXPECT_TRUE(frame->ExecuteCommand(ID_TOOL_COMPOSE));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Same(app->document.currentImage, screen));
    EXPECT_EQ(app->document.measure.count, measured);
    // Compared after the dialog has closed, and over the application's home as well as the test's
    // folder.
    EXPECT_EQ(Files(folders), filesBefore);
}
