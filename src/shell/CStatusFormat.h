#pragma once
// Texts of the status-bar read-outs, shared by the frame and the code that
// feeds them.
#include <QString>

// "F/R: 12", or "Bad Frame!!" for a negative count.
QString FrameRateText(int count);
// "%1!4d!, %2!4d!": each number right-aligned in four places.
QString CursorPositionText(int x, int y);
// "濃度 : %1!3d!".
QString DensityText(int value);

// The resource texts that fix the widths of the three fields.
QString FrameRateWidthText();
QString CursorPositionWidthText();
QString DensityWidthText();
