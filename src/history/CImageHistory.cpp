/*
 * Keeps recent images with their measurements in a fixed row, newest first, and carries them
 * across program runs. Store pushes the current image in at the front, and Restore copies an entry
 * back into the application. On disk an entry lives in a numbered slot that is independent of its
 * place in the row, so shifting entries rewrites no pictures. Save writes new entries to free
 * slots, then the flags that name them, and only then removes files that are no longer named; Load
 * follows the flags back.
 */
#include "history/CImageHistory.h"

#include "measure/CMeasuredImage.h"
#include "platform/CProgramFolder.h"
#include "platform/CheckedSave.h"
#include "settings/CIniFileCtrl.h"
#include "settings/CLog.h"

#include <QDir>
#include <QFile>
#include <set>
#include <opencv2/imgproc.hpp>

CImageHistory::CImageHistory() = default;

void CImageHistory::Store(CMeasuredImage& app)
{
    // Runs from the oldest place down so that an entry is copied on before it is overwritten; the
    // last one drops out. The slot moves along: a picture saved in slot 3 stays in slot 3 when it
    // goes from place 0 to place 1.
    for (int i = MAX_HISTORY_IMAGES - 1; i >= 1; --i) {
        entries[i].enabled = entries[i - 1].enabled;
        entries[i].image.Copy(entries[i - 1].image);
        entries[i].measure = entries[i - 1].measure;
        entries[i].slot = entries[i - 1].slot;
    }
    // -1 means not yet on disk, which makes Save write the entry. Without this, the new image
    // would share the slot of the one just moved to place 1.
    entries[0].slot = -1;
    {
        // The lock is needed for the shared pixels alone and ends with this block.
        auto lock = app.LockImage();
        entries[0].image.Copy(app.SharedImage());
    }
    entries[0].measure = app.Measurements();
    entries[0].enabled = 1;
    selected = -1;
}

CImageHistory::RestoreResult CImageHistory::Restore(int i, CMeasuredImage& app)
{
    RestoreResult result;
    if (i < 0 || i >= MAX_HISTORY_IMAGES || !entries[i].enabled)
        return result;
    const HistoryEntry& e = entries[i];
    // A flagged entry whose bitmap could not be read has no pixels: the main
    // image stays as it is.
    if (!e.image.HasImage())
        return result;
    selected = i;
    {
        auto lock = app.LockImage();
        CImageMem& cur = app.SharedImage();
        // Must be worked out before cur is recreated or overwritten below, since it compares the
        // old size with the entry's.
        result.erase = e.image.channels == 1 || cur.width != e.image.width || cur.height != e.image.height;
        // A grey entry is expanded to three channels, so the main image becomes BGR instead of
        // taking over the single channel.
        if (e.image.channels == 1) {
            cur.Create(e.image.width, e.image.height, e.image.depth, 3);
            if (cur.image)
                cv::cvtColor(*e.image.image, *cur.image, cv::COLOR_GRAY2BGR);
        } else {
            cur.Copy(e.image);
        }
    }
    app.Measurements() = e.measure;
    result.restored = true;
    return result;
}

void CImageHistory::Delete(int j)
{
    if (j < 0 || j >= MAX_HISTORY_IMAGES)
        return;
    // Closes the gap from j upwards, the opposite direction to Store, so that each entry is read
    // before it is replaced. The last place is then emptied, as its content now also stands one
    // place before it.
    for (int i = j; i < MAX_HISTORY_IMAGES - 1; ++i) {
        entries[i].enabled = entries[i + 1].enabled;
        entries[i].image.Copy(entries[i + 1].image);
        entries[i].measure = entries[i + 1].measure;
        entries[i].slot = entries[i + 1].slot;
    }
    entries[MAX_HISTORY_IMAGES - 1].MakeEmpty();
}

void CImageHistory::Clear()
{
    for (HistoryEntry& e : entries)
        e.MakeEmpty();
    selected = -1;
}

QString CImageHistory::Folder() { return ProgramFolder() + QStringLiteral("Thumbnail"); }

QString CImageHistory::BitmapPath(int slot) { return Folder() + QString::asprintf("/LogImg%02d.bmp", slot); }

QString CImageHistory::MeasurePath(int slot) { return Folder() + QString::asprintf("/LogImg%02d.qlx", slot); }

namespace {
QString FlagsPath() { return CImageHistory::Folder() + QStringLiteral("/Thumbnail.ini"); }
QString EnableKey(int i) { return QString::asprintf("ImageEnable%02d", i); }
QString SlotKey(int i) { return QString::asprintf("ImageFile%02d", i); }

// The slots the flags on the disk name.
std::set<int> SlotsOnDisk()
{
    std::set<int> used;
    CIniFileCtrl ini;
    ini.path = FlagsPath();
    ini.BeginBatch();
    // Flags without a slot key count as slot i, the same default that Load uses.
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i)
        if (ini.ReadInt(EnableKey(i), 0))
            used.insert(ini.ReadInt(SlotKey(i), i));
    ini.DiscardBatch();
    return used;
}

