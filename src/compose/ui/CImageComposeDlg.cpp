#include "compose/ui/CImageComposeDlg.h"

#include "compose/CMultiFocus.h"
#include "image/CImageCodec.h"
#include "platform/CProgress.h"
#include "platform/CPrompter.h"
#include "settings/CLog.h"
#include "platform/JapaneseReason.h"

#include <opencv2/imgproc.hpp>
#include <vector>

CImageComposeDlg::CImageComposeDlg(const CImageMem& initial, QWidget* parent)
    : CImageSourcesDlg(initial, QString::fromUtf8("画像合成"), parent)
{
    ShowDisplay();
}

void CImageComposeDlg::OnRun()
{
    if (count < 2 || Busy())
        return;
    const CImageMem& first = sourceImages[0];
    if (!first.HasImage())
        return;
    // Fused aside: a failed fusion keeps the former result for "画像再表示".
    CImageMem fused;
    fused.Create(first.width, first.height, IMAGE_DEPTH_8U, 3);
    int code = -1;
    QString error;
    CProgress progress(true);
    progress.SetStage(QStringLiteral("画像を合成しています"), count);
    const bool finished = RunWork(
        [&] {
            // Grey sources take part as colour images with the grey in every
            // channel, 16-bit ones with their upper 8 bits: what qlxbatch fuse
            // reads from the same files.
            std::vector<cv::Mat> colour(static_cast<size_t>(count));
            std::vector<const cv::Mat*> sources;
            for (int i = 0; i < count; ++i) {
                const CImageMem& s = sourceImages[i];
                if (!s.HasImage()) {
                    sources.push_back(nullptr);
                } else if (s.channels != 3 || s.image->depth() != CV_8U) {
                    colour[static_cast<size_t>(i)] = CImageCodec::ToBgr8(*s.image);
                    sources.push_back(&colour[static_cast<size_t>(i)]);
                } else {
                    sources.push_back(s.image.get());
                }
            }
            code = CMultiFocus::FusionMultiFocusImage(sources.data(), count, WINDOW_HALF, WINDOW_HALF,
                                                      fused.image.get(), &progress);
        },
        &error, &progress);
    if (progress.Cancelled()) {
        // Stopped by the operator: the picture, the result and the buttons stay as they were.
        Log(LogInstance(), LOG_INFO, "fusion of %d images cancelled", count);
        return;
    }
    if (!finished || code != 0) {
        Log(LogInstance(), LOG_INFO, "fusion of %d images failed: %s", count,
            finished ? "the sources do not fit together" : qUtf8Printable(error));
        // Said on screen: a fusion that only logs looks like a button that does nothing.
        QString why = finished ? QStringLiteral("合成に使えない画像が含まれています。") : JapaneseReason(error);
        for (int i = 1; finished && i < count; ++i) {
            if (sourceImages[i].width == first.width && sourceImages[i].height == first.height)
                continue;
            why = QStringLiteral("画像の大きさがそろっていません（%1: %2 × %3、%4: %5 × %6）。")
                      .arg(fileNames[0], QString::number(first.width), QString::number(first.height), fileNames[i],
                           QString::number(sourceImages[i].width), QString::number(sourceImages[i].height));
            break;
        }
        Prompter().MessageBox(QStringLiteral("画像を合成できませんでした。\n%1").arg(why), PB_OK, PI_WARNING);
        return;
    }
    resultImage.Swap(fused);
    EnableResultButtons();
    displayImage.Copy(resultImage);
    ShowDisplay();
}
