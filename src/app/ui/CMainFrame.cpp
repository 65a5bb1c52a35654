/*
 * Builds the main window from the command table and routes commands through it. Each table row
 * becomes one QAction, shared by menus, tool bar and shortcuts, and its trigger goes to
 * ExecuteCommand. ExecuteCommand and QueryCommand both walk the target list that RouteFor puts
 * together from the focused panes, the view, the frame and the application. RefreshCommandStates
 * copies the answers back into the actions on a timer, before a menu opens and after a command.
 * The layout is saved when a close is accepted and restored at the end of construction; the chosen
 * look is stored as soon as it changes.
 */
#include "app/ui/CMainFrame.h"

#include "shell/CCommandTable.h"
#include "app/ui/CAppRoot.h"
#include "shell/CProduct.h"
#include "shell/CStatusFormat.h"
#include "shell/CUserSettings.h"
#include "app/ui/CAboutDlg.h"
#include "app/ui/CFullScreenWnd.h"
#include "shell/ui/CToolIcons.h"
#include "platform/CPrompter.h"
#include "platform/CShell.h"
#include "platform/ui/CModalRunner.h"
#include "settings/CLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// SaveLayout writes these three keys and RestoreLayout reads them, so renaming one makes the
// stored value unreachable.
const char* const kGeometryKey = "MainFrame/geometry";
const char* const kStateKey = "MainFrame/state";
const char* const kStatusBarKey = "MainFrame/statusBar";
const char* const kAppLookKey = "ApplicationLook";
// Passed to both saveState and restoreState. Qt rejects a state stored under another number, so
// raising it discards saved arrangements that no longer fit the bars and panes.
constexpr int kLayoutVersion = 1;

// Makes a sunken read-out at least as wide as widthText, so the bar does not shift when shorter
// text or none is shown. With a margin and a frame of 1 pixel each, the addition is 2 * (1 + 1) +
// 6 = 10 pixels.
QLabel* MakeField(QWidget* parent, const QString& widthText, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMargin(1);
    const int width = QFontMetrics(label->font()).horizontalAdvance(widthText);
    label->setMinimumWidth(width + 2 * (label->margin() + label->frameWidth()) + 6);
    return label;
}

// Makes an empty container without margins for a pane. The click focus lets even an empty host
// hold the focus, which HasFocusWithin needs to recognise the pane.
QWidget* MakeHost(QWidget* parent, const char* name)
{
    auto* host = new QWidget(parent);
    host->setObjectName(QString::fromLatin1(name));
    host->setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

// Lock-key state from the keyboard LEDs; false when the system does not say.
// The LED files are looked up once: the idle refresh reads them often.
bool LedOn(const char* suffix)
{
    // An empty result is kept as well, so a system without such LEDs is searched just once per
    // suffix.
    static QHash<QString, QStringList> files;
    const QString key = QString::fromLatin1(suffix);
    auto it = files.find(key);
    if (it == files.end()) {
        const QDir leds(QStringLiteral("/sys/class/leds"));
        QStringList found;
        // The wildcard stands for the device part of the name, so a directory such as
        // input3::capslock matches the suffix capslock.
        for (const QString& name : leds.entryList({QStringLiteral("*::") + key}, QDir::Dirs))
            found << leds.filePath(name) + QStringLiteral("/brightness");
        it = files.insert(key, found);
    }
    // One lit LED on one keyboard is enough. A file that cannot be opened is passed over, and text
    // that is not a number counts as 0.
    for (const QString& path : *it) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() > 0)
            return true;
    }
    return false;
}
}  // namespace

