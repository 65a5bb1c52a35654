#include "compose/ui/CImageJoinDlg.h"

#include "compose/CImageJoin.h"
#include "platform/CPrompter.h"
#include "platform/CProgress.h"
#include "settings/CLog.h"

#include <memory>

CImageJoinDlg::CImageJoinDlg(const CImageMem& initial, QWidget* parent)
    : CImageSourcesDlg(initial, QString::fromUtf8("画像連結"), parent), initialFrameRect(frameRect)
{
    ShowDisplay();
}

QString CImageJoinDlg::JoinFailureText(int code)
{
    switch (code) {
    case JOIN_TOO_FEW: return QStringLiteral("2枚以上の画像が必要です。");
    case JOIN_NO_OVERLAP: return QStringLiteral("画像どうしの重なりが見つかりません。");
    case JOIN_NO_GEOMETRY: return QStringLiteral("重なりから画像の配置を決められません。");
    case JOIN_NO_CAMERA: return QStringLiteral("画像の配置を調整できません。");
    case JOIN_BAD_SOURCE: return QStringLiteral("画素のない画像が含まれています。");
    case JOIN_NO_MEMORY: return QStringLiteral("メモリが足りません。");
    default: return QStringLiteral("これらの画像は連結できません。");
    }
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
    CProgress progress(true);
    const bool finished = RunWork([&] { code = job->Run(&why, &progress); }, &why, &progress);
    if (progress.Cancelled() || code == JOIN_CANCELLED) {
        // Stopped by the operator: the picture, the result and the buttons stay as they were.
        Log(LogInstance(), LOG_INFO, "join of %d images cancelled", count);
        return;
    }
    if (!finished || code != JOIN_OK) {
        Log(LogInstance(), LOG_INFO, "join of %d images failed: %s", count, qUtf8Printable(why));
        // Said on screen, as a failed fusion is: otherwise the button seems to do nothing.
        Prompter().MessageBox(QStringLiteral("画像を連結できませんでした。\n%1").arg(JoinFailureText(finished ? code : JOIN_LIBRARY_ERROR)),
                              PB_OK, PI_WARNING);
        return;
    }
    resultImage.Swap(job->output);
    EnableResultButtons();
    displayImage.Copy(resultImage);
    ShowDisplay();
}
