#include "compose/ui/CImageJoinDlg.h"

#include "compose/CImageJoin.h"
#include "settings/CLog.h"

#include <memory>

CImageJoinDlg::CImageJoinDlg(const CImageMem& initial, QWidget* parent)
    : CImageSourcesDlg(initial, QString::fromUtf8("画像連結"), parent), initialFrameRect(frameRect)
{
    ShowDisplay();
}

void CImageJoinDlg::OnRun()
{
    if (count < 2 || Busy())
        return;
    // The job works on copies, so the sources stay as listed whatever happens.
    auto job = std::make_unique<CImageJoinJob>();
    for (int i = 0; i < count; ++i)
        job->sources[i].Copy(sourceImages[i]);
    job->count = count;
    job->output.Copy(displayImage);
    int code = JOIN_TOO_FEW;
    QString why;
    const bool finished = RunWork([&] { code = job->Run(&why); }, &why);
    if (!finished || code != JOIN_OK) {
        Log(LogInstance(), LOG_INFO, "join of %d images failed: %s", count, qUtf8Printable(why));
        return;
    }
    resultImage.Swap(job->output);
    EnableResultButtons();
    displayImage.Copy(resultImage);
    ShowDisplay();
}
