// The full-screen window and the About box.
#include "FrameFixture.h"

#include "QlxVersion.h"
#include "platform/CommandIds.h"
#include "app/ui/CAboutDlg.h"
#include "app/ui/CFullScreenWnd.h"
#include "platform/CShell.h"

#include "common/CRecordingShell.h"
#include "common/WaitFor.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QUrlQuery>
#include <opencv2/core.hpp>

namespace {
// Left half white, right half black, in a shape unlike the screen's.
void WhiteLeftBlackRight(CImageMem& image, int w, int h)
{
    // cv::Mat takes rows before columns, so the height comes first here, while cv::Rect below
    // takes the width first.
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
    // The sub-matrix shares its pixels with m, so setTo() paints into m itself. For a width of
    // 640, columns 0 to 319 turn white.
    m(cv::Rect(0, 0, w / 2, h)).setTo(255);
    image.FromMat(m);
}

// Carries out pending deleteLater() calls. processEvents() alone leaves such events waiting when
// no event loop is running, so they are sent explicitly, with null standing for all receivers.
// Without this a closed window would still exist when a test checks its QPointer.
void DestroyDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}
}  // namespace

class FullScreenTest : public FrameTest {
protected:
    // Opens the window through the frame's command, as a user would, and returns the last one in
    // the list, or null if none opened. Callers have to check for null.
    CFullScreenWnd* Open()
    {
        frame->ExecuteCommand(ID_VIEW_FULLSCREEN);
        const auto open = CFullScreenWnd::OpenWindows();
        return open.isEmpty() ? nullptr : open.last();
    }
    void TearDown() override
    {
        // The windows are closed and really destroyed before the base class clears up, so none of
        // them is left to paint or fire its timer afterwards.
        CFullScreenWnd::CloseAll();
        DestroyDeferred();
        FrameTest::TearDown();
    }
};

TEST_F(FullScreenTest, CoversThePrimaryScreenAndStretchesTheImage)
{
    app->document.imageLock = std::make_unique<std::recursive_mutex>();
    WhiteLeftBlackRight(app->document.currentImage, 640, 120);
    CFullScreenWnd* w = Open();
    ASSERT_NE(w, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w->geometry(), screen);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("FullScreenWnd"));
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_TRUE(w->isVisible());

    const QImage shot = w->grab().toImage();
    // grab() yields device pixels while the screen geometry is in logical ones, so the two sizes
    // match only at a device pixel ratio of 1.
    ASSERT_EQ(shot.size(), screen.size());
    // Stretched in both directions: the image reaches every edge.
    const int W = shot.width(), H = shot.height();
    // The image is 640 by 120, far wider in shape than a usual screen. Keeping its proportions
    // would leave bars in the top and bottom rows, and these samples would catch them. Around the
    // middle they keep 3 pixels away from the seam, where scaling may blend black and white.
    for (int y : {0, H / 2, H - 1}) {
        EXPECT_EQ(qGray(shot.pixel(0, y)), 255) << y;
        EXPECT_EQ(qGray(shot.pixel(W / 2 - 3, y)), 255) << y;
        EXPECT_EQ(qGray(shot.pixel(W / 2 + 3, y)), 0) << y;
        EXPECT_EQ(qGray(shot.pixel(W - 1, y)), 0) << y;
    }
}

TEST_F(FullScreenTest, RefreshesTenTimesASecondAndFollowsTheImage)
{
    CFullScreenWnd* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->refreshing());
    EXPECT_EQ(w->refreshInterval(), 100);
    const int before = w->paintCount();
    // No one asks it to repaint: only its own timer does.
    EXPECT_TRUE(WaitFor([&] { return w->paintCount() >= before + 2; }));

    // The image is replaced under the open window and nothing is told about it; the next paint has
    // to read the current image.
    WhiteLeftBlackRight(app->document.currentImage, 64, 48);
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(qGray(shot.pixel(1, 1)), 255);
    EXPECT_EQ(qGray(shot.pixel(shot.width() - 2, 1)), 0);
}

