#pragma once
// The status-bar services of the main frame, for code that must not depend on
// the frame's widgets (the view, the tools, the camera code).
#include <QString>

class CStatusServices {
public:
    virtual ~CStatusServices() = default;
    // Message area (field 1): command prompts and the tools' read-outs.
    virtual void SetMessageText(const QString& text) = 0;
    // Field 2: "F/R: %d" or "Bad Frame!!" (the caller formats).
    virtual void ShowFrameRate(const QString& text) = 0;
    // Field 3: cursor position in image pixels, in red.
    virtual void ShowCursorPosition(int x, int y) = 0;
    // Field 4: density (pixel value) at the cursor.
    virtual void ShowDensity(int value) = 0;
    // Empties fields 3 and 4: the mode that filled them has ended.
    virtual void ClearCursorReadouts() = 0;
};
