#pragma once
// Command routing by numeric command ID, as menus, tool bar and keys share
// them: a target holds a handler and an update handler per ID. The main frame
// asks its targets in routing order (the image view first, then the frame,
// then the application); a command that no target handles is disabled.
#include <QString>
#include <functional>
#include <unordered_map>

// What an update handler can say about a command's menu entry and button.
struct CCmdUI {
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool checkSet = false;  // the handler spoke about the check mark
    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true)
    {
        checked = on;
        checkSet = true;
    }
};

class CCommandTarget {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(CCmdUI&)>;

    virtual ~CCommandTarget() = default;

    void OnCommandId(int id, Handler handler) { handlers[id] = std::move(handler); }
    void OnUpdateId(int id, UpdateHandler update) { updates[id] = std::move(update); }

    bool HasCommand(int id) const { return handlers.count(id) != 0; }
    // Runs the handler; false when this target has none for the ID.
    bool Dispatch(int id)
    {
        auto it = handlers.find(id);
        if (it == handlers.end())
            return false;
        Handler h = it->second;  // the handler may re-register itself
        h();
        return true;
    }
    // Fills ui from the update handler; false when this target has no handler
    // for the command at all. A handler without an update handler is enabled.
    bool Update(CCmdUI& ui) const
    {
        auto u = updates.find(ui.id);
        if (u != updates.end()) {
            u->second(ui);
            return true;
        }
        if (handlers.count(ui.id)) {
            ui.enabled = true;
            return true;
        }
        return false;
    }

private:
    std::unordered_map<int, Handler> handlers;
    std::unordered_map<int, UpdateHandler> updates;
};
