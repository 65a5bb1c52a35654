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

    HistoryEntry() { image.Release(); }
    void MakeEmpty()
    {
        enabled = 0;
        image.Release();
        measure.count = 0;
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

    // The folder and the files, in the program folder.
    static QString Folder();
    static QString BitmapPath(int i);
    static QString MeasurePath(int i);
    void Load();
    // False when something could not be written (the previous files of that
    // entry stay as they were).
    bool Save() const;
};
