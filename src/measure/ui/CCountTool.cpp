/*
 * Turns clicks on the picture into numbered marks and draws them. A left click appends the image
 * point to the marks and a right click shortens the list by one; both then repaint and put the new
 * total in the status bar. Points are kept in image coordinates and scaled by the zoom only when
 * drawn. The counting flag gates the clicks, the drawing and the reset command, so switching it
 * off hides the marks without losing them.
 */
#include "measure/ui/CCountTool.h"

#include "image/CSharedImage.h"
#include "measure/CCountMarks.h"
#include "settings/CSystemProperty.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"
#include "image/ui/CImageView.h"
#include "image/ui/CViewMouseMode.h"
#include "measure/MeasureGeometry.h"
#include "measure/ToolModes.h"
#include "measure/ui/CMeasureOverlay.h"
#include "measure/ui/CShowPropertyDlg.h"
#include "platform/CPrompter.h"

#include <QFontMetrics>
#include <QPainter>
#include <memory>

QString CountTotalText(int total) { return QString::fromUtf8("カウント: %1").arg(total); }

namespace {
void ShowTotal(const CImageView& v, const CCountMarks& marks)
{
    if (CStatusServices* status = v.Status())
        status->SetMessageText(CountTotalText(marks.number));
}

bool OnImage(const CImageView& v, QPoint p)
{
    CSharedImage* image = v.Image();
    if (!image)
        return false;
    // The lock is held until the return, as the size is read from the shared picture. The far
    // edges are exclusive: in a picture 640 wide, x = 639 is on it and x = 640 is not.
    auto lk = image->LockImage();
    const CImageMem& picture = image->SharedImage();
    return p.x() >= 0 && p.y() >= 0 && p.x() < picture.width && p.y() < picture.height;
}

void DrawMarks(QPainter& p, const CCountMode& count, const CImageView& v, const CViewTransform& t)
{
    const CCountMarks& marks = count.marks;
    if (!count.counting || marks.number <= 0)
        return;
    // The label font, unsmoothed like the labels, so the marks keep their colour.
    QFont font = v.labelFont;
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
    p.setFont(font);
    p.setPen(MeasureDraw::ToQColor(count.settings.CounterColor));
    p.setBackgroundMode(Qt::TransparentMode);
    // drawText() takes the baseline, so the ascent is added to bring the top of the number to the
    // clicked point: y = 20 at zoom 2 with an ascent of 11 puts the baseline at 51.
    const int ascent = QFontMetrics(font).ascent();
    const int n = std::min(marks.number, CCountMarks::MAX_MARKS);
    for (int k = 0; k < n; ++k) {
        const CountPoint& m = marks.points[k];
        p.drawText(QPoint(TruncateToInt(m.x * t.zoom), TruncateToInt(m.y * t.zoom) + ascent), QString::number(k + 1));
    }
}
}

CCountMode* CCountMode::Of(const CImageView& view) { return view.FindMode<CCountMode>(); }

void CCountMode::LeftDown(CImageView& v, QMouseEvent&)
{
    if (!counting)
        return;
    // A click beside the picture marks nothing that could be counted.
    if (!OnImage(v, v.cursorPoint))
        return;
    // number is both the count and the index of the next free entry, so it has to be in range
    // before the write; a full list ignores the click.
    if (marks.number < 0 || marks.number >= CCountMarks::MAX_MARKS)
        return;
    marks.points[marks.number] = {v.cursorPoint.x(), v.cursorPoint.y()};
    ++marks.number;
    // The number shows at the click, not at the next mouse move.
    v.Repaint();
    ShowTotal(v, marks);
}

void CCountMode::RightDown(CImageView& v, QMouseEvent&)
{
    if (!counting)
        return;
    if (marks.number > 0) {
        // Only the count goes down; the point stays in the array until a click overwrites it. From
        // three marks this leaves 2, and the next click fills points[2], shown as 3.
        --marks.number;
        v.Repaint();
        ShowTotal(v, marks);
    }
}

void CCountMode::ToolStarting(CImageView&, int tool)
{
    if (tool == VIEW_TOOL_PROFILE || tool == VIEW_TOOL_DISTANCE || tool == VIEW_TOOL_MEASURE)
        counting = false;  // the marks stay
}

bool IsCounting(const CImageView& view)
{
    const CCountMode* count = CCountMode::Of(view);
    return count && count->counting;
}

void StartCounting(CImageView& v, bool askReset)
{
    CCountMode* count = CCountMode::Of(v);
    if (!count)
        return;
    v.ClearReadouts();
    count->counting = true;
    v.StartTool(VIEW_TOOL_COUNT, count);
    // The marks are cleared only on a yes, and with none there the question is not asked.
    if (askReset && count->marks.number > 0 &&
        Prompter().MessageBox(QString::fromUtf8("カウントをリセットしますか？"), PB_YESNO, PI_QUESTION) == PA_YES)
        count->marks.Clear();
    ShowTotal(v, count->marks);
    v.Repaint();
}

void ToggleCounting(CImageView& v)
{
    if (CCountMode* count = CCountMode::Of(v); count && count->counting) {
        v.ClearReadouts();
        count->counting = false;  // the marks stay
        v.Repaint();
    } else {
        StartCounting(v, true);
    }
}

void InstallCountTool(CImageView& view, CCountMarks& marks, CSystemProperty& settings)
{
    CImageView* v = &view;
    // The lambdas below share ownership of the mode, but it holds marks and settings by reference,
    // so both must outlive it.
    auto count = std::make_shared<CCountMode>(marks, settings);
    view.OnCommandId(ID_TOOL_COUNT, [v] { ToggleCounting(*v); });
    view.OnUpdateId(ID_TOOL_COUNT, [count](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(count->counting);
    });
    view.OnCommandId(ID_TOOL_COUNT_RESET, [v, count] {
        if (!count->counting)
            return;
        count->marks.Clear();
        v->Repaint();
        ShowTotal(*v, count->marks);
    });
    view.OnCommandId(ID_TOOL_COUNT_COLOR, [v, count] {
        int colourOnly = 0;
        CShowPropertyDlg::Ask(v, count->settings.CounterColor, colourOnly, &count->settings);
    });
    view.AddMouseMode(MOUSE_ORDER_COUNT, count);
    view.AddOverlay(OVERLAY_COUNT_MARKS, QStringLiteral("count marks"),
                    [v, count](QPainter& p, const CViewTransform& t) { DrawMarks(p, *count, *v, t); });
}
