#pragma once
// The composition root and the main window wired as the program builds them,
// offscreen, with a scripted prompter and a fresh program folder. The window
// is made by CreateFrame, so a test may change the application first.
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/CImageMem.h"
#include "image/ui/CImageView.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>

class WiredFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
    }
    void TearDown() override
    {
        delete frame;
        frame = nullptr;
        app.reset();
    }
    void CreateFrame() { frame = CreateMainFrame(*app, {"qlxmeasure"}); }
    CImageView* View() const { return qobject_cast<CImageView*>(frame->centralWidget()); }

    // A plain colour image of w x h written to path.
    static QString WriteBmp(const QString& path, int w, int h, const cv::Scalar& colour)
    {
        CImageMem image;
        image.FromMat(cv::Mat(h, w, CV_8UC3, colour));
        EXPECT_TRUE(image.SaveChecked(path));
        return path;
    }

    CScopedPrompter prompter;
    std::unique_ptr<CAppRoot> app;
    CMainFrame* frame = nullptr;
};
