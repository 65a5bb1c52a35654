// "Video Controls" against the simulated camera library loaded with dlopen:
// opening, slider writes with their messages, the exposure split, automatic
// exposure, defaults, one-push white balance, and the frame's command.
#include "AcquireTestSupport.h"

#include "acquire/CNETCamControl.h"
#include "acquire/ui/CCameraSettingsCommand.h"
#include "acquire/ui/CICubeSDKVidControlDlg.h"
#include "acquire/CCameraService.h"
#include "app/ui/CAppRoot.h"
#include "platform/CommandIds.h"
#include "app/ui/CMainFrame.h"
#include "common/CScopedEnv.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {
// Each test runs the real dialog on a CNETCamControl held by a fresh CAppRoot. A test opens the
// camera with OpenCamera, then builds the dialog with Open; controls are found by number, and
// Param reads back from the library what a control wrote. This order matters, because the dialog
// takes its values from the camera as it is built, and the simulated faults are taken up when the
// camera opens. TearDown undoes it in reverse.
struct VidControlFixture : ::testing::Test {
    void SetUp() override
    {
        FreshTestHome();
        app = std::make_unique<CAppRoot>();
        GiveCamera<CNETCamControl>(*app);
    }
    void TearDown() override
    {
        // The dialog was built on the library of the camera that the application holds, so it goes
        // first, then the camera is closed, and the application goes last.
        dlg.reset();
        app->cameras.camera->Close();
        app.reset();
    }
    void OpenCamera()
    {
        // A failed ASSERT leaves just this helper, not the calling test, which runs on and reports
        // its own failures after this one.
        ASSERT_EQ(app->cameras.camera->Open(), 1);
        ASSERT_EQ(app->cameras.camera->Connect(), 1);
    }
    const CICubeSDKBinding& Lib() { return CameraAs<CNETCamControl>(*app).Library(); }
    int32_t Param(int id)
    {
        // The start value of -1 keeps a failed read from passing as a plausible 0 in the caller's
        // comparison.
        int32_t v = -1;
        EXPECT_EQ(Lib().GetCamParameter(0, id, &v), 0);
        return v;
    }
    // Builds a new dialog from the camera's present state. The previous one is destroyed once the
    // new one exists, so references and control pointers from an earlier call are then dangling.
    CICubeSDKVidControlDlg& Open()
    {
        dlg = std::make_unique<CICubeSDKVidControlDlg>(Lib(), CameraAs<CNETCamControl>(*app).cameraIndex, nullptr);
        return *dlg;
    }
    // The three lookups go through dlg, so Open must have run, and they follow the dialog most
    // recently built.
    QSlider* Slider(int id) { return dlg->ControlAs<QSlider>(id); }
    QString Edit(int id) { return dlg->ControlAs<QLineEdit>(id)->text(); }
    QCheckBox* Check(int id) { return dlg->ControlAs<QCheckBox>(id); }

    CScopedPrompter prompter;
    std::unique_ptr<CAppRoot> app;
    std::unique_ptr<CICubeSDKVidControlDlg> dlg;
};
}  // namespace

TEST_F(VidControlFixture, OpensWithEveryValueOfTheCamera)
{
    OpenCamera();
    // These values are written before the dialog exists, so it can show them only by reading the
    // camera. 77 differs from the default of 128 that the untouched field 1018 still shows below.
    ASSERT_EQ(Lib().SetCamParameter(0, 1, 77), 0);
    ASSERT_EQ(Lib().SetCamParameter(0, 113, 1), 0);
    ASSERT_EQ(Lib().SetCamParameter(0, 116, 1), 0);
    auto& d = Open();
    EXPECT_EQ(d.windowTitle(), "Video Controls");
    EXPECT_TRUE(d.StatusText().isEmpty());
    EXPECT_EQ(Slider(1015)->value(), 77);
    EXPECT_EQ(Slider(1015)->maximum(), 255);
    EXPECT_EQ(Edit(1016), "77");
    EXPECT_EQ(Edit(1018), "128");
    EXPECT_TRUE(Check(1063)->isChecked());
    EXPECT_TRUE(Check(1056)->isChecked());
    EXPECT_FALSE(Check(1058)->isChecked());
    // Parameter 116 drives a pair of radio buttons: 1 selects 1062 and 0 selects 1061.
    EXPECT_TRUE(d.ControlAs<QRadioButton>(1062)->isChecked());
    EXPECT_FALSE(d.ControlAs<QRadioButton>(1061)->isChecked());
    // The clock cannot be changed on this camera: its controls are off.
    EXPECT_FALSE(Slider(1038)->isEnabled());
    EXPECT_FALSE(d.ControlAs<QLineEdit>(1039)->isEnabled());
    EXPECT_TRUE(d.ControlAs<QPushButton>(1040)->isEnabled());
    EXPECT_TRUE(Check(1029)->isEnabled());
    EXPECT_TRUE(d.ControlAs<QLineEdit>(1016)->isReadOnly());
}

