#include "app/ui/CAppRoot.h"
#include "app/ui/CAppUi.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"
#include "image/ui/CImageView.h"
#include "platform/CImageNotify.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {
// A file that can't be opened gives an empty array, so the content checks fail instead of the
// helper.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

TEST(Application, ConstructionGivesTheInitialState)
{
    FreshTestHome();
    CAppRoot app;
    EXPECT_EQ(app.document.currentImage.width, 640);
    EXPECT_EQ(app.document.currentImage.channels, 1);
    EXPECT_EQ(app.document.countMarks.number, 0);
    EXPECT_TRUE(app.hiColorIcons);
    EXPECT_EQ(app.appLook, 214u);
    EXPECT_FALSE(app.document.imageLock);
    app.ExitInstance();
}

TEST(Application, StartsOffscreenShowsTheWindowAndSavesSettingsOnExit)
{
    const QString home = FreshTestHome();
    CScopedPrompter prompter;
    {
        CAppRoot app;
        // A camera-free start whatever the settings say.
        QFile ini(home + "QLXMeasure.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[SYSTEM]\nGrabMode=0\n");
        ini.close();
        InstallUi(app);
        ASSERT_TRUE(app.InitInstance());
        ASSERT_NE(app.mainWindow, nullptr);
        EXPECT_TRUE(app.document.imageLock != nullptr);
        EXPECT_TRUE(app.mainWindow->isVisible());
        EXPECT_EQ(app.mainWindow->windowTitle(), QStringLiteral("QLX Measure"));
        // Let the event loop run a little, as the program would.
        QTimer::singleShot(50, qApp, &QCoreApplication::quit);
        qApp->exec();
        delete app.mainWindow;
        app.mainWindow = nullptr;
        app.ExitInstance();
        EXPECT_FALSE(app.document.imageLock);
    }
    const QByteArray text = ReadFile(home + "QLXMeasure.ini");
    EXPECT_TRUE(text.startsWith("[SYSTEM]")) << text.toStdString();
    EXPECT_TRUE(text.contains("MeasureColor=16776960"));
    EXPECT_TRUE(text.contains("GrabMode=0"));  // kept, never written
    EXPECT_FALSE(text.contains("ScaleUnit"));
    EXPECT_FALSE(text.contains("ScaleMag"));
}

TEST(Application, AFailedStartStillShutsDownCleanly)
{
    const QString home = FreshTestHome();
    CAppRoot app;
    app.createMainWindow = [](CAppRoot&) -> QWidget* { return nullptr; };
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    app.ExitInstance();  // a second call does nothing
    EXPECT_TRUE(QFile::exists(home + "QLXMeasure.ini"));
}

// Nothing is reached through a global: two roots side by side each show,
// announce and notify through their own document.
TEST(Application, TwoRootsKeepTheirViewsPicturesAndMessagesApart)
{
    FreshTestHome();
    CAppRoot first, second;
    for (CAppRoot* root : {&first, &second})
        root->document.imageLock = std::make_unique<std::recursive_mutex>();
    ASSERT_TRUE(first.document.currentImage.FromMat(cv::Mat(20, 30, CV_8UC1, cv::Scalar(10))));
    ASSERT_TRUE(second.document.currentImage.FromMat(cv::Mat(40, 50, CV_8UC1, cv::Scalar(200))));
    CImageView a(ViewServicesOf(first));
    CImageView b(ViewServicesOf(second));
    EXPECT_EQ(first.imageView, &a);
    EXPECT_EQ(second.imageView, &b);
    EXPECT_EQ(a.RenderOneToOne().size(), QSize(30, 20));
    EXPECT_EQ(b.RenderOneToOne().size(), QSize(50, 40));

    // The threshold message sets the threshold of the view it reaches.
    CImageNotifyTarget* toFirst = first.document.ImageNotifyTarget();
    CImageNotifyTarget* toSecond = second.document.ImageNotifyTarget();
    ASSERT_NE(toFirst, nullptr);
    ASSERT_NE(toSecond, nullptr);
    toFirst->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, 11);
    toSecond->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, 22);
    EXPECT_EQ(a.threshold, 11);
    EXPECT_EQ(b.threshold, 22);
}
