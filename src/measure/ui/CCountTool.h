#pragma once
// Counting: each left click in counting mode leaves the next number at the
// clicked point, a right click takes the last one back. The marks belong to
// the application (TheApp()->countMarks), not to the image.
#include <QString>

class CImageView;

// The running total in the status bar.
QString CountTotalText(int total);

// Installs the counting commands, the mouse mode and the drawing of the marks.
void InstallCountTool(CImageView& view);

// ID_TOOL_COUNT: counting on (asking whether to clear existing marks) or off.
void ToggleCounting(CImageView& view);
// Counting on, the read-outs and the measuring tool off; askReset asks
// whether to clear the marks there are.
void StartCounting(CImageView& view, bool askReset);