// The order of the steps matters: the tool bar and menus take their actions from BuildActions, the
// menus also need the tool bar and panes for their toggle entries, and the layout can only be
// restored once all of these exist.
CMainFrame::CMainFrame(CAppRoot& application, QWidget* parent) : QMainWindow(parent), app(application)
{
    setObjectName(QStringLiteral("MainFrame"));
    // The document name never joins the title.
    setWindowTitle(QString::fromLatin1(product::APP_NAME));
    setWindowIcon(AppIcon());
    // Closing only hides the frame. Code that runs after close(), such as the refresh at the end
    // of ExecuteCommand, still has a live object.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(1280, 860);

    // Read before the widgets are built, so they are created under the chosen style and palette.
    app.appLook = UserSettings()->value(QString::fromLatin1(kAppLookKey), DEFAULT_APP_LOOK).toUInt();
    ApplyAppLook();

    // A placeholder that holds the client area until SetClientWidget replaces it.
    setCentralWidget(new QWidget(this));
    BuildActions();
    BuildToolBar();
    BuildStatusBar();
    BuildPanes();
    BuildMenus();
    RegisterFrameCommands();

    // Alt+F4 without a window manager that would turn it into a close request.
    auto* altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    connect(altF4, &QShortcut::activated, this, &QWidget::close);

    // restoreState finds bars and docks by object name, so it must follow their creation.
    RestoreLayout();
    // Installed on the application object because the quit event is sent there and not to this
    // window.
    qApp->installEventFilter(this);

    // Published last, when the labels behind the status services exist.
    app.status = this;
    connect(&idleTimer, &QTimer::timeout, this, [this] {
        RefreshCommandStates();
        UpdateLockIndicators();
    });
    idleTimer.start(IDLE_UPDATE_MS);
    RefreshCommandStates();
}

CMainFrame::~CMainFrame()
{
    // Handlers registered through WhenDestroyed run here, while the members and child widgets are
    // still alive.
    emit aboutToDestroy();
    idleTimer.stop();
    // Cleared only if it still points here, so another object that has taken over the status
    // services stays registered.
    if (app.status == this)
        app.status = nullptr;
}

// ---------------------------------------------------------------------------
// Building

void CMainFrame::BuildActions()
{
    // One action per row means that a state set in RefreshCommandStates shows in the menu, on the
    // tool bar and for the shortcut at once.
    for (const CommandEntry& e : CommandTable()) {
        auto* action = new QAction(this);
        action->setData(e.id);
        action->setObjectName(QStringLiteral("cmd%1").arg(e.id));
        const QString tip = PromptToolTip(e);
        // A command without a label uses its tool tip as text, and below a command without a tip
        // uses its text as tool tip.
        action->setText(e.label ? QString::fromUtf8(e.label) : tip);
        action->setStatusTip(PromptStatusText(e));
        action->setToolTip(tip.isEmpty() ? action->text() : tip);
        if (HasCommandIcon(e.id))
            action->setIcon(CommandIcon(e.id));
        // The key text may list several shortcuts; all of them are assigned to the action.
        if (e.keys)
            action->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(e.keys)));
        const int id = e.id;
        // Qt flips a checkable action before it emits triggered. ExecuteCommand ends with a
        // refresh, which puts the check mark back to what the target reports.
        connect(action, &QAction::triggered, this, [this, id] { ExecuteCommand(id); });
        // On the window itself too, so keys of commands without a menu entry work.
        addAction(action);
        actions.insert(e.id, action);
    }
}

// Finds a pop-up by path and creates missing submenus from the outside in. For "カメラ/解像度" it looks
// up "カメラ", adds "解像度" to it and stores the result under the full path, so the next row with that
// path gets the same menu. Null when the top-level name is unknown.
QMenu* CMainFrame::MenuFor(const QString& path)
{
    if (QMenu* m = popups.value(path))
        return m;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return nullptr;  // top-level pop-ups are made in menu-bar order
    QMenu* parentMenu = MenuFor(path.left(slash));
    if (!parentMenu)
        return nullptr;
    // Sets a submenu apart from the entries above it; one that opens its menu needs no line.
    if (!parentMenu->actions().isEmpty())
        parentMenu->addSeparator();
    QMenu* sub = parentMenu->addMenu(path.mid(slash + 1));
    popups.insert(path, sub);
    connect(sub, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommandStates);
    return sub;
}

