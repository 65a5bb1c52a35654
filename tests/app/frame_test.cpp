// The main frame's behaviour: the close question, the status-bar read-outs,
// command routing, the layout kept between runs, the calculator.
#include "FrameFixture.h"

#include "shell/CStatusFormat.h"
#include "platform/CommandIds.h"
#include "app/ui/CAppUi.h"
#include "platform/CShell.h"

#include "common/CRecordingShell.h"
#include "common/WaitFor.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Replaces PATH for the enclosing scope and puts the old value back in the destructor, so it is
// restored even when an ASSERT leaves the test early. An instance has to be a named local: a
// temporary would restore PATH at the end of its own statement.
struct ScopedPath {
    // The member initializer runs before the constructor body, so this still reads the value from
    // before the change.
    QByteArray old = qgetenv("PATH");
    explicit ScopedPath(const QString& path) { qputenv("PATH", path.toLocal8Bit()); }
    ~ScopedPath() { qputenv("PATH", old); }
};

// Creates a program that does nothing but exit with 0. The ASSERT returns from this helper only;
// the caller goes on, with the test already marked as failed.
void MakeExecutable(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // QFile creates files without the execute right, and a search along PATH passes over files
    // that lack it.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

// --- Close question -------------------------------------------------------

TEST_F(FrameTest, CloseQuestionCancelKeepsTheWindowAndOkClosesIt)
{
    // A route to closing the window. The request takes the frame as a parameter because the loop
    // below builds a new one for each route.
    struct Way {
        const char* name;
        std::function<void(CMainFrame&)> request;
    };
    const Way ways[] = {
        {"close box", [](CMainFrame& f) { f.close(); }},
        {"ID_APP_EXIT", [](CMainFrame& f) { f.ExecuteCommand(ID_APP_EXIT); }},
        {"menu entry", [](CMainFrame& f) { f.CommandAction(ID_APP_EXIT)->trigger(); }},
        {"Alt+F4", [](CMainFrame& f) { QTest::keyClick(&f, Qt::Key_F4, Qt::AltModifier); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The previous round ended with its window closed, so each round needs a new frame. The
        // new one is constructed before the assignment destroys the old one, so for a moment two
        // frames share the same app.
        frame = std::make_unique<CMainFrame>(*app);
        frame->show();
        frame->activateWindow();
        // Qt matches window shortcuts only in the active window, so the Alt+F4 round depends on
        // this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        // Drops the two questions of the previous round, so that the counts below are 1 and 2 in
        // each round.
        prompter->messages.clear();

        // The answer is queued before the request, because the question is asked and answered
        // inside that call: the checks follow with no event loop in between.
        prompter->answers.enqueue(PA_CANCEL);
        way.request(*frame);
        ASSERT_EQ(prompter->messages.size(), 1);
        EXPECT_EQ(prompter->messages[0].text, QString::fromUtf8("アプリケーションを終了します。\nよろしいですか？"));
        EXPECT_EQ(prompter->messages[0].buttons, PB_OKCANCEL);
        EXPECT_EQ(prompter->messages[0].icon, PI_QUESTION);
        EXPECT_TRUE(frame->isVisible());

        prompter->answers.enqueue(PA_OK);
        way.request(*frame);
        // The list was not cleared after the cancelled request, so 2 means one question for each
        // request. A route that asked first and then asked again through the close event would
        // give more.
        EXPECT_EQ(prompter->messages.size(), 2);
        EXPECT_FALSE(frame->isVisible());
    }
}

TEST_F(FrameTest, TheProgramQuittingItselfAsksNothing)
{
    // quit() has no effect until an event loop runs, so a zero timer calls it from inside exec().
    // Called directly here it would be lost, and exec() would not return.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // No answer was queued, so the window has to go away without reaching the prompter at all.
    EXPECT_TRUE(prompter->messages.isEmpty());
    EXPECT_FALSE(frame->isVisible());
}

// Uses no fixture, because the start-up order itself is under test: a fresh home and a prompter
// first, then InstallUi(), and only then InitInstance(), after which the frame is found in
// app.mainWindow.
TEST(FrameStartup, StartUpCreatesAndShowsTheMainFrame)
{
    FreshTestHome();
    CScopedPrompter prompter;
    CAppRoot app;
    InstallUi(app);
    ASSERT_TRUE(app.InitInstance());
    auto* frame = qobject_cast<CMainFrame*>(app.mainWindow);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QLX Measure"));
    EXPECT_EQ(app.status, static_cast<CStatusServices*>(frame));
    // The window is deleted while app is still alive, because its destruction has to clear
    // app.status. Otherwise the status pointer would outlive the object it points to.
    delete app.mainWindow;
    // Leaves app without a pointer to the deleted window before ExitInstance() runs.
    app.mainWindow = nullptr;
    EXPECT_EQ(app.status, nullptr);
    app.ExitInstance();
}

// --- Status bar -----------------------------------------------------------

TEST_F(FrameTest, ReadOutFieldsStartEmptyAndAreWideEnoughForTheirTexts)
{
    struct Field {
        QLabel* label;
        QString widthText;
    };
    // The width is measured on the raw format text, placeholders included, which is longer than
    // ordinary read-outs: "%1!4d!, %2!4d!" has 14 characters, while "1599, 1199" has 10.
    const Field fields[] = {{frame->FrameRateField(), QStringLiteral("F/R %1!3d!       ")},
                            {frame->CursorField(), QStringLiteral("%1!4d!, %2!4d!")},
                            {frame->DensityField(), QString::fromUtf8("濃度 : %1!3d!")}};
    for (const Field& f : fields) {
        ASSERT_NE(f.label, nullptr);
        EXPECT_TRUE(f.label->text().isEmpty());
        // Measured in the label's own font, since the same text has another width in another font.
        EXPECT_GE(f.label->minimumWidth(), QFontMetrics(f.label->font()).horizontalAdvance(f.widthText));
    }
    EXPECT_EQ(app->status, static_cast<CStatusServices*>(frame.get()));
}

TEST_F(FrameTest, CursorPositionIsRightAlignedInFourPlacesAndRed)
{
    struct Case {
        int x, y;
        const char* text;
    };
    // Each number is padded on the left to four places and the two are joined by a comma and a
    // space: 5 and 12 give "   5" and "  12". A minus sign uses one of the places, and a longer
    // number such as 20480 widens the text instead of being cut.
    const Case cases[] = {{5, 12, "   5,   12"}, {0, 0, "   0,    0"}, {1599, 1199, "1599, 1199"},
                          {-3, 20480, "  -3, 20480"}};
    for (const Case& c : cases) {
        frame->CursorField()->setPalette(QPalette());  // the colour is set every time
        frame->ShowCursorPosition(c.x, c.y);
        EXPECT_EQ(frame->CursorField()->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(frame->CursorField()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
}

TEST_F(FrameTest, DensityAndFrameRateTexts)
{
    struct Density {
        int value;
        const char* text;
    };
    // Three places here: 7 gets two spaces of padding, 255 fills the field exactly and 1000 runs
    // over it uncut.
    for (const Density& d : {Density{7, "濃度 :   7"}, Density{255, "濃度 : 255"}, Density{0, "濃度 :   0"},
                             Density{1000, "濃度 : 1000"}}) {
        frame->ShowDensity(d.value);
        EXPECT_EQ(frame->DensityField()->text(), QString::fromUtf8(d.text));
    }
    struct Rate {
        int count;
        const char* text;
    };
    // Zero is a valid rate and is shown as a number; the error text begins at -1 and does not
    // include the value.
    for (const Rate& r : {Rate{0, "F/R: 0"}, Rate{30, "F/R: 30"}, Rate{-1, "Bad Frame!!"}, Rate{-7, "Bad Frame!!"}}) {
        frame->ShowFrameRate(r.count);
        EXPECT_EQ(frame->FrameRateField()->text(), QString::fromLatin1(r.text));
        // The free function and the label have to agree, so a change to the wording belongs in one
        // place.
        EXPECT_EQ(FrameRateText(r.count), QString::fromLatin1(r.text));
    }
    // Through the widget-free interface, as the view and the tools call it.
    CStatusServices* status = app->status;
    ASSERT_NE(status, nullptr);
    status->SetMessageText(QString::fromUtf8("長さ: 12.5"));
    EXPECT_EQ(frame->MessageField()->text(), QString::fromUtf8("長さ: 12.5"));
}

TEST_F(FrameTest, StatusBarCommandShowsAndHidesIt)
{
    EXPECT_TRUE(frame->QueryCommand(ID_VIEW_STATUS_BAR).checked);
    ASSERT_TRUE(frame->ExecuteCommand(ID_VIEW_STATUS_BAR));
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_FALSE(frame->QueryCommand(ID_VIEW_STATUS_BAR).checked);
    // Nothing has called RefreshCommandStates() or run the event loop since the command, so
    // ExecuteCommand() has to bring the action up to date itself.
    EXPECT_FALSE(frame->CommandAction(ID_VIEW_STATUS_BAR)->isChecked());
    frame->ExecuteCommand(ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(frame->statusBar()->isVisible());
}

// --- Routing --------------------------------------------------------------

class RoutingTest : public FrameTest {
protected:
    void SetUp() override
    {
        // Has to come first, since the widgets below become children of the frame that the base
        // class provides.
        FrameTest::SetUp();
        view = new QWidget(frame.get());
        // A plain QWidget accepts no focus from Tab or a click; StrongFocus allows both.
        view->setFocusPolicy(Qt::StrongFocus);
        frame->SetClientWidget(view);
        paneEdit = new QLineEdit(frame->OutputHost());
        frame->OutputHost()->layout()->addWidget(paneEdit);
        // Pairs the command target with its widget. Ordinary commands reach the target wherever
        // the focus is, while focus-only ones depend on this widget having it.
        frame->SetViewTarget(&viewTarget, view);
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }
    void FocusPane()
    {
        // Waits for the focus rather than assuming it, because Qt may deliver it only after events
        // have been processed.
        paneEdit->setFocus();
        ASSERT_TRUE(WaitFor([&] { return paneEdit->hasFocus(); }));
    }
    CCommandTarget viewTarget;
    QWidget* view = nullptr;
    QLineEdit* paneEdit = nullptr;
    // The names of the handlers that ran, in order. Tests compare the whole list, so an extra,
    // repeated or misplaced call fails as well as a missing one.
    QStringList calls;
};

TEST_F(RoutingTest, ViewCommandsReachTheViewWhileAPaneHasTheFocus)
{
    viewTarget.OnCommandId(ID_CAMERA_LIVE, [&] { calls << "live"; });
    FocusPane();
    // The handler was registered after the frame was set up, so the action's enabled state is
    // refreshed now instead of at the next idle time.
    frame->RefreshCommandStates();
    QAction* live = frame->CommandAction(ID_CAMERA_LIVE);
    EXPECT_TRUE(live->isEnabled());
    // From the tool-bar button itself.
    QTest::mouseClick(frame->StandardToolBar()->widgetForAction(live), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList({"live"}));
    // A click on the tool bar must leave the focus where it was, or a focus-only command run
    // afterwards would go to another owner.
    EXPECT_TRUE(paneEdit->hasFocus());
}

TEST_F(RoutingTest, TheViewComesFirstThenTheFrameThenTheApplication)
{
    frame->FrameTarget().OnCommandId(ID_TOOL_COMPOSE, [&] { calls << "frame"; });
    frame->AppTarget().OnCommandId(ID_TOOL_COMPOSE, [&] { calls << "app"; });
    // With handlers in the frame and the application, this run records "frame". Once the view has
    // one too, the second run records "view". "app" stays out of the list both times, which shows
    // that a command stops at the first target that handles it.
    frame->ExecuteCommand(ID_TOOL_COMPOSE);
    viewTarget.OnCommandId(ID_TOOL_COMPOSE, [&] { calls << "view"; });
    frame->ExecuteCommand(ID_TOOL_COMPOSE);
    EXPECT_EQ(calls, QStringList({"frame", "view"}));
}

TEST_F(RoutingTest, ACommandNobodyHandlesIsDisabledAndDoesNothing)
{
    frame->RefreshCommandStates();
    for (int id : {ID_IMAGE_BLUR, ID_EDIT_COPY, ID_FILE_SAVE}) {
        EXPECT_FALSE(frame->QueryCommand(id).enabled);
        EXPECT_FALSE(frame->CommandAction(id)->isEnabled());
        // The result tells whether the command ran: false here, where no target has a handler for
        // it.
        EXPECT_FALSE(frame->ExecuteCommand(id));
    }
}

TEST_F(RoutingTest, UpdateHandlersDecideEnableAndCheckStates)
{
    // The handlers capture these locals by reference and read them at every query, so changing one
    // alters a command's state without the frame being told.
    bool zoomPossible = false;
    bool fit = true;
    viewTarget.OnCommandId(ID_VIEW_ZOOM_IN, [&] { calls << "zoom in"; });
    viewTarget.OnUpdateId(ID_VIEW_ZOOM_IN, [&](CCmdUI& ui) { ui.Enable(zoomPossible); });
    viewTarget.OnCommandId(ID_VIEW_ZOOM_FIT, [&] { fit = !fit; });
    viewTarget.OnUpdateId(ID_VIEW_ZOOM_FIT, [&](CCmdUI& ui) { ui.SetCheck(fit); });
    // The edge filter stays disabled even when someone handles it.
    viewTarget.OnCommandId(ID_IMAGE_EDGE, [&] { calls << "edge"; });

    frame->RefreshCommandStates();
    EXPECT_FALSE(frame->CommandAction(ID_VIEW_ZOOM_IN)->isEnabled());
    EXPECT_TRUE(frame->CommandAction(ID_VIEW_ZOOM_FIT)->isChecked());
    EXPECT_FALSE(frame->ExecuteCommand(ID_VIEW_ZOOM_IN));  // a stale enabled state does not matter
    // No update handler is set for this command, so the refusal comes from the frame's side and
    // holds even though the view registered a handler.
    EXPECT_FALSE(frame->ExecuteCommand(ID_IMAGE_EDGE));

    // A click on the checked button runs the command; the state follows the handler.
    frame->CommandAction(ID_VIEW_ZOOM_FIT)->trigger();
    // Qt flips a checkable action by itself when it is triggered. The check mark tested next has
    // to come from the update handler, which reports the new value of fit.
    EXPECT_FALSE(fit);
    EXPECT_FALSE(frame->CommandAction(ID_VIEW_ZOOM_FIT)->isChecked());

    // State that changes behind the frame's back shows up on idle...
    zoomPossible = true;
    // Nothing here calls the frame; waiting only lets events run until the idle update picks up
    // the new value.
    EXPECT_TRUE(WaitFor([&] { return frame->CommandAction(ID_VIEW_ZOOM_IN)->isEnabled(); }));
    // ...and whenever a menu opens.
    zoomPossible = false;
    QMenu* image = Popup({"画像"});
    ASSERT_NE(image, nullptr);
    // The signal is emitted directly, without opening a popup. No events run before the check, so
    // the idle update cannot be what disables the action.
    emit image->aboutToShow();
    EXPECT_FALSE(frame->CommandAction(ID_VIEW_ZOOM_IN)->isEnabled());
    // Both recording handlers, zoom in and edge, were refused, so nothing may have been recorded.
    EXPECT_EQ(calls, QStringList());
}

TEST_F(RoutingTest, FocusOnlyCommandsGoToTheOwnerThatHasTheFocus)
{
    CCommandTarget paneTarget;
    viewTarget.OnCommandId(ID_MEASURE_DELETE, [&] { calls << "view delete"; });
    paneTarget.OnCommandId(ID_MEASURE_DELETE, [&] { calls << "pane delete"; });
    viewTarget.OnCommandId(ID_TOOL_COUNT_RESET, [&] { calls << "view reset"; });
    // The host is registered as the owner, while the focus will be in the line edit inside it:
    // focus on a child counts as focus on the pane.
    frame->AddPaneTarget(&paneTarget, frame->OutputHost());

    view->setFocus();
    ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }));
    frame->ExecuteCommand(ID_MEASURE_DELETE);
    frame->ExecuteCommand(ID_TOOL_COUNT_RESET);
    FocusPane();
    frame->ExecuteCommand(ID_MEASURE_DELETE);
    // Resetting the count is the view's whichever pane has the focus.
    EXPECT_TRUE(frame->ExecuteCommand(ID_TOOL_COUNT_RESET));
    // Delete moves from the view to the pane together with the focus, while the count reset goes
    // to the view both times.
    EXPECT_EQ(calls, QStringList({"view delete", "view reset", "pane delete", "view reset"}));
    // The target is a local and the frame outlives this function, so it has to be taken out before
    // it goes out of scope.
    frame->RemovePaneTarget(&paneTarget);
}

TEST_F(RoutingTest, KeysRunTheirCommands)
{
    viewTarget.OnCommandId(ID_IMAGE_UNDO, [&] { calls << "undo"; });
    viewTarget.OnCommandId(ID_IMAGE_REDO, [&] { calls << "redo"; });
    viewTarget.OnCommandId(ID_FILE_OPEN, [&] { calls << "open"; });
    // Qt does not fire the shortcut of a disabled action, so the actions have to learn of the new
    // handlers before any key is sent.
    frame->RefreshCommandStates();
    view->setFocus();
    ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }));
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList({"undo", "redo", "open"}));
}

