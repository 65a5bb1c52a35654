/*
 * Checks the undo history of images: what it records, how undo and redo walk through it, and when
 * entries are dropped. A change pushes the image on screen before replacing it, so an entry holds
 * the state before that change. The first undo of a run hands over the image on screen, which the
 * history keeps as latest() so that the last redo can return it. position() is -1 outside such a
 * run and otherwise counts back from the newest entry, whereas entry(0) is the oldest.
 */
#include "image/CUndoHistory.h"

#include <gtest/gtest.h>

namespace {
// Images told apart by their first pixel (and a size of their own).
CImageMem Marked(int mark)
{
    CImageMem img;
    // The width follows mark % 3, so marks 0, 1 and 2 give widths 4, 5 and 6, and an undo that
    // returned the wrong size would show. Marks have to stay within 0 to 255, as the pixels are
    // 8-bit.
    img.Create(4 + mark % 3, 3, IMAGE_DEPTH_8U, 1);
    img.image->setTo(mark);
    return img;
}

// Yields -1 for an empty image, a value no 8-bit pixel can have.
int MarkOf(const CImageMem& img) { return img.image ? img.image->at<uchar>(0, 0) : -1; }

// The view's way of running a change: record the image on screen, then change it.
struct Screen {
    CUndoHistory history;
    CImageMem shown = Marked(0);

    void Change(int mark)
    {
        history.Push(shown);
        shown = Marked(mark);
    }
    bool Undo()
    {
        // The history works on a copy and overwrites it with the recorded image; shown changes
        // only after success.
        CImageMem temp(shown);
        if (history.Undo(temp) != 0)
            return false;
        shown = temp;
        return true;
    }
    bool Redo()
    {
        CImageMem temp;
        if (history.Redo(temp) != 0)
            return false;
        shown = temp;
        return true;
    }
};
}

TEST(UndoHistory, StartsEmptyWithBothCommandsDisabled)
{
    Screen s;
    EXPECT_EQ(s.history.size(), 0);
    EXPECT_EQ(s.history.position(), -1);
    EXPECT_FALSE(s.history.CanUndo());
    EXPECT_FALSE(s.history.CanRedo());
    EXPECT_FALSE(s.Undo());
    EXPECT_FALSE(s.Redo());
    EXPECT_EQ(MarkOf(s.shown), 0);
    EXPECT_EQ(s.history.position(), -1);
    EXPECT_FALSE(s.history.CanUndo());
}

TEST(UndoHistory, ThreeChangesUndoneAndRedoneInTurn)
{
    Screen s;
    s.Change(1);  // A
    s.Change(2);  // B
    s.Change(3);  // C
    for (int expected : {2, 1, 0}) {
        ASSERT_TRUE(s.history.CanUndo());
        ASSERT_TRUE(s.Undo());
        EXPECT_EQ(MarkOf(s.shown), expected);
        EXPECT_EQ(s.shown.width, Marked(expected).width);
        EXPECT_TRUE(s.history.CanRedo());
    }
    EXPECT_FALSE(s.history.CanUndo());
    EXPECT_EQ(s.history.position(), 2);
    for (int expected : {1, 2, 3}) {
        ASSERT_TRUE(s.history.CanRedo());
        ASSERT_TRUE(s.Redo());
        EXPECT_EQ(MarkOf(s.shown), expected);
        EXPECT_TRUE(s.history.CanUndo());
    }
    EXPECT_FALSE(s.history.CanRedo());
    EXPECT_EQ(s.history.position(), -1);
    // The run can start again from the latest image.
    ASSERT_TRUE(s.Undo());
    EXPECT_EQ(MarkOf(s.shown), 2);
}

TEST(UndoHistory, ANewChangeAfterAnUndoDropsTheRedo)
{
    Screen s;
    s.Change(1);
    s.Change(2);
    ASSERT_TRUE(s.Undo());  // shows 1
    s.Change(4);            // D
    EXPECT_FALSE(s.history.CanRedo());
    // The push drops the entry of the undone step and records image 1 in its place, so the entries
    // are 0 and 1.
    EXPECT_EQ(s.history.size(), 2);
    ASSERT_TRUE(s.Undo());
    EXPECT_EQ(MarkOf(s.shown), 1);  // before D
    ASSERT_TRUE(s.Undo());
    EXPECT_EQ(MarkOf(s.shown), 0);  // before the first change
    EXPECT_FALSE(s.history.CanUndo());
    ASSERT_TRUE(s.Redo());
    ASSERT_TRUE(s.Redo());
    EXPECT_EQ(MarkOf(s.shown), 4);
}