void CMainFrame::BuildMenus()
{
    // Stored under the name and not the title shown, because the name is what the paths in the
    // command table begin with.
    for (const MenuPopup& p : MenuPopups()) {
        QMenu* m = menuBar()->addMenu(QString::fromUtf8(p.title));
        m->setObjectName(QString::fromUtf8(p.name));
        popups.insert(QString::fromUtf8(p.name), m);
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::RefreshCommandStates);
    }
    // The framework's list of bars and panes heads the 表示 menu.
    if (QMenu* view = popups.value(QString::fromUtf8("表示"))) {
        // These entries are Qt's own toggle actions. They show and hide the bars directly and do
        // not pass through ExecuteCommand.
        QMenu* bars = view->addMenu(QString::fromUtf8("ツール バーとドッキング ウィンドウ"));
        popups.insert(QString::fromUtf8("表示/ツール バーとドッキング ウィンドウ"), bars);
        bars->addAction(toolBar->toggleViewAction());
        bars->addAction(outputPane->toggleViewAction());
        bars->addAction(historyPane->toggleViewAction());
    }
    // Entries appear in table order. A row without a menu, or with an unknown top-level one, gets
    // no entry, but its shortcut still works.
    for (const CommandEntry& e : CommandTable()) {
        if (!e.menu)
            continue;
        QMenu* m = MenuFor(QString::fromUtf8(e.menu));
        if (!m)
            continue;
        if (e.separatorBefore && !m->actions().isEmpty())
            m->addSeparator();
        m->addAction(actions.value(e.id));
    }
}

// Needs the map filled by BuildActions. An id of 0 in the layout is a separator; any other id must
// have a row in the command table, or the lookup yields null.
void CMainFrame::BuildToolBar()
{
    toolBar = new QToolBar(QString::fromUtf8("標準"), this);
    // The object names of the bar and the panes are the keys under which saveState records them. A
    // changed name loses the stored position.
    toolBar->setObjectName(QStringLiteral("StandardToolBar"));
    toolBar->setIconSize(QSize(16, 16));
    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : ToolbarLayout()) {
        if (id == 0)
            toolBar->addSeparator();
        else
            toolBar->addAction(actions.value(id));
    }
    addToolBar(Qt::TopToolBarArea, toolBar);
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    messageField = new QLabel(bar);
    messageField->setObjectName(QStringLiteral("messageField"));
    // The stretch of 1 gives the message all the space left over, which keeps the permanent fields
    // at the right edge.
    bar->addWidget(messageField, 1);
    frameRateField = MakeField(bar, FrameRateWidthText(), "frameRateField");
    cursorField = MakeField(bar, CursorPositionWidthText(), "cursorField");
    densityField = MakeField(bar, DensityWidthText(), "densityField");
    capsField = MakeField(bar, QStringLiteral("CAP"), "capsField");
    numField = MakeField(bar, QStringLiteral("NUM"), "numField");
    scrollField = MakeField(bar, QStringLiteral("SCRL"), "scrollField");
    for (QLabel* f : {frameRateField, cursorField, densityField, capsField, numField, scrollField})
        bar->addPermanentWidget(f);
    UpdateLockIndicators();
}

void CMainFrame::BuildPanes()
{
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // Both left corners go to the left area, so the history pane runs the full height and the
    // output pane starts to its right.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);

    outputPane = new QDockWidget(QString::fromUtf8("出力"), this);
    outputPane->setObjectName(QStringLiteral("OutputPane"));
    outputHost = MakeHost(outputPane, "OutputHost");
    outputPane->setWidget(outputHost);

    historyPane = new QDockWidget(QString::fromUtf8("画像履歴"), this);
    historyPane->setObjectName(QStringLiteral("HistoryPane"));
    historyHost = MakeHost(historyPane, "HistoryHost");
    historyPane->setWidget(historyHost);

    for (QDockWidget* d : {outputPane, historyPane}) {
        d->setAllowedAreas(Qt::AllDockWidgetAreas);
        d->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                       QDockWidget::DockWidgetFloatable);
    }
    addDockWidget(Qt::BottomDockWidgetArea, outputPane);
    addDockWidget(Qt::LeftDockWidgetArea, historyPane);
    // Starting sizes only; a stored layout replaces them in RestoreLayout.
    resizeDocks({historyPane}, {190}, Qt::Horizontal);
    resizeDocks({outputPane}, {160}, Qt::Vertical);
}