TEST_F(RoutingTest, NextPaneMovesTheFocusRoundThePanes)
{
    view->setFocus();
    ASSERT_TRUE(WaitFor([&] { return view->hasFocus(); }));
    // The ring runs view, output, history and back to the view. The output host hands the focus to
    // the line edit inside it, while the history host, to which SetUp() adds nothing, takes it
    // itself. Stepping back from the view therefore lands on history.
    frame->ExecuteCommand(ID_NEXT_PANE);
    EXPECT_TRUE(paneEdit->hasFocus());
    frame->ExecuteCommand(ID_NEXT_PANE);
    EXPECT_TRUE(frame->HistoryHost()->hasFocus());
    frame->ExecuteCommand(ID_NEXT_PANE);
    EXPECT_TRUE(view->hasFocus());
    frame->ExecuteCommand(ID_PREV_PANE);
    EXPECT_TRUE(frame->HistoryHost()->hasFocus());
}

// --- Layout and visual style ---------------------------------------------

TEST_F(FrameTest, PanesHaveTheirCaptionsAndPlaces)
{
    EXPECT_EQ(frame->OutputPane()->windowTitle(), QString::fromUtf8("出力"));
    EXPECT_EQ(frame->HistoryPane()->windowTitle(), QString::fromUtf8("画像履歴"));
    EXPECT_EQ(frame->dockWidgetArea(frame->OutputPane()), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->HistoryPane()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->OutputPane()->widget(), frame->OutputHost());
    EXPECT_EQ(frame->HistoryPane()->widget(), frame->HistoryHost());
    EXPECT_TRUE(frame->OutputPane()->isVisible());
    EXPECT_TRUE(frame->HistoryPane()->isVisible());
}

