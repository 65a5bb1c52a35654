// 画像連結 names the stitcher's stages as it goes and stops between them on
// キャンセル, leaving the dialog and the files as they were.
#include "ComposeDlgFixture.h"
#include "common/ProgressProbe.h"
#include "compose/CPanoramaStages.h"
#include "compose/CPanoramaStitch.h"
#include "compose/ComposeTestImages.h"
#include "compose/ui/CImageJoinDlg.h"

#include <QDirIterator>
#include <QLabel>
#include <map>

namespace {
// Follows a panorama join through its stages, first by calling the stitcher directly and then
// through the dialog. The first test stitches the same views with and without a progress listener
// and compares the panoramas; the second cancels in each stage in turn and compares snapshots of
// the dialog and its folder. The list must stay in the order in which the stitcher works, since
// the reports are compared with it and the entries 0, 1 and 5 are picked by position.
const char* const kStages[] = {PanoramaStages::FEATURES, PanoramaStages::MATCHING, PanoramaStages::ALIGNING,
                               PanoramaStages::WARPING,  PanoramaStages::SEAMS,    PanoramaStages::BLENDING};

// Three overlapping views of one scene.
std::vector<cv::Mat> Views()
{
    // The views start at columns 0, 210 and 420 and are 340 wide, so neighbours share 130 columns
    // while the first and third share none.
    const cv::Mat scene = composetest::Scene(760, 360, 11);
    return {scene(cv::Rect(0, 0, 340, 360)).clone(), scene(cv::Rect(210, 0, 340, 360)).clone(),
            scene(cv::Rect(420, 0, 340, 360)).clone()};
}

std::map<QString, QByteArray> Files(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[path] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return files;
}

class JoinProgressTest : public ComposeDlgTest {
protected:
    void AddViews(CImageSourcesDlg& dlg)
    {
        const std::vector<cv::Mat> views = Views();
        for (size_t i = 0; i < views.size(); ++i)
            Add(dlg, WriteImage(QStringLiteral("view%1.png").arg(i), views[i]));
    }
};
}

TEST_F(JoinProgressTest, StagesAreNamedInOrderAndChangeNothingOfThePanorama)
{
    const std::vector<cv::Mat> views = Views();
    // The stitcher's estimates draw random numbers on every thread it
    // uses: one thread and one seed make two joins comparable.
    struct OneThread {
        // Initialised before the constructor body runs, so it holds the old thread count. The
        // destructor puts that back even when an ASSERT leaves the test early.
        int before = cv::getNumThreads();
        OneThread() { cv::setNumThreads(1); }
        ~OneThread() { cv::setNumThreads(before); }
    } oneThread;
    cv::Mat plain, followed;
    cv::theRNG().state = 1;
    ASSERT_EQ(CPanoramaStitch::Stitch(views, plain), JOIN_OK);
    CProgress progress;
    std::vector<CProgress::State> reports;
    progress.SetListener([&](const CProgress::State& s) { reports.push_back(s); });
    // The first join has used up random numbers, so the state must be set again for the second to
    // draw the same ones.
    cv::theRNG().state = 1;
    ASSERT_EQ(CPanoramaStitch::Stitch(views, followed, nullptr, &progress), JOIN_OK);
    // Checked first because cv::norm raises an error on matrices of different sizes.
    ASSERT_EQ(plain.size(), followed.size());
    EXPECT_EQ(cv::norm(plain, followed, cv::NORM_INF), 0) << "the stand-ins hand the work on unchanged";

    QStringList stages;
    std::map<QString, std::vector<int>> steps;
    for (const CProgress::State& s : reports) {
        // Repeated reports of one stage collapse into one entry. A stage that came back later
        // would be listed twice and fail the comparison.
        if (stages.isEmpty() || stages.back() != s.stage)
            stages << s.stage;
        // Reports with nothing done yet are left out, so only finished steps are counted.
        if (s.done > 0)
            steps[s.stage].push_back(s.done);
    }
    QStringList expected;
    for (const char* s : kStages)
        expected << QString::fromUtf8(s);
    EXPECT_EQ(stages, expected);
    EXPECT_EQ(steps[expected[0]], (std::vector<int>{1, 2, 3})) << "one step per image";
    // Three images make 3 * 2 / 2 = 3 pairs, which includes the first and third although they do
    // not overlap.
    EXPECT_EQ(steps[expected[1]], (std::vector<int>{1, 2, 3})) << "one step per pair";
    EXPECT_EQ(steps[expected[5]], (std::vector<int>{1, 2, 3})) << "one step per image blended";
}

TEST_F(JoinProgressTest, CancelAtEveryStageLeavesTheDialogAndTheFilesAsBefore)
{
    for (const char* stage : kStages) {
        const QString name = QString::fromUtf8(stage);
        SCOPED_TRACE(name.toStdString());
        CImageJoinDlg dlg(FromMat(Uniform(64, 48, cv::Scalar(0, 0, 0))));
        AddViews(dlg);
        dlg.RunButton()->click();  // a first join gives a result
        ASSERT_TRUE(dlg.ShowResultButton()->isEnabled());
        SelectRow(dlg, 0);
        dlg.OnListClick();
        CImageMem display, result;
        display.Copy(dlg.displayImage);
        result.Copy(dlg.resultImage);
        const QImage picture = dlg.PictureFrame()->Picture();
        const ButtonStates states = States(dlg);
        const auto files = Files(dir.path());

        CProgressProbe probe;
        QString shownStage;
        // The name selects the stage and 0 stops at its beginning, before a step is done.
        probe.StopAt(0, [&](CProgressDlg& w) {
            // Read before the click, since cancelling may replace the stage name in the label.
            shownStage = w.StageLabel()->text();
            w.CancelButton()->click();
        }, name);
        dlg.RunButton()->click();
        EXPECT_TRUE(probe.stopped);
        EXPECT_EQ(shownStage, name);
        const auto reports = probe.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().stage, name) << "stopped before the next stage";
        EXPECT_TRUE(Same(dlg.displayImage, display));
        EXPECT_TRUE(Same(dlg.resultImage, result));
        EXPECT_EQ(dlg.PictureFrame()->Picture(), picture);
        EXPECT_EQ(States(dlg), states);
        EXPECT_EQ(Files(dir.path()), files);
        EXPECT_TRUE(prompter->messages.isEmpty());
    }
}
