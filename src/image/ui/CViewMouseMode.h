#pragma once
// One mode of the image view that takes part in mouse handling (a view tool,
// the measuring tools, edit mode, counting). The view hands every mouse event
// to its modes in their order; each mode acts only when it is on.
class CImageView;
class QMouseEvent;

// Order in which the modes see a press, a move and a release; a double-click
// visits edit mode first, then the others in this order.
enum MouseModeOrder {
    MOUSE_ORDER_PROFILE = 100,
    MOUSE_ORDER_DISTANCE = 200,
    MOUSE_ORDER_TOOL = 300,
    MOUSE_ORDER_EDIT = 400,
    MOUSE_ORDER_COUNT = 500,
    MOUSE_ORDER_EDIT_DOUBLE_CLICK = 50,
};

// The view's tools that take the mouse. Starting one tells every mode, and
// each ends itself if it gives way to that tool.
enum ViewTool {
    VIEW_TOOL_PROFILE,
    VIEW_TOOL_DISTANCE,
    VIEW_TOOL_MEASURE,
    VIEW_TOOL_COUNT,
    VIEW_TOOL_EDIT,
};

class CViewMouseMode {
public:
    virtual ~CViewMouseMode() = default;
    // True while the mode needs cursorPoint to follow the mouse.
    virtual bool Tracking(const CImageView&) const { return false; }
    // After cursorPoint has been updated (only while some mode tracks).
    virtual void MouseMove(CImageView&, QMouseEvent&) {}
    virtual void LeftDown(CImageView&, QMouseEvent&) {}
    // The press before a double-click has already been delivered as LeftDown.
    virtual void LeftDoubleClick(CImageView&, QMouseEvent&) {}
    virtual void LeftUp(CImageView&, QMouseEvent&) {}
    virtual void RightDown(CImageView&, QMouseEvent&) {}
    // Sets the cursor shape and returns true, or leaves it to the next mode.
    virtual bool UpdateCursor(CImageView&) { return false; }
    // Another mode's tool starts (CImageView::StartTool).
    virtual void ToolStarting(CImageView&, int /*ViewTool*/) {}
    // Another picture replaces the one on screen (CImageView::BeginNewPicture).
    virtual void NewPicture(CImageView&) {}
};