TEST_F(VidControlFixture, GammaModeListNamesTheRangeAndWritesTheChoice)
{
    OpenCamera();
    ASSERT_EQ(Lib().SetCamParameter(0, 112, 1), 0);
    auto& d = Open();
    ASSERT_EQ(d.gammaModeList->count(), 3);
    EXPECT_EQ(d.gammaModeList->itemText(0), " ITU709");
    EXPECT_EQ(d.gammaModeList->itemText(1), " sRGB");
    EXPECT_EQ(d.gammaModeList->itemText(2), " DEFAULT");
    // The value of parameter 112 is the index in the list, so the 1 written above selects " sRGB"
    // and choosing index 2 writes 2.
    EXPECT_EQ(d.gammaModeList->currentIndex(), 1);
    d.gammaModeList->setCurrentIndex(2);
    EXPECT_EQ(Param(112), 2);
}

TEST_F(VidControlFixture, GammaShowsTheValueOverSixtyFour)
{
    // The text is the raw value divided by 64, to two decimals: 90 / 64 = 1.406 gives "1.41", and
    // 255 / 64 = 3.984 gives "3.98".
    struct Case {
        int value;
        const char* shown;
    } cases[] = {{64, "1.00"}, {90, "1.41"}, {16, "0.25"}, {255, "3.98"}};
    OpenCamera();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(Lib().SetCamParameter(0, 3, c.value), 0);
        // The parameter was changed behind the dialog's back, so a new dialog is built for each
        // value to read it.
        Open();
        EXPECT_EQ(Edit(1020), c.shown);
        EXPECT_EQ(Slider(1019)->value(), c.value);
    }
    // Moving the slider writes the raw value and shows it scaled.
    Slider(1019)->setValue(128);
    EXPECT_EQ(Param(3), 128);
    EXPECT_EQ(Edit(1020), "2.00");
}

TEST_F(VidControlFixture, ExposureSplitsIntoRoughAndFine)
{
    OpenCamera();
    // Low bits at or above the camera's minimum (10), where the fine slider starts.
    ASSERT_EQ(Lib().SetCamParameter(0, 7, 5 * 4096 + 70), 0);
    Open();
    // The raw exposure is rough * 4096 + fine. Here 5 * 4096 + 70 = 20550, which puts 5 on slider
    // 1030 and 70 on slider 1031; the field shows a hundredth of it, "205.50".
    EXPECT_EQ(Slider(1030)->minimum(), 0);
    EXPECT_EQ(Slider(1030)->maximum(), 47);
    EXPECT_EQ(Slider(1030)->value(), 5);
    EXPECT_EQ(Slider(1031)->value(), 70);
    EXPECT_TRUE(Slider(1030)->isEnabled());
    EXPECT_TRUE(Slider(1031)->isEnabled());
    EXPECT_EQ(Edit(1032), "205.50");

    // Moving one slider must keep the other's part: rough 2 keeps the fine 70, giving 8262, and
    // fine 100 then keeps the rough 2, giving 8292, shown as "82.92".
    Slider(1030)->setValue(2);
    EXPECT_EQ(Param(7), 2 * 4096 + 70);
    Slider(1031)->setValue(100);
    EXPECT_EQ(Param(7), 2 * 4096 + 100);
    EXPECT_EQ(Edit(1032), "82.92");
    EXPECT_TRUE(dlg->StatusText().isEmpty());
}