// Files of slots nothing names: left by a removed entry or a crash.
void RemoveUnnamedSlots(const std::set<int>& named)
{
    for (int s = 0; s < CImageHistory::SLOTS; ++s) {
        RemoveSaveLeftovers(CImageHistory::BitmapPath(s));
        RemoveSaveLeftovers(CImageHistory::MeasurePath(s));
        // Leftovers of interrupted saves go for all slots, but the files themselves stay where the
        // flags name them.
        if (named.count(s))
            continue;
        QFile::remove(CImageHistory::BitmapPath(s));
        QFile::remove(CImageHistory::MeasurePath(s));
    }
}
}

void CImageHistory::Load()
{
    CIniFileCtrl ini;
    ini.path = FlagsPath();
    ini.BeginBatch();
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        entries[i].enabled = ini.ReadInt(EnableKey(i), entries[i].enabled);
        entries[i].slot = ini.ReadInt(SlotKey(i), i);
    }
    ini.DiscardBatch();
    std::set<int> named;
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        HistoryEntry& e = entries[i];
        // The slot is checked before it becomes a file name, and the bitmap is loaded last. A slot
        // already taken by an earlier entry is refused, so that two entries do not share one set
        // of files.
        if (!e.enabled || e.slot < 0 || e.slot >= SLOTS || named.count(e.slot) || !e.image.LoadChecked(BitmapPath(e.slot))) {
            // Shown as empty: nothing to restore.
            e.MakeEmpty();
            continue;
        }
        named.insert(e.slot);
        // Set first, so that an entry whose measurement file is missing or damaged ends up with
        // none.
        e.measure.count = 0;
        if (QFile::exists(MeasurePath(e.slot))) {
            MeasureReadError error;
            CImageMeasure read;
            // A damaged file gives no measurements rather than half of them.
            if (read.ReadMeasureFile(MeasurePath(e.slot), &error) == CImageMeasure::READ_OK)
                e.measure = read;
        }
    }
}

bool CImageHistory::Save()
{
    const QString folder = Folder();
    if (!QDir().mkpath(folder))
        return false;
    // Slots in use: those of the entries, and those the flags on the disk
    // still name until the new flags replace them.
    std::set<int> used = SlotsOnDisk();
    // Entries in memory may hold slots that the flags on disk do not name, so both sets are joined
    // before a free slot is sought.
    for (const HistoryEntry& e : entries)
        if (e.enabled && e.slot >= 0)
            used.insert(e.slot);
    bool ok = true;
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        HistoryEntry& e = entries[i];
        // An entry that has a slot is already on disk and is not written again.
        if (!e.enabled || e.slot >= 0 || !e.image.HasImage())
            continue;
        int slot = 0;
        // Takes the lowest free slot: with 0, 1 and 3 in use, the new image goes to 2.
        while (slot < SLOTS && used.count(slot))
            ++slot;
        // The entry keeps slot -1, so a later Save tries it again; the remaining entries still get
        // their turn.
        if (slot >= SLOTS) {
            ok = false;
            continue;
        }
        QString why;
        if (!e.image.SaveChecked(BitmapPath(slot), &why)) {
            Log(LogInstance(), LOG_INFO, "cannot save history image %s: %s", qUtf8Printable(BitmapPath(slot)),
                qUtf8Printable(why));
            ok = false;
            continue;
        }
        // The measurements of an older image must not come back with this one.
        if (e.measure.count > 0 ? e.measure.WriteMeasureFile(MeasurePath(slot)) != 0
                                : QFile::exists(MeasurePath(slot)) && !QFile::remove(MeasurePath(slot))) {
            ok = false;
            continue;
        }
        // Given only after both files are in order, because a slot of 0 or more is what lets the
        // flags below name the entry.
        e.slot = slot;
        used.insert(slot);
    }
    // The flags last, in one step: they never name a bitmap that was not written.
    CIniFileCtrl ini;
    ini.path = folder + QStringLiteral("/Thumbnail.ini");
    ini.BeginBatch();
    std::set<int> named;
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        const HistoryEntry& e = entries[i];
        // An entry that could not be written is flagged as empty on disk, though it stays usable
        // in memory.
        const bool stored = e.enabled && e.slot >= 0;
        ini.WriteInt(EnableKey(i), stored ? e.enabled : 0);
        ini.WriteInt(SlotKey(i), stored ? e.slot : i);
        if (stored)
            named.insert(e.slot);
    }
    // If this fails, the files named by the earlier flags are still there, since new images went
    // to other slots and nothing has been removed yet.
    if (!ini.EndBatch())
        return false;
    // After a failure nothing more is touched.
    if (ok)
        RemoveUnnamedSlots(named);
    return ok;
}
