#pragma once
// The image view's undo history: whole copies of the image as it was before
// each recorded change, newest last, plus the image that was on screen when a
// run of undos began, so that redo can return to it.
#include "image/CImageMem.h"

#include <deque>
#include <memory>

class CUndoHistory {
public:
    static constexpr int MAX_UNDO = 100;

    CUndoHistory();
    virtual ~CUndoHistory() = default;
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    // Records the image before a change (a copy is stored).
    void Push(const CImageMem& image);
    // Same, taking over an image the caller no longer needs, without a copy.
    void Push(std::unique_ptr<CImageMem> image);
    // A new picture: no entry, nothing to undo or redo.
    void Clear();
    // A buffer that is no entry: the last one the history dropped, for the
    // next change to write into (null when there is none). A change that does
    // not happen hands it back with KeepSpare; no entry is touched either way.
    std::unique_ptr<CImageMem> TakeSpare() { return std::move(spare); }
    void KeepSpare(std::unique_ptr<CImageMem> buffer) { spare = std::move(buffer); }
    // 0 and image holds the image to show; -1 when there is nothing to undo.
    // On entry image holds a copy of the image on screen.
    int Undo(CImageMem& image);
    // 0 and image holds the image to show; -1 when there is nothing to redo.
    int Redo(CImageMem& image);

    int size() const { return static_cast<int>(entries.size()); }
    int position() const { return pos; }
    const CImageMem& entry(int index) const { return *entries.at(static_cast<size_t>(index)); }
    const CImageMem& latest() const { return latestImage; }

    // The menu states of 元に戻す and やり直し.
    bool CanUndo() const { return size() > 0 && size() != pos + 1; }
    bool CanRedo() const { return size() > 0 && pos >= 0; }

private:
    std::unique_ptr<CImageMem> DropUndone();
    // Drops the undone steps and, with a full history, the oldest entry.
    void MakeRoom();

    std::deque<std::unique_ptr<CImageMem>> entries;
    CImageMem latestImage;
    int pos = -1;
    std::unique_ptr<CImageMem> spare;
};
