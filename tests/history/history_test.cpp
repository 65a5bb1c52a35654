/*
 * Stores, restores, deletes, saves and reloads pictures through CImageHistory, without any window.
 * The document of a CAppRoot is the source of what is stored and the target of what is restored,
 * so a test puts a marked picture there, stores it, changes the document and looks at what comes
 * back. Entry 0 is the newest, and each store pushes the older ones down. The tests of the saved
 * files load them into a second history, so that nothing can come from the memory of the first.
 */
#include "app/ui/CAppRoot.h"
#include "common/TestHome.h"
#include "history/CImageHistory.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// A grey image whose every pixel holds its id, so entries can be told apart.
void SetImage(CAppRoot& app, int id, int w = 40, int h = 30, int channels = 3)
{
    app.document.currentImage.Create(w, h, 8, channels);
    app.document.currentImage.image->setTo(cv::Scalar::all(id));
}

// Reads the first byte of the first row, which is enough because SetImage gives all pixels and
// channels the same value. Ids must stay within 0 to 255 to fit a byte; -1 means no image.
int IdOf(const CImageMem& m) { return m.HasImage() ? m.image->ptr<uchar>(0)[0] : -1; }

struct HistoryFixture : ::testing::Test {
    // Declared first on purpose: members are built in this order, so the fresh home exists before
    // app and history are constructed.
    QString home = FreshTestHome();
    CAppRoot app;
    CImageHistory history;
};
}

TEST_F(HistoryFixture, StartsEmpty)
{
    for (const HistoryEntry& e : history.entries) {
        EXPECT_EQ(e.enabled, 0);
        EXPECT_FALSE(e.image.HasImage());
        EXPECT_EQ(e.measure.count, 0);
    }
    EXPECT_EQ(history.selected, -1);
}

TEST_F(HistoryFixture, StoringTwentyOneKeepsTheNewestTwenty)
{
    // One more than fits. Afterwards entry 0 holds id 21 and entry 19 holds id 2; id 1 has dropped
    // out.
    for (int id = 1; id <= 21; ++id) {
        SetImage(app, id);
        history.Store(app.document);
    }
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        EXPECT_EQ(history.entries[i].enabled, 1);
        EXPECT_EQ(IdOf(history.entries[i].image), 21 - i) << i;
    }
}

TEST_F(HistoryFixture, EachEntryBringsBackItsOwnMeasurements)
{
    SetImage(app, 5);
    history.Store(app.document);
    app.document.measure.Add(ComputeLine, {0, 0}, {30, 40});
    // The same picture again, now with a line: entry 0 has one measurement and entry 1, the older,
    // has none. The count is then set to zero so that the line can only come back from the entry.
    history.Store(app.document);
    app.document.measure.count = 0;

    auto r = history.Restore(0, app.document);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(app.document.measure.count, 1);
    EXPECT_EQ(history.selected, 0);
    r = history.Restore(1, app.document);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(app.document.measure.count, 0);
    EXPECT_EQ(IdOf(app.document.currentImage), 5);
    EXPECT_EQ(history.selected, 1);
}

TEST_F(HistoryFixture, RestoreErasesOnlyWhenSizeChangesOrTheEntryIsGrey)
{
    // The image on screen is 40 x 30 in colour each time. One pixel more in width or height asks
    // for an erase; so does a grey entry of the same size, which comes back with three channels.
    struct Case { int w, h, channels; bool erase; int resultChannels; } cases[] = {
        {40, 30, 3, false, 3}, {41, 30, 3, true, 3}, {40, 31, 3, true, 3}, {40, 30, 1, true, 3}};
    for (const auto& c : cases) {
        history.Clear();
        SetImage(app, 9, c.w, c.h, c.channels);
        history.Store(app.document);
        SetImage(app, 1, 40, 30, 3);
        auto r = history.Restore(0, app.document);
        EXPECT_TRUE(r.restored);
        EXPECT_EQ(r.erase, c.erase) << c.w << "x" << c.h << "x" << c.channels;
        EXPECT_EQ(app.document.currentImage.channels, c.resultChannels);
        EXPECT_EQ(app.document.currentImage.width, c.w);
        EXPECT_EQ(app.document.currentImage.image->at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));
    }
}

TEST_F(HistoryFixture, RestoringAnEmptyOrInvalidEntryChangesNothing)
{
    SetImage(app, 3);
    // Below the range, the first and last positions while still empty, the first index past the
    // end, and one far beyond it.
    for (int i : {-1, 0, 19, 20, 100}) {
        auto r = history.Restore(i, app.document);
        EXPECT_FALSE(r.restored) << i;
    }
    EXPECT_EQ(IdOf(app.document.currentImage), 3);
    EXPECT_EQ(history.selected, -1);
}

