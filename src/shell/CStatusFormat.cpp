/*
 * Builds the status-bar strings for frame rate, cursor position and density, plus the fixed sample
 * texts for their field widths.
 */
#include "shell/CStatusFormat.h"

QString FrameRateText(int count)
{
    if (count < 0)
        return QStringLiteral("Bad Frame!!");
    return QStringLiteral("F/R: %1").arg(count);
}

// The width is a minimum: 7 gets three leading spaces, while 12345 takes five places.
QString CursorPositionText(int x, int y) { return QStringLiteral("%1, %2").arg(x, 4).arg(y, 4); }

QString DensityText(int value) { return QString::fromUtf8("濃度 : %1").arg(value, 3); }

QString FrameRateWidthText() { return QStringLiteral("F/R %1!3d!       "); }
QString CursorPositionWidthText() { return QStringLiteral("%1!4d!, %2!4d!"); }
QString DensityWidthText() { return QString::fromUtf8("濃度 : %1!3d!"); }