TEST_F(FullScreenTest, OnlyALeftClickOrEscapeClosesIt)
{
    // The guarded pointer turns null when the window is deleted, which lets the test see the
    // deletion without touching freed memory.
    QPointer<CFullScreenWnd> w = Open();
    ASSERT_TRUE(w);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.data()));
    // Escape with Shift held does not count as Escape. Ctrl+Q is the key that opens this window
    // from the frame, so here it must neither close the window nor open a second one.
    QTest::keyClick(w.data(), Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(w.data(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(w.data(), Qt::Key_Space);
    QTest::mouseClick(w.data(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseClick(w.data(), Qt::MiddleButton, {}, QPoint(10, 10));
    // Deferred deletions run before the check; otherwise a window already closed by one of these
    // inputs would still exist and pass.
    DestroyDeferred();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // Clicks near the far corner, since the whole surface has to react and not just one spot.
    QTest::mouseClick(w.data(), Qt::LeftButton, {}, QPoint(w->width() - 5, w->height() - 5));
    DestroyDeferred();
    EXPECT_FALSE(w) << "the window deletes itself";
    EXPECT_TRUE(CFullScreenWnd::OpenWindows().isEmpty()) << "no other window was opened meanwhile";

    // Escape, with the keyboard where the window put it when it opened.
    w = Open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.data()));
    ASSERT_TRUE(w->hasFocus());
    // The key goes to whichever widget has the focus, not to the window by name, so this works
    // only if opening the window also gave it the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    DestroyDeferred();
    EXPECT_FALSE(w) << "Escape closes it";
    EXPECT_TRUE(CFullScreenWnd::OpenWindows().isEmpty());
}

TEST_F(FullScreenTest, CtrlQOpensItAndClosingTheProgramClosesIt)
{
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTest::keyClick(frame.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(CFullScreenWnd::OpenWindows().size(), 1);
    QPointer<CFullScreenWnd> w = CFullScreenWnd::OpenWindows().first();
    // Answers the frame's close question; without a confirmed close the full-screen window would
    // have no reason to go.
    prompter->answers.enqueue(PA_OK);
    frame->close();
    DestroyDeferred();
    EXPECT_FALSE(w);
}

TEST_F(FullScreenTest, PaintsWithoutAnImage)
{
    // With the image released, painting has nothing to draw and still has to finish and produce a
    // picture.
    app->document.currentImage.Release();
    CFullScreenWnd* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->grab().isNull());
}

// --- About ----------------------------------------------------------------

TEST(AboutDlg, ShowsNameVersionAndMaker)
{
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("バージョン情報"));
    // Built from the same version macro as the program, so a new version number needs no change
    // here.
    const QString expected = QStringLiteral("QLX Measure  ( Ver") + QString::fromLatin1(QLX_VERSION_STRING) + " )";
    EXPECT_EQ(dlg.nameVersion, expected);
    EXPECT_EQ(dlg.nameVersionLabel()->text(), expected);
    EXPECT_FALSE(QString::fromLatin1(QLX_VERSION_STRING).isEmpty());
    EXPECT_EQ(dlg.makerNameLabel()->text(), QStringLiteral("QLX Imaging"));
    EXPECT_EQ(dlg.inquiryButton()->text(), QString::fromUtf8("問い合わせ"));
    EXPECT_EQ(dlg.okButton()->text(), QStringLiteral("OK"));
    // Without a version the version part is empty.
    EXPECT_EQ(CAboutDlg::NameVersionText(QString()), QStringLiteral("QLX Measure  ( Ver )"));
}

TEST(AboutDlg, InquiryStartsAMailWithSubjectAndEmptyBody)
{
    CRecordingShell shell;
    CScopedPrompter prompter;
    CAboutDlg dlg;
    QTest::mouseClick(dlg.inquiryButton(), Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 1);
    const QUrl url = shell.opened[0];
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@qlx-measure.example"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QString::fromUtf8("QLXMeasure 問い合わせ"));
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), QStringLiteral("\n\n\n"));
    // The encoded form is checked as well as the decoded parts: a space has to become %20, since
    // the plus sign of web forms is not a space in a mailto address, and each of the three
    // newlines becomes %0A.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:support@qlx-measure.example?subject=QLXMeasure%20%E5%95%8F%E3%81%84%E5%90%88"
                             "%E3%82%8F%E3%81%9B&body=%0A%0A%0A"));
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST(AboutDlg, AMailProgramThatWillNotStartIsReported)
{
    CRecordingShell shell;
    // Makes the shell refuse the request, as when no mail program can be started.
    shell.accept = false;
    CScopedPrompter prompter;
    CAboutDlg dlg;
    dlg.OnInquiry();
    ASSERT_EQ(prompter->messages.size(), 1);
    // The message has to contain the address itself, so the user still has it when no mail window
    // appears.
    EXPECT_TRUE(prompter->messages[0].text.contains("support@qlx-measure.example"));
}

TEST_F(FrameTest, AboutCommandOpensTheVersionBoxModally)
{
    QStringList seen;
    frame->modalRunner = [&](QDialog& dlg) {
        auto* about = qobject_cast<CAboutDlg*>(&dlg);
        seen << (about ? about->nameVersionLabel()->text() : QStringLiteral("?"));
        EXPECT_EQ(dlg.parentWidget(), frame.get());
        // Clicking OK closes the dialog and sets its result, which is then returned just as a
        // modal run would return it.
        QTest::mouseClick(about->okButton(), Qt::LeftButton);
        return dlg.result();
    };
    EXPECT_TRUE(frame->CommandAction(ID_APP_ABOUT)->isEnabled());
    frame->CommandAction(ID_APP_ABOUT)->trigger();
    // Exactly one entry means that one trigger opened exactly one dialog.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("QLX Measure  ( Ver")));
}