TEST_F(FrameTest, LayoutIsRememberedBetweenRuns)
{
    // Every setting changed here differs from the default, so a frame that restored nothing would
    // fail the checks below.
    frame->addDockWidget(Qt::RightDockWidgetArea, frame->HistoryPane());
    frame->OutputPane()->hide();
    frame->ExecuteCommand(ID_VIEW_STATUS_BAR);
    frame->resize(900, 700);
    // The layout is stored only by a close that the user confirms.
    prompter->answers.enqueue(PA_OK);
    frame->close();

    // The old frame is destroyed only after the new one has been constructed. What the new one
    // restores must therefore have been stored by close(), not by the old frame's destructor.
    frame = std::make_unique<CMainFrame>(*app);
    frame->show();
    QApplication::processEvents();
    EXPECT_EQ(frame->dockWidgetArea(frame->HistoryPane()), Qt::RightDockWidgetArea);
    EXPECT_FALSE(frame->OutputPane()->isVisible());
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_EQ(frame->size(), QSize(900, 700));
}

TEST_F(FrameTest, ACancelledCloseDoesNotStoreTheLayout)
{
    frame->addDockWidget(Qt::RightDockWidgetArea, frame->HistoryPane());
    prompter->answers.enqueue(PA_CANCEL);
    frame->close();
    // The default position comes back, so moving the pane stored nothing either: the new frame
    // reads its layout after the move and the cancelled close.
    frame = std::make_unique<CMainFrame>(*app);
    EXPECT_EQ(frame->dockWidgetArea(frame->HistoryPane()), Qt::LeftDockWidgetArea);
}

