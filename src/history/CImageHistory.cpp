#include "history/CImageHistory.h"

#include "measure/CMeasuredImage.h"
#include "platform/CProgramFolder.h"
#include "settings/CIniFileCtrl.h"
#include "settings/CLog.h"

#include <QDir>
#include <QFile>
#include <opencv2/imgproc.hpp>

CImageHistory::CImageHistory() = default;

void CImageHistory::Store(CMeasuredImage& app)
{
    for (int i = MAX_HISTORY_IMAGES - 1; i >= 1; --i) {
        entries[i].enabled = entries[i - 1].enabled;
        entries[i].image.Copy(entries[i - 1].image);
        entries[i].measure = entries[i - 1].measure;
    }
    {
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
        result.erase = e.image.channels == 1 || cur.width != e.image.width || cur.height != e.image.height;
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
    for (int i = j; i < MAX_HISTORY_IMAGES - 1; ++i) {
        entries[i].enabled = entries[i + 1].enabled;
        entries[i].image.Copy(entries[i + 1].image);
        entries[i].measure = entries[i + 1].measure;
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

QString CImageHistory::BitmapPath(int i) { return Folder() + QString::asprintf("/LogImg%02d.bmp", i); }

QString CImageHistory::MeasurePath(int i) { return Folder() + QString::asprintf("/LogImg%02d.qlx", i); }

void CImageHistory::Load()
{
    CIniFileCtrl ini;
    ini.path = Folder() + QStringLiteral("/Thumbnail.ini");
    ini.BeginBatch();
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i)
        entries[i].enabled = ini.ReadInt(QString::asprintf("ImageEnable%02d", i), entries[i].enabled);
    ini.DiscardBatch();
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        HistoryEntry& e = entries[i];
        if (!e.enabled)
            continue;
        if (!e.image.LoadChecked(BitmapPath(i))) {
            // Shown as empty: nothing to restore.
            e.MakeEmpty();
            continue;
        }
        e.measure.count = 0;
        if (QFile::exists(MeasurePath(i))) {
            MeasureReadError error;
            CImageMeasure read;
            // A damaged file gives no measurements rather than half of them.
            if (read.ReadMeasureFile(MeasurePath(i), &error) == CImageMeasure::READ_OK)
                e.measure = read;
        }
    }
}

bool CImageHistory::Save() const
{
    const QString folder = Folder();
    if (!QDir().mkpath(folder))
        return false;
    bool ok = true;
    bool written[MAX_HISTORY_IMAGES] = {};
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i) {
        const HistoryEntry& e = entries[i];
        if (!e.image.HasImage())
            continue;  // an older bitmap of that number stays; its flag says 0
        QString why;
        if (!e.image.SaveChecked(BitmapPath(i), &why)) {
            Log(LogInstance(), LOG_INFO, "cannot save history image %s: %s", qUtf8Printable(BitmapPath(i)),
                qUtf8Printable(why));
            ok = false;
            continue;
        }
        written[i] = true;
        // The measurements of an older image must not come back with this one.
        if (e.measure.count > 0 && e.measure.WriteMeasureFile(MeasurePath(i)) == 0)
            continue;
        if (e.measure.count > 0)
            ok = false;
        QFile::remove(MeasurePath(i));
    }
    // The flags last, so they never name a bitmap that was not written.
    CIniFileCtrl ini;
    ini.path = folder + QStringLiteral("/Thumbnail.ini");
    ini.BeginBatch();
    for (int i = 0; i < MAX_HISTORY_IMAGES; ++i)
        ini.WriteInt(QString::asprintf("ImageEnable%02d", i), written[i] ? entries[i].enabled : 0);
    return ini.EndBatch() && ok;
}