// Registers the frame's handlers. The view and a focused pane come earlier in the route, so a
// handler of theirs for the same id takes precedence over one here.
void CMainFrame::RegisterFrameCommands()
{
    frameTarget.OnCommandId(ID_APP_EXIT, [this] { close(); });
    frameTarget.OnCommandId(ID_VIEW_FULLSCREEN, [this] { OpenFullScreen(); });
    frameTarget.OnCommandId(ID_TOOL_CALCULATOR, [this] { OpenCalculator(); });
    // Uses isHidden because isVisible is also false while the frame itself is not shown, which
    // would make the toggle and the check mark wrong then.
    frameTarget.OnCommandId(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    frameTarget.OnUpdateId(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(!statusBar()->isHidden());
    });
    frameTarget.OnCommandId(ID_NEXT_PANE, [this] { CyclePane(1); });
    frameTarget.OnCommandId(ID_PREV_PANE, [this] { CyclePane(-1); });
    // The look ids must stay contiguous, and the id itself is the value kept in app.appLook and in
    // the settings. Renumbering them changes the meaning of stored looks.
    for (int look = ID_VIEW_APPLOOK_WIN_2000; look <= ID_VIEW_APPLOOK_OFF_2007_AQUA; ++look) {
        frameTarget.OnCommandId(look, [this, look] { SetAppLook(unsigned(look)); });
        frameTarget.OnUpdateId(look, [this, look](CCmdUI& ui) {
            ui.Enable();
            ui.SetCheck(app.appLook == unsigned(look));
        });
    }
    // Goes to the application target, which RouteFor puts last.
    appTarget.OnCommandId(ID_APP_ABOUT, [this] { ShowAbout(); });
}

void CMainFrame::SetClientWidget(QWidget* widget)
{
    // Taking the old widget out first allows the current one to be passed again. A different one
    // is deleted later, from the event loop, so a call still running inside it can finish.
    QWidget* old = takeCentralWidget();
    setCentralWidget(widget);
    if (old && old != widget)
        old->deleteLater();
}

// ---------------------------------------------------------------------------
// Routing

void CMainFrame::SetViewTarget(CCommandTarget* target, QWidget* viewWidget)
{
    // The widget is held by a QPointer, so its destruction is noticed. The target is a plain
    // pointer and is used only while the widget lives.
    viewRoute = {target, viewWidget};
    RefreshCommandStates();
}

void CMainFrame::AddPaneTarget(CCommandTarget* target, QWidget* owner)
{
    // Keeps one route per target; adding a target again replaces its owner and moves it to the
    // end.
    RemovePaneTarget(target);
    paneRoutes.push_back({target, owner});
}

void CMainFrame::RemovePaneTarget(CCommandTarget* target)
{
    std::erase_if(paneRoutes, [target](const Route& r) { return r.target == target; });
}

// True when the focus is on the owner or on a descendant in the same window. A null owner, or no
// focus widget in the program, gives false.
bool CMainFrame::HasFocusWithin(const QWidget* owner)
{
    if (!owner)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == owner || owner->isAncestorOf(focus));
}