TEST_F(VidControlFixture, TheFineExposureSliderRunsFromTheCameraMinimumTo4094)
{
    OpenCamera();
    ICubeParamRange r{};
    ASSERT_EQ(Lib().GetCamParameterRange(0, 7, &r), 0);
    ASSERT_GT(r.maximum, 0x7FFF);
    // A positive minimum is what makes this test meaningful: with the rough slider at 0, a fine
    // slider starting at 0 would offer values below the camera's range.
    ASSERT_GT(r.minimum, 0);
    Open();
    EXPECT_EQ(Slider(1031)->minimum(), r.minimum);
    EXPECT_EQ(Slider(1031)->maximum(), 4094);
    // With the rough slider at 0, every fine position is a value the camera takes.
    Slider(1030)->setValue(0);
    // Each position differs from the one before it, because a slider signals only a changed value
    // and an unchanged one would write nothing. Both ends of the fine range are covered.
    for (int fine : {r.minimum + 1, r.minimum, 4094}) {
        SCOPED_TRACE(fine);
        Slider(1031)->setValue(fine);
        EXPECT_EQ(Param(7), fine);
        EXPECT_TRUE(dlg->StatusText().isEmpty()) << dlg->StatusText().toStdString();
    }
}

TEST_F(VidControlFixture, AutomaticExposureShowsAutoAndLocksTheSliders)
{
    OpenCamera();
    ASSERT_EQ(Lib().SetParamAuto(0, 7, 1), 0);
    Open();
    EXPECT_TRUE(Check(1033)->isChecked());
    EXPECT_EQ(Edit(1032), "auto");
    EXPECT_FALSE(Slider(1030)->isEnabled());
    EXPECT_FALSE(Slider(1031)->isEnabled());

    // Leaving automatic mode must do three things: switch it off in the camera, unlock both
    // sliders and replace "auto" with a number.
    Check(1033)->click();
    int32_t state = -1;
    ASSERT_EQ(Lib().GetParamAuto(0, 7, &state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_NE(Edit(1032), "auto");
    EXPECT_TRUE(Slider(1030)->isEnabled());
    EXPECT_TRUE(Slider(1031)->isEnabled());
    // The sliders are compared with the exposure the camera holds now, not with a fixed number, so
    // the check holds whatever value automatic mode left.
    EXPECT_EQ(Slider(1030)->value() * 4096 + Slider(1031)->value(), Param(7));

    Check(1033)->click();
    ASSERT_EQ(Lib().GetParamAuto(0, 7, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Edit(1032), "auto");
}

TEST_F(VidControlFixture, SliderFailuresNameTheirCause)
{
    struct Case {
        const char* what;
        const char* mono;
        const char* fail;
        int slider;
        const char* message;
    } cases[] = {
        {"colour parameter on a camera without colour", "1", nullptr, 1042,
         "Error: Parameter only for color models!"},
        {"parameter the camera does not let change", nullptr, nullptr, 1038, "Error: Parameter not enabled!"},
        {"library failure", nullptr, "SetCamParameter:-1", 1015, "Error: Set Parameter!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables must be set before OpenCamera to take effect. They live for one round, so
        // the next case starts without them.
        std::unique_ptr<CScopedEnv> mono, fail;
        if (c.mono)
            mono = std::make_unique<CScopedEnv>("QLX_CAMSIM_MONO", c.mono);
        if (c.fail)
            fail = std::make_unique<CScopedEnv>("QLX_CAMSIM_FAIL", c.fail);
        OpenCamera();
        auto& d = Open();
        QSlider* s = Slider(c.slider);
        // Picks a position certain to differ from the present one, since setting a slider to its
        // own value sends no signal and so causes no write. setValue also works on a disabled
        // slider, which the case with slider 1038 relies on.
        s->setValue(s->value() == s->minimum() ? s->minimum() + 1 : s->minimum());
        EXPECT_EQ(d.StatusText(), c.message);
        EXPECT_EQ(d.ControlAs<QLabel>(1052)->text(), c.message);
        // A good write afterwards clears the line.
        if (!c.fail) {
            // Left out for the library failure, because there the simulated fault would make this
            // write fail too.
            Slider(1017)->setValue(10);
            EXPECT_TRUE(d.StatusText().isEmpty());
            EXPECT_EQ(Param(2), 10);
        }
        // The next round needs a camera opened under its own variables, so the dialog and then the
        // camera are closed here.
        dlg.reset();
        app->cameras.camera->Close();
    }
}

TEST_F(VidControlFixture, FailingReadsAreReportedAndTheRestStillOpens)
{
    {
        // Ranges fail after the first eight: the first parameters still show.
        CScopedEnv fail("QLX_CAMSIM_FAIL", "GetCamParameterRange:-1@7");
        OpenCamera();
        auto& d = Open();
        // A maximum of 255 shows that a range read before the failure was still applied to its
        // slider.
        EXPECT_EQ(Slider(1015)->maximum(), 255);
        EXPECT_EQ(d.StatusText(), "Error Get Parameter Range!");
        dlg.reset();
        app->cameras.camera->Close();
    }
    {
        CScopedEnv fail("QLX_CAMSIM_FAIL", "GetExposure:-1");
        OpenCamera();
        auto& d = Open();
        EXPECT_EQ(d.StatusText(), "Error GetExposure!");
        // The failed exposure read must not keep the other fields from being filled.
        EXPECT_EQ(Edit(1016), "128");
    }
}

TEST_F(VidControlFixture, SwitchesWriteTheirTickAndMono)
{
    OpenCamera();
    auto& d = Open();
    Check(1063)->click();
    EXPECT_EQ(Param(113), 1);
    d.ControlAs<QRadioButton>(1062)->click();
    EXPECT_EQ(Param(116), 1);
    d.ControlAs<QRadioButton>(1061)->click();
    EXPECT_EQ(Param(116), 0);
    // This box starts ticked, so one click writes 0, while 1063 starts clear and its click writes
    // 1. Together they cover both directions.
    Check(1057)->click();
    EXPECT_EQ(Param(111), 0);
    EXPECT_TRUE(d.StatusText().isEmpty());
    // The camera has to be closed and opened again for the mono setting below to apply. The
    // reference d ends with this dialog; the code after it uses m.
    dlg.reset();
    app->cameras.camera->Close();

    // A colour switch on a camera without colour goes back to the camera's state.
    CScopedEnv mono("QLX_CAMSIM_MONO", "1");
    OpenCamera();
    auto& m = Open();
    // The click itself flips the tick before the write is refused, so the earlier state is kept to
    // show that the dialog puts it back.
    const bool before = Check(1058)->isChecked();
    Check(1058)->click();
    EXPECT_EQ(m.StatusText(), "Error ICubeSDK_SetCamParameter");
    EXPECT_EQ(Check(1058)->isChecked(), before);
}

TEST_F(VidControlFixture, DefaultAllRestoresTheCameraDefaults)
{
    OpenCamera();
    auto& d = Open();
    // Everything checked after the reset is first moved off its default; otherwise a reset that
    // did nothing would pass.
    Slider(1015)->setValue(3);
    Slider(1019)->setValue(200);
    Slider(1030)->setValue(10);
    Check(1063)->click();
    Check(1029)->click();
    d.gammaModeList->setCurrentIndex(0);
    d.ControlAs<QRadioButton>(1062)->click();
    ASSERT_EQ(Param(1), 3);

    d.ControlAs<QPushButton>(1014)->click();
    EXPECT_TRUE(d.StatusText().isEmpty()) << d.StatusText().toStdString();
    EXPECT_EQ(Param(1), 128);
    EXPECT_EQ(Slider(1015)->value(), 128);
    EXPECT_EQ(Edit(1016), "128");
    EXPECT_EQ(Param(3), 64);
    EXPECT_EQ(Edit(1020), "1.00");
    // The default of 3300 lies below 4096, so the split gives rough 0 and fine 3300, and the field
    // shows "33.00".
    EXPECT_EQ(Param(7), 3300);
    EXPECT_EQ(Slider(1030)->value(), 0);
    EXPECT_EQ(Slider(1031)->value(), 3300);
    EXPECT_EQ(Edit(1032), "33.00");
    EXPECT_EQ(Param(113), 0);
    EXPECT_FALSE(Check(1063)->isChecked());
    EXPECT_FALSE(Check(1029)->isChecked());
    EXPECT_EQ(Param(112), 2);
    EXPECT_EQ(d.gammaModeList->currentText(), " DEFAULT");
    EXPECT_EQ(Param(116), 0);
    EXPECT_TRUE(d.ControlAs<QRadioButton>(1061)->isChecked());
}

TEST_F(VidControlFixture, DefaultAllOnAMonoCameraGoesOnAfterEachFailure)
{
    CScopedEnv mono("QLX_CAMSIM_MONO", "1");
    OpenCamera();
    auto& d = Open();
    // Moves the parameter off 128, so that finding 128 again proves this one was reset in spite of
    // the failures around it.
    Slider(1017)->setValue(9);
    d.ControlAs<QPushButton>(1014)->click();
    // The colour parameters fail; the others are reset all the same.
    EXPECT_EQ(Param(2), 128);
    EXPECT_EQ(d.StatusText(), "Error Set Parameter!");  // Bayer, the last one, is colour only
}

TEST_F(VidControlFixture, OnePushBalancesAndRereadsTheGains)
{
    OpenCamera();
    auto& d = Open();
    // The spy is connected before the click so that the finishing signal cannot be missed. Its
    // wait runs the event loop and returns as soon as the signal comes.
    QSignalSpy done(&d, &CICubeSDKVidControlDlg::onePushFinished);
    d.ControlAs<QPushButton>(1040)->click();
    // The button is off while a balance runs, which keeps a second click from starting another,
    // and must be on again at the end.
    EXPECT_FALSE(d.ControlAs<QPushButton>(1040)->isEnabled());
    ASSERT_TRUE(done.wait(20000));  // a hang guard
    EXPECT_TRUE(d.StatusText().isEmpty()) << d.StatusText().toStdString();
    EXPECT_EQ(Param(6), 1);
    // The balance decides the gains, so sliders and field are compared with what the camera now
    // holds instead of with constants.
    EXPECT_EQ(Slider(1021)->value(), Param(9));
    EXPECT_EQ(Slider(1023)->value(), Param(11));
    EXPECT_EQ(Edit(1024), QString::number(Param(9)));
    EXPECT_TRUE(d.ControlAs<QPushButton>(1040)->isEnabled());
}

TEST_F(VidControlFixture, OnePushFailures)
{
    {
        CScopedEnv mono("QLX_CAMSIM_MONO", "1");
        OpenCamera();
        auto& d = Open();
        QSignalSpy done(&d, &CICubeSDKVidControlDlg::onePushFinished);
        d.StartOnePush();
        ASSERT_TRUE(done.wait(20000));
        EXPECT_EQ(d.StatusText(), "Error One Push");
        dlg.reset();
        app->cameras.camera->Close();
    }
    {
        OpenCamera();
        auto& d = Open();
        QSignalSpy done(&d, &CICubeSDKVidControlDlg::onePushFinished);
        {
            // The dialog is built while reads still work, and the camera is then reopened under
            // the fault. The fault thus strikes the one-push run, not the opening of the dialog,
            // and stays in force after this block ends.
            CScopedEnv fail("QLX_CAMSIM_FAIL", "GetCamParameter:-1");
            app->cameras.camera->Close();
            OpenCamera();  // the faults are read when the camera opens
        }
        d.onePushSettleMs = 0;
        d.StartOnePush();
        ASSERT_TRUE(done.wait(20000));
        EXPECT_EQ(d.StatusText(), "Error: Set Default Parameter!");
        // A failed run must give the button back just as a successful one does.
        EXPECT_TRUE(d.ControlAs<QPushButton>(1040)->isEnabled());
    }
}

TEST_F(VidControlFixture, CloseAndEscapeOnlyHide)
{
    OpenCamera();
    auto& d = Open();
    d.show();
    // Two rounds, one for each way of closing. Showing the same dialog again in the second proves
    // that the first did not destroy it.
    for (int round = 0; round < 2; ++round) {
        d.show();
        ASSERT_TRUE(d.isVisible());
        if (round == 0)
            d.findChild<QPushButton*>("buttonClose")->click();
        else
            d.reject();  // what Escape does
        EXPECT_FALSE(d.isVisible());
    }
    // A hidden dialog is still connected to the camera: moving its slider writes the parameter.
    Slider(1015)->setValue(40);
    EXPECT_EQ(Param(1), 40);
}

// The frame's camera-settings command, with the real frame.
TEST_F(VidControlFixture, FrameCommandOpensTheDialogOnlyForTheNetCamera)
{
    // The frame is local to the test, so it and the dialog it parents are gone before TearDown
    // closes the camera and destroys the application.
    CMainFrame frame(*app);
    InstallCameraSettings(frame, app->cameras);
    EXPECT_TRUE(frame.QueryCommand(ID_CAMERA_SETTINGS).enabled);

    // Camera closed: the message, no dialog.
    app->cameras.camera->Close();
    OpenCamera();
    // Closes the device directly in the library, without going through the camera object, so the
    // command meets a network camera whose device is not open.
    CameraAs<CNETCamControl>(*app).Library().Close(0);
    // The answer is queued first because the command asks for it while it runs.
    prompter->answers.enqueue(PA_OK);
    frame.ExecuteCommand(ID_CAMERA_SETTINGS);
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_EQ(prompter->messages[0].text, "Camera not open!");
    EXPECT_TRUE(CameraAs<CNETCamControl>(*app).paramDialog.isNull());

    app->cameras.camera->Close();
    OpenCamera();
    frame.ExecuteCommand(ID_CAMERA_SETTINGS);
    auto* first = qobject_cast<CICubeSDKVidControlDlg*>(CameraAs<CNETCamControl>(*app).paramDialog.data());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &frame);
    EXPECT_EQ(first->ControlAs<QSlider>(1015)->value(), 128);
    frame.ExecuteCommand(ID_CAMERA_SETTINGS);
    EXPECT_NE(CameraAs<CNETCamControl>(*app).paramDialog.data(), nullptr);
    // A second command while the dialog exists must not add another one to the frame.
    EXPECT_EQ(frame.findChildren<CICubeSDKVidControlDlg*>().size(), 1);

    // Other kinds of acquisition: nothing.
    delete CameraAs<CNETCamControl>(*app).paramDialog.data();
    for (int kind : {ACQ_NONE, ACQ_CAPTURE_DEVICE}) {
        SCOPED_TRACE(kind);
        if (kind == ACQ_NONE)
            GiveCamera<CNoCamera>(*app);
        else
            GiveCamera<CCaptureCamControl>(*app);
        // The command was installed once, before the cameras were exchanged, so it has to look at
        // the kind of camera present when it runs.
        frame.ExecuteCommand(ID_CAMERA_SETTINGS);
        EXPECT_TRUE(frame.findChildren<CICubeSDKVidControlDlg*>().isEmpty());
    }
    // The count is still the single "Camera not open!" from above; the other kinds of acquisition
    // are passed over without a message.
    EXPECT_EQ(prompter->messages.size(), 1);
}

TEST_F(VidControlFixture, EnterInAFieldRunsNoButton)
{
    OpenCamera();
    auto& d = Open();
    d.show();
    d.activateWindow();
    // A widget gets keyboard focus only in an active window, so the focus checks below depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Brightness, gamma, exposure and red gain fields, and a slider.
    for (int id : {1016, 1020, 1032, 1024, 1015}) {
        SCOPED_TRACE(id);
        // Read anew for each field, so that a change is blamed on the field whose key press caused
        // it.
        const int32_t gain = Param(9), balance = Param(6), brightness = Param(1);
        QWidget* w = d.Control(id);
        ASSERT_NE(w, nullptr);
        w->setFocus();
        ASSERT_TRUE(w->hasFocus());
        // Return and the keypad's Enter are separate keys in Qt, and in a dialog either can press
        // a default button.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(w, key);
        EXPECT_FALSE(d.OnePushRunning()) << "Enter started the one-push white balance";
        EXPECT_TRUE(d.isVisible()) << "Enter closed the dialog";
        EXPECT_EQ(Param(6), balance);
        EXPECT_EQ(Param(9), gain);
        EXPECT_EQ(Param(1), brightness);
        EXPECT_EQ(Slider(1015)->value(), brightness);
    }
    // The button itself still works.
    QSignalSpy done(&d, &CICubeSDKVidControlDlg::onePushFinished);
    d.ControlAs<QPushButton>(1040)->click();
    EXPECT_TRUE(d.OnePushRunning());
    // Waiting for the end also keeps TearDown from destroying the dialog in the middle of a run.
    ASSERT_TRUE(done.wait(20000));  // a hang guard
}
