#pragma once
// Counting: each left click in counting mode leaves the next number at the
// clicked point, a right click takes the last one back. The marks belong to
// the document (they outlive a new picture), not to the image.
#include "image/ui/CViewMouseMode.h"

#include <QString>

class CImageView;
class CSystemProperty;
struct CCountMarks;

class CCountMode : public CViewMouseMode {
public:
    // The marks counted into and the settings that hold their colour.
    CCountMode(CCountMarks& marks, CSystemProperty& settings) : marks(marks), settings(settings) {}
    static CCountMode* Of(const CImageView& view);

    bool counting = false;
    CCountMarks& marks;
    CSystemProperty& settings;

    bool Tracking(const CImageView&) const override { return counting; }
    void LeftDown(CImageView& view, QMouseEvent&) override;
    void RightDown(CImageView& view, QMouseEvent&) override;
    void ToolStarting(CImageView&, int tool) override;
};

// The running total in the status bar.
QString CountTotalText(int total);

// Installs the counting commands, the mouse mode and the drawing of the marks.
void InstallCountTool(CImageView& view, CCountMarks& marks, CSystemProperty& settings);

// ID_TOOL_COUNT: counting on (asking whether to clear existing marks) or off.
void ToggleCounting(CImageView& view);
// Counting on, the read-outs and the measuring tool off; askReset asks
// whether to clear the marks there are.
void StartCounting(CImageView& view, bool askReset);
// Whether counting is on (false on a view without the count tool).
bool IsCounting(const CImageView& view);