// Builds the list of targets in the order they are asked. With the focus in a registered pane, an
// ordinary command gets pane, view, frame, application; a focus-only command gets pane, frame,
// application, because the view does not have the focus.
std::vector<CCommandTarget*> CMainFrame::RouteFor(int id) const
{
    std::vector<CCommandTarget*> route;
    // A pane that has the focus comes first for what it handles itself.
    for (const Route& r : paneRoutes)
        if (r.target && r.owner && HasFocusWithin(r.owner))
            route.push_back(r.target);
    if (viewRoute.target) {
        // The view gets every command whichever pane has the focus, except
        // those that act only in their owner window.
        const bool viewWidgetGone = viewRoute.owner.isNull();
        // A view whose widget has been destroyed is left out for every command, not just for the
        // focus-only ones.
        if (!IsFocusOnlyCommand(id) || (!viewWidgetGone && HasFocusWithin(viewRoute.owner)))
            if (!viewWidgetGone)
                route.push_back(viewRoute.target);
    }
    // The casts let the const QueryCommand share this route with ExecuteCommand, which needs
    // targets it can change.
    route.push_back(const_cast<CCommandTarget*>(&frameTarget));
    route.push_back(const_cast<CCommandTarget*>(&appTarget));
    return route;
}

CCmdUI CMainFrame::QueryCommand(int id) const
{
    CCmdUI ui;
    ui.id = id;
    // This command is reported as disabled before any target is asked, so ExecuteCommand refuses
    // it too.
    if (id == ID_IMAGE_EDGE) {
        ui.enabled = false;
        return ui;
    }
    for (CCommandTarget* t : RouteFor(id)) {
        // Each target gets a fresh probe, so what a target writes before declining does not reach
        // the next one.
        CCmdUI probe;
        probe.id = id;
        if (t->Update(probe))
            return probe;
    }
    ui.enabled = false;
    return ui;
}

bool CMainFrame::ExecuteCommand(int id)
{
    // The state is asked again here: a key can arrive before the idle refresh.
    if (!QueryCommand(id).enabled) {
        // The action was still shown as enabled; this brings it up to date at once.
        RefreshCommandStates();
        return false;
    }
    bool handled = false;
    // The route is a separate list, so a handler may add or remove pane targets without disturbing
    // this loop.
    for (CCommandTarget* t : RouteFor(id)) {
        if (t->Dispatch(id)) {
            handled = true;
            break;
        }
    }
    // A command may change the state of others, so all are asked again without waiting for the
    // timer.
    RefreshCommandStates();
    return handled;
}

void CMainFrame::RefreshCommandStates()
{
    // Runs on every timer tick, so an action is touched only where its state differs.
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        QAction* a = it.value();
        const CCmdUI ui = QueryCommand(it.key());
        if (a->isEnabled() != ui.enabled)
            a->setEnabled(ui.enabled);
        if (ui.checkSet) {
            // Must come before setChecked, as an action that is not checkable shows no check mark.
            if (!a->isCheckable())
                a->setCheckable(true);
            // setChecked emits toggled but not triggered, so a refresh never runs a command.
            if (a->isChecked() != ui.checked)
                a->setChecked(ui.checked);
        } else if (a->isCheckable()) {
            // The mark is removed first, so that no old one reappears if the action becomes
            // checkable again.
            a->setChecked(false);
            a->setCheckable(false);
        }
    }
}

// ---------------------------------------------------------------------------
// Status bar

void CMainFrame::SetMessageText(const QString& text) { messageField->setText(text); }

void CMainFrame::ShowFrameRate(const QString& text) { frameRateField->setText(text); }

void CMainFrame::ShowFrameRate(int count) { ShowFrameRate(FrameRateText(count)); }

void CMainFrame::ShowCursorPosition(int x, int y)
{
    QPalette pal = cursorField->palette();
    // Only the text colour is replaced; the other palette entries stay as the label has them.
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    cursorField->setPalette(pal);
    cursorField->setText(CursorPositionText(x, y));
}

void CMainFrame::ShowDensity(int value) { densityField->setText(DensityText(value)); }

void CMainFrame::ClearCursorReadouts()
{
    // The cleared fields keep their minimum width, so the neighbours do not move.
    cursorField->clear();
    densityField->clear();
}

void CMainFrame::UpdateLockIndicators()
{
    // An unknown lock state reads as off and leaves the field blank.
    capsField->setText(LedOn("capslock") ? QStringLiteral("CAP") : QString());
    numField->setText(LedOn("numlock") ? QStringLiteral("NUM") : QString());
    scrollField->setText(LedOn("scrolllock") ? QStringLiteral("SCRL") : QString());
}

