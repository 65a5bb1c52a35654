#pragma once
// The program's one top-level window: menu bar, the tool bar "標準", the status
// bar with its three read-outs, the panes "出力" and "画像履歴" around the image
// view, the close question, and the routing of every command to the view, the
// frame and the application, in that order.
#include "platform/CCommandTarget.h"
#include "platform/CStatusServices.h"
#include "platform/ui/CFrameHost.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

class CAppRoot;
class CFullScreenWnd;
class QAction;
class QDialog;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;

class CMainFrame : public QMainWindow, public CStatusServices, public CFrameHost {
    Q_OBJECT
public:
    static constexpr int IDLE_UPDATE_MS = 150;
    static constexpr unsigned DEFAULT_APP_LOOK = 214;

    explicit CMainFrame(CAppRoot& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // --- Command routing ---
    // Handlers of the frame's own commands; later code registers with one call.
    CCommandTarget& FrameTarget() override { return frameTarget; }
    QMainWindow& Window() override { return *this; }
    void WhenDestroyed(QObject* context, std::function<void()> handler) override;
    // Application-level commands (About), asked last.
    CCommandTarget& AppTarget() { return appTarget; }
    // The image view: asked first for every command, whichever pane has the
    // focus, except for the commands that act only in their owner window.
    void SetViewTarget(CCommandTarget* target, QWidget* viewWidget);
    // A pane with commands of its own: asked first while it has the focus.
    void AddPaneTarget(CCommandTarget* target, QWidget* owner);
    void RemovePaneTarget(CCommandTarget* target);
    // Runs the command if it is enabled; false when nobody ran it.
    bool ExecuteCommand(int id) override;
    // Enable and check state from the first target that knows the command;
    // disabled when none does.
    CCmdUI QueryCommand(int id) const;
    // Brings every menu entry and button up to date.
    void RefreshCommandStates() override;

    // --- Widgets ---
    QAction* CommandAction(int id) const { return actions.value(id); }
    // Pop-up by its path in the command table ("カメラ/解像度"); null if none.
    QMenu* PopupMenu(const QString& path) const { return popups.value(path); }
    QToolBar* StandardToolBar() const { return toolBar; }
    QDockWidget* OutputPane() const { return outputPane; }
    QDockWidget* HistoryPane() const { return historyPane; }
    // Empty hosts the results list and the image history go into.
    QWidget* OutputHost() const { return outputHost; }
    QWidget* HistoryHost() const override { return historyHost; }
    // Replaces the client area (the image view goes here).
    void SetClientWidget(QWidget* widget);

    QLabel* MessageField() const { return messageField; }
    QLabel* FrameRateField() const { return frameRateField; }
    QLabel* CursorField() const { return cursorField; }
    QLabel* DensityField() const { return densityField; }

    // --- Status-bar services ---
    void SetMessageText(const QString& text) override;
    void ShowFrameRate(const QString& text) override;
    void ShowFrameRate(int count);
    void ShowCursorPosition(int x, int y) override;
    void ShowDensity(int value) override;
    void ClearCursorReadouts() override;

    // --- Commands of the frame ---
    // Modal dialogs of the frame run through here: the runner when set, else
    // the program-wide modal hook.
    std::function<int(QDialog&)> modalRunner;
    int RunModal(QDialog& dialog) override;
    void ShowAbout();
    // Starts the first calculator found on PATH; a message when none starts.
    bool OpenCalculator();
    static QStringList CalculatorPrograms();
    CFullScreenWnd* OpenFullScreen();
    void SetAppLook(unsigned look);
    unsigned AppLook() const;

    // Frame layout between runs.
    void SaveLayout();
    bool RestoreLayout();

    static QString CloseQuestion();
    // The close question when the measurements hold unsaved changes.
    static QString CloseQuestionUnsaved();

signals:
    // Emitted first in the destructor, while every pane still exists.
    void aboutToDestroy();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Route {
        CCommandTarget* target;
        QPointer<QWidget> owner;
    };

    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void BuildPanes();
    void RegisterFrameCommands();
    void ApplyAppLook();
    void UpdateLockIndicators();
    void CyclePane(int step);
    QMenu* MenuFor(const QString& path);
    std::vector<CCommandTarget*> RouteFor(int id) const;
    static bool HasFocusWithin(const QWidget* owner);

    CAppRoot& app;
    CCommandTarget frameTarget;
    CCommandTarget appTarget;
    Route viewRoute{nullptr, nullptr};
    std::vector<Route> paneRoutes;

    QHash<int, QAction*> actions;
    QHash<QString, QMenu*> popups;
    QToolBar* toolBar = nullptr;
    QDockWidget* outputPane = nullptr;
    QDockWidget* historyPane = nullptr;
    QWidget* outputHost = nullptr;
    QWidget* historyHost = nullptr;
    QLabel* messageField = nullptr;
    QLabel* frameRateField = nullptr;
    QLabel* cursorField = nullptr;
    QLabel* densityField = nullptr;
    QLabel* capsField = nullptr;
    QLabel* numField = nullptr;
    QLabel* scrollField = nullptr;
    QTimer idleTimer;
    bool closing = false;
    // The program itself asked to quit: no question.
    bool quitRequested = false;
};
