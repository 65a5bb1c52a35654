#pragma once
// What the features below the main window use of it: the window itself, its
// command target, running and refreshing commands, modal dialogs and the host
// of the history pane. The main frame implements it.
#include "platform/CCommandTarget.h"

#include <functional>

class QDialog;
class QMainWindow;
class QObject;
class QWidget;

class CFrameHost {
public:
    virtual QMainWindow& Window() = 0;
    virtual CCommandTarget& FrameTarget() = 0;
    // Runs the command if it is enabled; false when nobody ran it.
    virtual bool ExecuteCommand(int id) = 0;
    virtual void RefreshCommandStates() = 0;
    virtual int RunModal(QDialog& dialog) = 0;
    virtual QWidget* HistoryHost() const = 0;
    // Calls handler (while context lives) just before the window goes.
    virtual void WhenDestroyed(QObject* context, std::function<void()> handler) = 0;

protected:
    ~CFrameHost() = default;
};
