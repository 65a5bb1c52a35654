#include "compose/ui/CImageComposeDlg.h"

#include "compose/CMultiFocus.h"
#include "settings/CLog.h"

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
    const bool finished = RunWork(
        [&] {
            // Grey sources take part as colour images with the grey in every channel.
            std::vector<cv::Mat> colour(static_cast<size_t>(count));
            std::vector<const cv::Mat*> sources;
            for (int i = 0; i < count; ++i) {
                const CImageMem& s = sourceImages[i];
                if (!s.HasImage()) {
                    sources.push_back(nullptr);
                } else if (s.channels == 1) {
                    cv::cvtColor(*s.image, colour[static_cast<size_t>(i)], cv::COLOR_GRAY2BGR);
                    sources.push_back(&colour[static_cast<size_t>(i)]);
                } else {
                    sources.push_back(s.image.get());
                }
            }
            code = CMultiFocus::FusionMultiFocusImage(sources.data(), count, WINDOW_HALF, WINDOW_HALF,
                                                      fused.image.get());
        },
        &error);
    if (!finished || code != 0) {
        Log(LogInstance(), LOG_INFO, "fusion of %d images failed: %s", count,
            finished ? "the sources do not fit together" : qUtf8Printable(error));
        return;
    }
    resultImage.Swap(fused);
    EnableResultButtons();
    displayImage.Copy(resultImage);
    ShowDisplay();
}