TEST_F(HistoryFixture, DeletingEntryThreeMovesTheLaterOnesUp)
{
    for (int id = 1; id <= 20; ++id) {
        SetImage(app, id);
        history.Store(app.document);
    }
    // Selects position 3 first, so that the deletion has a selection to keep.
    history.Restore(3, app.document);
    history.Delete(3);
    EXPECT_EQ(history.selected, 3);  // the frame stays on position 3
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(IdOf(history.entries[i].image), 20 - i);
    // Entry i held 20 - i before. With 17 gone from position 3, 16 moves there (19 - 3), and so on
    // down to 1 at position 18, which leaves position 19 empty.
    for (int i = 3; i < 19; ++i)
        EXPECT_EQ(IdOf(history.entries[i].image), 19 - i) << i;
    EXPECT_EQ(history.entries[19].enabled, 0);
    EXPECT_FALSE(history.entries[19].image.HasImage());
}

TEST_F(HistoryFixture, EntriesAndTheirMeasurementsSurviveARestart)
{
    // The grey picture is stored first and so ends up as entry 1, without measurements; the colour
    // one with two measurements becomes entry 0.
    SetImage(app, 7, 40, 30, 1);
    history.Store(app.document);
    SetImage(app, 8);
    app.document.measure.Add(ComputeLine, {1, 2}, {31, 42});
    app.document.measure.Add(ComputeCircleAroundCenter, {20, 20}, {30, 20});
    history.Store(app.document);
    ASSERT_TRUE(history.Save());
    EXPECT_TRUE(QFile::exists(home + "Thumbnail/Thumbnail.ini"));
    EXPECT_TRUE(QFile::exists(home + "Thumbnail/LogImg00.bmp"));
    EXPECT_TRUE(QFile::exists(home + "Thumbnail/LogImg00.qlx"));
    EXPECT_TRUE(QFile::exists(home + "Thumbnail/LogImg01.bmp"));
    EXPECT_FALSE(QFile::exists(home + "Thumbnail/LogImg01.qlx"));  // nothing measured

    CImageHistory again;
    again.Load();
    EXPECT_EQ(again.entries[0].enabled, 1);
    EXPECT_EQ(again.entries[1].enabled, 1);
    EXPECT_EQ(again.entries[2].enabled, 0);
    EXPECT_EQ(IdOf(again.entries[0].image), 8);
    EXPECT_EQ(again.entries[1].image.channels, 1);
    ASSERT_EQ(again.entries[0].measure.count, 2);
    // Compared with the history that was saved, so type and length must survive the trip through
    // the file.
    EXPECT_EQ(again.entries[0].measure.items[0].type, history.entries[0].measure.items[0].type);
    EXPECT_DOUBLE_EQ(again.entries[0].measure.items[0].length, history.entries[0].measure.items[0].length);
    EXPECT_EQ(again.entries[1].measure.count, 0);
}

TEST_F(HistoryFixture, AMissingOrDamagedBitmapGivesAnEmptyEntry)
{
    for (int id : {1, 2, 3}) {
        SetImage(app, id);
        history.Store(app.document);
    }
    ASSERT_TRUE(history.Save());
    // One bitmap is gone and the next is cut down to a few bytes. Both entries load as empty, but
    // the good one stays at position 2: gaps are not closed up.
    QFile::remove(home + "Thumbnail/LogImg00.bmp");
    QFile f(home + "Thumbnail/LogImg01.bmp");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("BM broken");
    f.close();
    CImageHistory again;
    again.Load();
    EXPECT_EQ(again.entries[0].enabled, 0);
    EXPECT_EQ(again.entries[1].enabled, 0);
    EXPECT_EQ(again.entries[2].enabled, 1);
    SetImage(app, 50);
    EXPECT_FALSE(again.Restore(0, app.document).restored);
    EXPECT_FALSE(again.Restore(1, app.document).restored);
    EXPECT_EQ(IdOf(app.document.currentImage), 50);
}

TEST_F(HistoryFixture, ClearEmptiesEveryEntryAndTheSavedFlags)
{
    SetImage(app, 4);
    history.Store(app.document);
    // Makes entry 0 the selected one, so that the -1 below is the work of Clear.
    history.Restore(0, app.document);
    history.Clear();
    EXPECT_EQ(history.selected, -1);
    for (const HistoryEntry& e : history.entries)
        EXPECT_EQ(e.enabled, 0);
    ASSERT_TRUE(history.Save());
    CImageHistory again;
    again.Load();
    for (const HistoryEntry& e : again.entries)
        EXPECT_EQ(e.enabled, 0);
}

TEST(History, SaveIntoAnUncreatableFolderFails)
{
    // A folder below a plain file cannot be created, even by root.
    const QString home = FreshTestHome();
    QFile blocker(home + "file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The home now lies below a plain file, so the folder for the thumbnails cannot be made and
    // Save has to report it.
    qputenv("QLX_HOME", (home + "file/home").toLocal8Bit());
    CImageHistory h;
    EXPECT_FALSE(h.Save());
    // The environment belongs to the whole process; without a fresh home, later tests would
    // inherit the blocked path.
    FreshTestHome();
}