// ---------------------------------------------------------------------------
// Frame commands

void CMainFrame::WhenDestroyed(QObject* context, std::function<void()> handler)
{
    // The connection ends with context, so a handler is not called after the object it works on
    // has gone.
    connect(this, &CMainFrame::aboutToDestroy, context, std::move(handler));
}

int CMainFrame::RunModal(QDialog& dialog)
{
    if (modalRunner)
        return modalRunner(dialog);
    // The leading colons select the free function; without them this method would call itself.
    return ::RunModal(dialog);
}

void CMainFrame::ShowAbout()
{
    CAboutDlg dlg(this);
    RunModal(dlg);
}

QStringList CMainFrame::CalculatorPrograms()
{
    // In order of preference: OpenCalculator takes the first one found. The whole list is also
    // shown to the user when none is.
    return {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),    QStringLiteral("galculator"),
            QStringLiteral("qalculate-gtk"),    QStringLiteral("mate-calc"), QStringLiteral("xcalc")};
}

// Only a program missing from PATH moves the search on. If gnome-calculator is absent and kcalc is
// found but does not start, the user is told so and galculator is not tried.
bool CMainFrame::OpenCalculator()
{
    const QStringList programs = CalculatorPrograms();
    for (const QString& name : programs) {
        const QString path = Shell().FindOnPath(name);
        if (path.isEmpty())
            continue;
        if (Shell().StartDetached(path))
            return true;
        Log(LogInstance(), LOG_INFO, "calculator %s did not start", qUtf8Printable(path));
        Prompter().MessageBox(QString::fromUtf8("電卓を起動できませんでした。\n%1").arg(path), PB_OK, PI_WARNING);
        return false;
    }
    Prompter().MessageBox(QString::fromUtf8("電卓が見つかりません。\n次のいずれかをインストールしてください:\n%1")
                              .arg(programs.join(QStringLiteral(", "))),
                          PB_OK, PI_WARNING);
    return false;
}

// The window deletes itself once closed, so the caller must neither delete the pointer nor keep it
// beyond that.
CFullScreenWnd* CMainFrame::OpenFullScreen() { return new CFullScreenWnd(app.document); }

unsigned CMainFrame::AppLook() const { return app.appLook; }

void CMainFrame::SetAppLook(unsigned look)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set before ApplyAppLook, which reads the look from here.
    app.appLook = look;
    ApplyAppLook();
    UserSettings()->setValue(QString::fromLatin1(kAppLookKey), look);
    QApplication::restoreOverrideCursor();
}

void CMainFrame::ApplyAppLook()
{
    // The classic look for the oldest style, the modern one for the rest;
    // Office 2007 black gets a dark palette.
    const QString styleName =
        app.appLook == ID_VIEW_APPLOOK_WIN_2000 ? QStringLiteral("Windows") : QStringLiteral("Fusion");
    QStyle* current = QApplication::style();
    // The style is replaced only when its name differs, because setting one restyles every widget.
    // Between two looks that share Fusion only the palette changes.
    if (!current || current->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(styleName))
            QApplication::setStyle(style);
    }
    // Starting from the style's own palette each time removes the dark colours when the black look
    // is left.
    QPalette pal = QApplication::style()->standardPalette();
    if (app.appLook == ID_VIEW_APPLOOK_OFF_2007_BLACK) {
        pal.setColor(QPalette::Window, QColor(45, 45, 48));
        pal.setColor(QPalette::WindowText, QColor(230, 230, 230));
        pal.setColor(QPalette::Base, QColor(30, 30, 30));
        pal.setColor(QPalette::Text, QColor(230, 230, 230));
        pal.setColor(QPalette::Button, QColor(60, 60, 64));
        pal.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    }
    QApplication::setPalette(pal);
    update();
}