TEST(UndoHistory, TheHundredAndFirstChangeDropsTheOldest)
{
    Screen s;
    // The changes push images 0 to MAX_UNDO, one more than the history holds.
    for (int i = 1; i <= CUndoHistory::MAX_UNDO + 1; ++i)
        s.Change(i);
    EXPECT_EQ(s.history.size(), CUndoHistory::MAX_UNDO);
    EXPECT_EQ(MarkOf(s.history.entry(0)), 1);  // the image 0 is gone
    int undos = 0;
    while (s.history.CanUndo()) {
        ASSERT_TRUE(s.Undo());
        ++undos;
    }
    EXPECT_EQ(undos, CUndoHistory::MAX_UNDO);
    EXPECT_EQ(MarkOf(s.shown), 1);
}

TEST(UndoHistory, AChangeInAFullHistoryAfterAnUndoKeepsTheOlderEntries)
{
    Screen s;
    for (int i = 1; i <= CUndoHistory::MAX_UNDO; ++i)
        s.Change(i);
    ASSERT_TRUE(s.Undo());
    s.Change(200);
    // Only the undone step went; the full history had room for the new entry.
    EXPECT_EQ(s.history.size(), CUndoHistory::MAX_UNDO);
    EXPECT_EQ(MarkOf(s.history.entry(0)), 0);
    // Image 99 was on screen after the undo, so the change to 200 recorded it as the newest entry.
    EXPECT_EQ(MarkOf(s.history.entry(CUndoHistory::MAX_UNDO - 1)), 99);
}

TEST(UndoHistory, StoresCopiesAndKeepsNoImageOutsideARunOfUndos)
{
    CUndoHistory h;
    CImageMem img = Marked(5);
    h.Push(img);
    // Overwrites the pixels in place; an entry that shared the buffer would now read 9.
    img.image->setTo(9);
    EXPECT_EQ(MarkOf(h.entry(0)), 5);
    EXPECT_FALSE(h.latest().HasImage());
    CImageMem temp = Marked(6);
    ASSERT_EQ(h.Undo(temp), 0);
    EXPECT_EQ(MarkOf(h.latest()), 6);
    ASSERT_EQ(h.Redo(temp), 0);
    EXPECT_EQ(MarkOf(temp), 6);
    EXPECT_FALSE(h.latest().HasImage());
    h.Push(std::unique_ptr<CImageMem>());  // nothing to record
    EXPECT_EQ(h.size(), 1);
}

TEST(UndoHistory, AnUndoPastTheOldestLeavesTheStateAsItWas)
{
    CUndoHistory h;
    h.Push(Marked(1));
    CImageMem temp = Marked(2);
    ASSERT_EQ(h.Undo(temp), 0);
    // The failed call must not touch temp, the position or the kept latest image, or the redo
    // below could not return 2.
    EXPECT_EQ(h.Undo(temp), -1);
    EXPECT_EQ(MarkOf(temp), 1);
    EXPECT_EQ(h.position(), 0);
    EXPECT_FALSE(h.CanUndo());
    ASSERT_EQ(h.Redo(temp), 0);
    EXPECT_EQ(MarkOf(temp), 2);
}

TEST(UndoHistory, ClearStartsAgainFromAnyState)
{
    // In the middle of a run of undos (redo possible) and with plain changes.
    for (int undos : {0, 1, 3}) {
        SCOPED_TRACE(undos);
        Screen s;
        for (int mark = 1; mark <= 4; ++mark)
            s.Change(mark);
        for (int i = 0; i < undos; ++i)
            ASSERT_TRUE(s.Undo());
        s.history.Clear();
        EXPECT_EQ(s.history.size(), 0);
        EXPECT_EQ(s.history.position(), -1);
        EXPECT_FALSE(s.history.CanUndo());
        EXPECT_FALSE(s.history.CanRedo());
        EXPECT_FALSE(s.history.latest().HasImage());
        EXPECT_FALSE(s.Redo());
        // A change after it is the only step back.
        s.Change(9);
        ASSERT_TRUE(s.Undo());
        // Clear leaves the image on screen alone: after four changes and 3 undos it is 1, and the
        // change to 9 records that.
        EXPECT_EQ(MarkOf(s.shown), undos == 0 ? 4 : 4 - undos);
        EXPECT_FALSE(s.history.CanUndo());
    }
}
