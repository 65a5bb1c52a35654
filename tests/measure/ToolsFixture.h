#pragma once
// A started root with a real view shown offscreen at zoom 1
// (client pixels are image pixels), mouse helpers that deliver what the
// platform delivers, and a status bar that records its message area.
#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "common/CStatusRecorder.h"
#include "common/TestHome.h"
#include "common/ViewModes.h"
#include "common/ViewMouse.h"
#include "image/ui/CImageView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <opencv2/core.hpp>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// QTest moves a click at (0, 0) to the widget's centre: tests click elsewhere.
class ToolsFixture : public ::testing::Test {
protected:
    static constexpr int IMAGE_W = 300, IMAGE_H = 200;

    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        app->document.imageLock = std::make_unique<std::recursive_mutex>();
        app->status = &status;
        ASSERT_TRUE(app->document.currentImage.FromMat(cv::Mat(IMAGE_H, IMAGE_W, CV_8UC3, cv::Scalar(0, 0, 0))));
        view = std::make_unique<CImageView>(ViewServicesOf(*app));
        view->fitMode = false;
        view->zoom = 1.0;
        view->resize(400, 300);
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        view.reset();
        app->status = nullptr;
        app.reset();
    }

    QWidget* Port() const { return view->viewport(); }
    void Click(int x, int y) { viewmouse::Click(Port(), x, y); }
    void DoubleClick(int x, int y) { viewmouse::DoubleClick(Port(), x, y); }
    void RightClick(int x, int y) { QTest::mouseClick(Port(), Qt::RightButton, {}, QPoint(x, y)); }
    void Move(int x, int y) { viewmouse::Move(Port(), x, y); }
    bool Run(int id) { return view->Dispatch(id); }
    CCmdUI State(int id) const
    {
        CCmdUI ui;
        ui.id = id;
        view->Update(ui);
        return ui;
    }
    // One paint of the whole client, as the screen would get it.
    QImage Render()
    {
        QImage img(view->ClientSize(), QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter p(&img);
        view->RenderTo(p, img.size());
        return img;
    }

    CStatusRecorder status;
    std::unique_ptr<CAppRoot> app;
    std::unique_ptr<CImageView> view;
};
