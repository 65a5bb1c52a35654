// ツール > 画像合成 / 画像連結 from the main frame open their dialogs on a copy
// of the image on screen.
#include "ComposeDlgFixture.h"
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "app/ui/CMainFrame.h"
#include "common/TestHome.h"
#include "compose/ui/CImageComposeDlg.h"
#include "compose/ui/CImageJoinDlg.h"
#include "platform/ui/CModalRunner.h"

#include <memory>

TEST_F(ComposeDlgTest, FrameCommandsOpenTheDialogsOnACopyOfTheScreenImage)
{
    // QLX_HOME moves to an empty folder before the CAppRoot exists, so whatever the application
    // looks up there while it is built finds nothing from an earlier test.
    FreshTestHome();
    auto app = std::make_unique<CAppRoot>();
    // The frame is built on *app and declared after it, so it is destroyed first.
    std::unique_ptr<CMainFrame> frame(CreateMainFrame(*app, {"qlxmeasure"}));
    const cv::Mat screen = Uniform(120, 90, cv::Scalar(20, 40, 60));
    app->document.currentImage.FromMat(screen);
    const QString source = WriteImage("s.bmp", Uniform(50, 50, cv::Scalar(1, 2, 3)));

    struct Case {
        int id;
        const char* title;
        bool join;
    } cases[] = {{ID_TOOL_COMPOSE, "画像合成", false}, {ID_TOOL_JOIN, "画像連結", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_TRUE(frame->QueryCommand(c.id).enabled);
        int runs = 0;
        CScopedModalHook hook([&](QDialog& d) {
            ++runs;
            auto* dlg = dynamic_cast<CImageSourcesDlg*>(&d);
            EXPECT_NE(dlg, nullptr);
            // The lambda returns int, so ASSERT_NE, which returns nothing, cannot be used here;
            // the null case has to leave by hand.
            if (!dlg)
                return int(QDialog::Rejected);
            EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.title));
            // Both cases pass the cast to CImageSourcesDlg, so only this second cast tells the two
            // dialogs apart.
            EXPECT_EQ(dynamic_cast<CImageJoinDlg*>(dlg) != nullptr, c.join);
            EXPECT_EQ(dlg->parentWidget(), frame.get());
            EXPECT_TRUE(Same(dlg->displayImage, screen));
            // The dialog's own image is a copy: working in it leaves the screen alone.
            Add(*dlg, source);
            dlg->reject();
            return dlg->result();
        });
        EXPECT_TRUE(frame->ExecuteCommand(c.id));
        // Without this count a command that opened no dialog would pass, as the checks above run
        // only inside the hook.
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(Same(app->document.currentImage, screen));
    }
}