// Moves the focus among the visible ones of client area, output and history, in that order.
// Without a current pane, both directions start at the first.
void CMainFrame::CyclePane(int step)
{
    QList<QWidget*> panes;
    for (QWidget* w : {centralWidget(), static_cast<QWidget*>(outputHost), static_cast<QWidget*>(historyHost)})
        if (w && w->isVisible())
            panes.append(w);
    if (panes.isEmpty())
        return;
    int current = -1;
    for (int i = 0; i < panes.size(); ++i)
        if (HasFocusWithin(panes[i]))
            current = i;
    // Adding the size keeps the remainder from going negative: with 3 panes, from index 0 with
    // step -1, (0 - 1 + 3) % 3 = 2.
    const int next = current < 0 ? 0 : (current + step + int(panes.size())) % int(panes.size());
    QWidget* target = panes[next];
    // The first child that takes the focus, else the pane itself.
    QWidget* focus = target;
    for (QWidget* child : target->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus && child->isVisible()) {
            focus = child;
            break;
        }
    // The policy stays changed afterwards, so the pane can also be clicked into.
    if (focus->focusPolicy() == Qt::NoFocus)
        focus->setFocusPolicy(Qt::ClickFocus);
    focus->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Closing and layout

QString CMainFrame::CloseQuestion() { return QString::fromUtf8("アプリケーションを終了します。\nよろしいですか？"); }

QString CMainFrame::CloseQuestionUnsaved()
{
    return QString::fromUtf8("保存されていない測定データがあります。\nアプリケーションを終了します。\nよろしいですか？");
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Once a close has been accepted, further close events pass without a second question or
    // another save.
    if (closing) {
        event->accept();
        return;
    }
    // One question; it says so when measurements would be lost.
    const QString question = app.document.measure.HasUnsavedChanges() ? CloseQuestionUnsaved() : CloseQuestion();
    // The flag is tested first, so no message box appears during a quit.
    if (!quitRequested && Prompter().MessageBox(question, PB_OKCANCEL, PI_QUESTION) != PA_OK) {
        event->ignore();
        return;
    }
    closing = true;
    SaveLayout();
    // Full-screen windows have no parent; they go with the program.
    CFullScreenWnd::CloseAll();
    event->accept();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The application's own quit closes every window; that is the program
    // ending on purpose, not the user's close request.
    if (watched == qApp && event->type() == QEvent::Quit) {
        // Seen here before the application handles the event and closes its windows, so closeEvent
        // finds the flag set.
        quitRequested = true;
        // Another window may refuse and keep the program running.
        QTimer::singleShot(0, this, [this] { quitRequested = false; });
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::SaveLayout()
{
    auto settings = UserSettings();
    settings->setValue(QString::fromLatin1(kGeometryKey), saveGeometry());
    settings->setValue(QString::fromLatin1(kStateKey), saveState(kLayoutVersion));
    settings->setValue(QString::fromLatin1(kStatusBarKey), !statusBar()->isHidden());
    // Forces the write now; only then does status() tell whether the file could be written.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        Log(LogInstance(), LOG_INFO, "frame layout not saved to %s", qUtf8Printable(settings->fileName()));
}

// Applies the stored layout. True only if a bar and pane state was stored and everything found was
// accepted; on a first start nothing is stored, the built-in arrangement stays and the result is
// false.
bool CMainFrame::RestoreLayout()
{
    auto settings = UserSettings();
    const QByteArray geometry = settings->value(QString::fromLatin1(kGeometryKey)).toByteArray();
    const QByteArray state = settings->value(QString::fromLatin1(kStateKey)).toByteArray();
    bool ok = true;
    if (!geometry.isEmpty())
        ok = restoreGeometry(geometry) && ok;
    // The call stands left of the && so that the panes are restored even when the geometry was
    // refused.
    if (!state.isEmpty())
        ok = restoreState(state, kLayoutVersion) && ok;
    statusBar()->setVisible(settings->value(QString::fromLatin1(kStatusBarKey), true).toBool());
    return ok && !state.isEmpty();
}
