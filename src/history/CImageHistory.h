#pragma once
// The image history: up to twenty stored images (entry 0 newest), each with
// the measurements that belonged to it, kept across restarts in the folder
// Thumbnail of the program folder.
#include "image/CImageMem.h"
#include "measure/CImageMeasure.h"

#include <QString>
#include <array>

class CMeasuredImage;

constexpr int MAX_HISTORY_IMAGES = 20;

struct HistoryEntry {
    int enabled = 0;
    CImageMem image;
    CImageMeasure measure;
    // The number of the files that hold this entry on the disk
    // ("LogImg%02d"), -1 while it is not stored there.
    int slot = -1;

    HistoryEntry() { image.Release(); }
    void MakeEmpty()
    {
        enabled = 0;
        image.Release();
        measure.count = 0;
        slot = -1;
    }
};

class CImageHistory {
public:
    // What a restore did to the main image, for the caller's repaint.
    struct RestoreResult {
        bool restored = false;
        bool erase = false;  // size changed or the entry was grey
    };

    CImageHistory();

    std::array<HistoryEntry, MAX_HISTORY_IMAGES> entries;
    int selected = -1;

    // Shifts every entry down (the oldest falls off) and stores the image and
    // measurements as entry 0; the image is read under the image lock.
    void Store(CMeasuredImage& app);
    // Brings entry i back into the main image and the measurement store.
    RestoreResult Restore(int i, CMeasuredImage& app);
    // Deletes entry j; the later ones move up and the last becomes empty.
    void Delete(int j);
    void Clear();

    // The folder and the files, in the program folder. Each entry is kept in
    // the files of its slot (0 to MAX_HISTORY_IMAGES, one more than there are
    // entries, so a new entry never overwrites the files of one the flags on
    // the disk still name). "Thumbnail.ini" names each entry's slot
    // ("ImageFile%02d"; without it entry NN is in slot NN).
    static constexpr int SLOTS = MAX_HISTORY_IMAGES + 1;
    static QString Folder();
    static QString BitmapPath(int slot);
    static QString MeasurePath(int slot);
    void Load();
    // Writes the entries not yet on the disk into free slots, then the flags
    // in one step (a crash at any moment leaves the history before or after
    // the change), then removes the files no entry names any more. False when
    // something could not be written (that entry is not flagged; the
    // previous files stay as they were).
    bool Save();
};
