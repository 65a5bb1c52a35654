#include "image/CUndoHistory.h"

CUndoHistory::CUndoHistory()
{
    // Only needed during a run of undos; holding no pixels until then keeps
    // the history's memory to its entries.
    latestImage.Release();
}

std::unique_ptr<CImageMem> CUndoHistory::DropUndone()
{
    std::unique_ptr<CImageMem> dropped;
    if (pos >= 0) {
        const size_t drop = std::min(entries.size(), static_cast<size_t>(pos) + 1);
        if (drop > 0)
            dropped = std::move(entries.back());
        entries.erase(entries.end() - static_cast<std::ptrdiff_t>(drop), entries.end());
        // Redo can no longer reach the image of before the undos.
        latestImage.Release();
    }
    pos = -1;
    return dropped;
}

void CUndoHistory::Push(const CImageMem& image) { Push(std::make_unique<CImageMem>(image)); }

void CUndoHistory::Push(std::unique_ptr<CImageMem> image)
{
    if (!image)
        return;
    MakeRoom();
    entries.push_back(std::move(image));
}

void CUndoHistory::MakeRoom()
{
    // Undone steps go first, so a full history only loses its oldest entry
    // when there really is no room.
    std::unique_ptr<CImageMem> dropped = DropUndone();
    if (entries.size() >= static_cast<size_t>(MAX_UNDO)) {
        dropped = std::move(entries.front());
        entries.pop_front();
    }
    if (dropped)
        spare = std::move(dropped);
}

void CUndoHistory::Clear()
{
    entries.clear();
    latestImage.Release();
    spare.reset();
    pos = -1;
}

int CUndoHistory::Undo(CImageMem& image)
{
    if (pos < 0)
        latestImage.Copy(image);
    ++pos;
    if (pos < size()) {
        image.Copy(*entries[entries.size() - 1 - static_cast<size_t>(pos)]);
        return 0;
    }
    // Nothing left to undo: stay on the oldest entry, so that the next redo
    // still steps back correctly.
    --pos;
    if (pos < 0)
        latestImage.Release();
    return -1;
}

int CUndoHistory::Redo(CImageMem& image)
{
    if (pos < 0)
        return -1;
    --pos;
    if (pos < 0) {
        image.Copy(latestImage);
        latestImage.Release();
        return 0;
    }
    image.Copy(*entries[entries.size() - 1 - static_cast<size_t>(pos)]);
    return 0;
}