TEST_F(FrameTest, VisualStyleIsKeptAndChecked)
{
    // The number and the checked command have to go together: 214 with the VS 2005 entry and 216
    // with the 2007 black one.
    EXPECT_EQ(app->appLook, 214u);
    EXPECT_TRUE(frame->QueryCommand(ID_VIEW_APPLOOK_VS_2005).checked);
    frame->ExecuteCommand(ID_VIEW_APPLOOK_OFF_2007_BLACK);
    EXPECT_EQ(app->appLook, 216u);
    EXPECT_TRUE(frame->QueryCommand(ID_VIEW_APPLOOK_OFF_2007_BLACK).checked);
    EXPECT_FALSE(frame->QueryCommand(ID_VIEW_APPLOOK_VS_2005).checked);
    frame.reset();
    // Wipes the value held in memory, so the 216 expected below can only come from the stored
    // settings.
    app->appLook = 0;
    frame = std::make_unique<CMainFrame>(*app);
    EXPECT_EQ(app->appLook, 216u);
    frame->ExecuteCommand(ID_VIEW_APPLOOK_VS_2005);  // leave the shared style as it was
}

// --- Calculator -----------------------------------------------------------

TEST_F(FrameTest, CalculatorStartsTheFirstOneFoundOnPath)
{
    struct Case {
        QStringList installed;
        const char* expected;  // "" when none may start
    };
    // The order of installation does not matter, only the command's own order of preference:
    // mate-calc wins over xcalc although it is created second, and gnome-calculator wins over
    // kcalc. The names in the fourth case are not accepted at all, so it ends like the empty one.
    const Case cases[] = {
        {{"xcalc", "mate-calc"}, "mate-calc"},
        {{"kcalc", "gnome-calculator", "xcalc"}, "gnome-calculator"},
        {{"qalculate-gtk"}, "qalculate-gtk"},
        {{"calc.exe", "bc"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QTemporaryDir bin;
        for (const QString& name : c.installed)
            MakeExecutable(bin.filePath(name));
        // PATH now holds this folder alone, so calculators installed on the machine cannot affect
        // the result.
        ScopedPath path(bin.path());
        // It is not handed to the frame; constructing it is enough for the calculator command to
        // go through it, and it records what would have been started.
        CRecordingShell shell;
        prompter->messages.clear();
        const bool started = frame->ExecuteCommand(ID_TOOL_CALCULATOR);
        EXPECT_TRUE(started);  // handled either way
        if (*c.expected) {
            // The full path is expected, not the bare name, so the program started is the one the
            // search found.
            EXPECT_EQ(shell.started, QStringList({bin.filePath(QString::fromLatin1(c.expected))}));
            EXPECT_TRUE(prompter->messages.isEmpty());
        } else {
            EXPECT_TRUE(shell.started.isEmpty());
            ASSERT_EQ(prompter->messages.size(), 1);
            EXPECT_TRUE(prompter->messages[0].text.contains(QString::fromUtf8("電卓が見つかりません")));
        }
    }
}

TEST_F(FrameTest, ACalculatorThatWillNotStartIsReported)
{
    QTemporaryDir bin;
    MakeExecutable(bin.filePath("galculator"));
    ScopedPath path(bin.path());
    CRecordingShell shell;
    // The search along PATH succeeds and the start itself fails, which is a different case from
    // finding no calculator.
    shell.startSucceeds = false;
    // Called directly because its result tells whether a program started, whereas ExecuteCommand()
    // returns true for the calculator even when none is found.
    EXPECT_FALSE(frame->OpenCalculator());
    ASSERT_EQ(prompter->messages.size(), 1);
    EXPECT_TRUE(prompter->messages[0].text.contains(bin.filePath("galculator")));
}

TEST_F(FrameTest, ADamagedStoredLayoutFallsBackToTheDefaultOne)
{
    // The frame goes first, so nothing it might store on its way out can replace the damaged file.
    frame.reset();
    {
        // The inner block closes the file, and so flushes it, before the new frame reads its
        // settings.
        QFile f(home + "UserSettings.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three entries are damaged: two byte arrays that hold no saved window data, and a word
        // where a yes or no belongs. None of them may keep the frame from starting with its
        // default layout.
        f.write("[MainFrame]\ngeometry=@ByteArray(garbage)\nstate=@ByteArray(\\0\\x1\\x2 not a state)\n"
                "statusBar=maybe\n");
    }
    frame = std::make_unique<CMainFrame>(*app);
    frame->show();
    QApplication::processEvents();
    EXPECT_EQ(frame->dockWidgetArea(frame->HistoryPane()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(frame->dockWidgetArea(frame->OutputPane()), Qt::BottomDockWidgetArea);
    EXPECT_TRUE(frame->StandardToolBar()->isVisible());
    EXPECT_TRUE(frame->OutputPane()->isVisible());
}
