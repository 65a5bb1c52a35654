/*
 * Gives each test a fresh home, an application root with its image lock, and image views built on
 * that root. SetUp makes the root before MakeView or SetImage can use it, and TearDown drops the
 * views before the root whose services they were given. The static helpers make a predictable
 * picture and read and write files under Qt paths.
 */
#pragma once
// A started root (image lock, fresh home) and real views shown
// offscreen, for the image view tests.
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "common/TestHome.h"
#include "app/ui/CAppUi.h"
#include "image/ui/CImageView.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
    }
    void TearDown() override
    {
        views.clear();
        app.reset();
    }

    // A view shown offscreen whose client area is w x h.
    CImageView& MakeView(int w, int h)
    {
        views.push_back(std::make_unique<CImageView>(ViewServicesOf(*app)));
        CImageView& v = *views.back();
        v.resize(w, h);
        v.show();
        // Delivers the pending show and resize events, so the view has its size before the test
        // uses it.
        QApplication::processEvents();
        return v;
    }

    void SetImage(const cv::Mat& m) { ASSERT_TRUE(app->document.currentImage.FromMat(m)); }

public:
    static cv::Mat Gradient(int w, int h, int channels)
    {
        cv::Mat m(h, w, CV_8UC(channels));
        // Values wrap at 256: x 10, y 20, channel 1 gives 70 + 260 + 50 = 380, stored as 124.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c)
                    m.ptr<uchar>(y)[x * channels + c] = static_cast<uchar>((x * 7 + y * 13 + c * 50) & 0xFF);
        return m;
    }

protected:
    static bool Write(const QString& path, const cv::Mat& m)
    {
        return cv::imwrite(QFile::encodeName(path).toStdString(), m);
    }

    static cv::Mat Read(const QString& path)
    {
        return cv::imread(QFile::encodeName(path).toStdString(), cv::IMREAD_UNCHANGED);
    }

    std::unique_ptr<CAppRoot> app;
    std::vector<std::unique_ptr<CImageView>> views;
};
