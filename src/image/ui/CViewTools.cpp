#include "image/ui/CViewTools.h"

#include "app/CNimoViewerApp.h"
#include "app/CStatusServices.h"
#include "app/CommandIds.h"
#include "image/ui/CImageView.h"
#include "image/ui/CViewMouseMode.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureValues.h"
#include "measure/ui/CScaleSetDlg.h"
#include "platform/ui/CModalRunner.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
int Trunc(double v) { return static_cast<int>(v); }

CSystemProperty* Settings()
{
    CNimoViewerApp* app = TheApp();
    return app ? &app->systemProperty : nullptr;
}

// The byte the density read-out shows for an image point: the pixel's first
// channel (its grey value in the grey modes).
int DensityAt(const CImageMem& img, QPoint p)
{
    if (!img.image || !QRect(0, 0, img.width, img.height).contains(p) || img.depth != IMAGE_DEPTH_8U)
        return 0;
    return img.image->ptr<uchar>(p.y())[p.x() * img.channels];
}

void ShowPosition(const CImageView& view, QPoint p)
{
    if (CStatusServices* s = CImageView::Status()) {
        s->ShowCursorPosition(p.x(), p.y());
        s->ShowDensity(DensityAt(view.displayImage, p));
    }
}

bool CursorInImage(const CImageView& view)
{
    const CImageMem& d = view.displayImage;
    const QPoint c = view.cursorPoint;
    return d.image && c.x() >= 0 && c.y() >= 0 && c.x() < d.width && c.y() < d.height;
}

void DrawProfile(CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (view.profileState == 0 || !CursorInImage(view))
        return;
    const CImageMem& img = view.displayImage;
    const int w = img.width, h = img.height;
    const double zoom = t.zoom;
    const int vx = t.scroll.x(), vy = t.scroll.y();
    const int px = view.cursorPoint.x(), py = view.cursorPoint.y();
    QPen dotted(QColor(128, 0, 0), 1, Qt::DotLine);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(dotted);
    p.drawLine(0, vy + 128, Trunc(w * zoom), vy + 128);
    p.drawLine(vx + 128, 0, vx + 128, Trunc(h * zoom));
    p.setPen(QPen(QColor(255, 0, 0), 1));
    p.drawLine(Trunc(px * zoom), 0, Trunc(px * zoom), Trunc(h * zoom));
    p.drawLine(0, Trunc(py * zoom), Trunc(w * zoom), Trunc(py * zoom));
    ShowPosition(view, view.cursorPoint);
    auto value = [&](int x, int y) { return static_cast<int>(img.image->ptr<uchar>(y)[x * img.channels]); };
    QPolygon row;
    row.reserve(w);
    for (int x = 0; x < w; ++x)
        row << QPoint(x == 0 ? 0 : Trunc(x * zoom), vy + ((256 - value(x, py)) >> 1));
    p.drawPolyline(row);
    QPolygon column;
    column.reserve(h);
    for (int y = 0; y < h; ++y)
        column << QPoint(vx + ((256 - value(px, y)) >> 1), y == 0 ? 0 : Trunc(y * zoom));
    p.drawPolyline(column);
}

void DrawCrossLines(CImageView& view, QPainter& p, const CViewTransform& t)
{
    const CImageMem& img = view.displayImage;
    if (!view.crossLines || !img.image)
        return;
    const CSystemProperty* sp = Settings();
    const double zoom = t.zoom;
    const int w = img.width, h = img.height;
    const int cx = Trunc((w / 2) * zoom), cy = Trunc((h / 2) * zoom);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.drawLine(cx, 0, cx, Trunc(h * zoom));
    p.drawLine(0, cy, Trunc(w * zoom), cy);
    const double d = sp ? ScaleStep(*sp) : 10.0;
    if (!(d > 0) || !std::isfinite(d))
        return;  // a zero factor gives no usable step
    auto half = [&](int k) { return Trunc((k % 10 == 0 ? 9 : k % 5 == 0 ? 6 : 3) * zoom); };
    for (int dir : {-1, 1}) {
        for (int k = 1;; ++k) {
            const int x = Trunc(cx + dir * k * d * zoom);
            if (dir < 0 ? x <= 0 : x >= w * zoom)
                break;
            p.drawLine(x, cy - half(k), x, cy + half(k));
        }
        for (int k = 1;; ++k) {
            const int y = Trunc(cy + dir * k * d * zoom);
            if (dir < 0 ? y <= 0 : y >= h * zoom)
                break;
            p.drawLine(cx - half(k), y, cx + half(k), y);
        }
    }
}

void DrawScaleBar(CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (!view.scaleBar)
        return;
    const CSystemProperty* sp = Settings();
    const double zoom = t.zoom;
    const int interval = sp ? ScaleInterval(*sp) : 10;
    const double s = sp ? ScaleStep(*sp) : 10.0;
    if (!std::isfinite(s))
        return;
    const int sx = t.scroll.x();
    // Anchored to the bottom-left of the visible part of the picture.
    const int y0 = (t.visible.bottom() + 1) - Trunc(50 * zoom);
    const int x0 = sx + Trunc(30 * zoom);
    auto len = [](int k) { return k == 0 || k == 10 ? 9 : k == 5 ? 6 : 3; };
    p.setPen(QPen(QColor(255, 0, 255), 2));
    for (int k = 0; k <= 10; ++k) {
        const int x = Trunc((k * s + 30) * zoom + sx);
        p.drawLine(x, y0 - Trunc(2 * len(k) * zoom), x, y0);
        const int y = Trunc(y0 - k * s * zoom);
        p.drawLine(x0, y, x0 + Trunc(2 * len(k) * zoom), y);
    }
    p.drawLine(x0, y0, Trunc((10 * s + 30) * zoom) + sx, y0);
    p.drawLine(x0, y0, x0, y0 - Trunc(10 * s * zoom));
    const QString unit = sp ? sp->ScaleUnitName() : QStringLiteral("pix");
    p.setFont(view.labelFont);
    p.setBackgroundMode(Qt::TransparentMode);
    const QString text = QString::asprintf("%d ", Trunc(interval * 10.0)) + unit;
    const QFontMetrics fm(view.labelFont);
    p.drawText(QPoint(x0 + Trunc(10 * s * zoom) / 4, y0 + 5 + fm.ascent()), text);
}

void DrawDistance(CImageView& view, QPainter& p, const CViewTransform& t)
{
    if (view.distanceState == 0 || !CursorInImage(view))
        return;
    const double zoom = t.zoom;
    const int w = view.displayImage.width, h = view.displayImage.height;
    const int pw = Trunc(zoom * w), ph = Trunc(zoom * h);
    p.setClipRect(0, 0, pw, ph);
    const QColor lightCyan(128, 255, 255);
    p.setPen(QPen(view.distanceState == 3 ? lightCyan : QColor(0, 255, 255), 1));
    const QPoint c = view.distanceState == 3 ? view.secondPoint : view.cursorPoint;
    const QPoint cp(Trunc(c.x() * zoom), Trunc(c.y() * zoom));
    p.drawLine(cp.x(), 0, cp.x(), ph);
    p.drawLine(0, cp.y(), pw, cp.y());
    ShowPosition(view, c);
    if (view.distanceState < 2)
        return;
    const QPoint b = view.firstPoint;
    const QPoint bp(Trunc(b.x() * zoom), Trunc(b.y() * zoom));
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QPen(lightCyan, 1, Qt::DotLine));
    p.drawLine(bp.x(), 0, bp.x(), ph);
    p.drawLine(0, bp.y(), pw, bp.y());
    const int dx = c.x() - b.x();
    const int dy = b.y() - c.y();  // y counted upwards
    const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * RAD_TO_DEG;
    view.distancePixels = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    p.setPen(QPen(lightCyan, 1));
    p.drawLine(bp, cp);
    if (CStatusServices* s = CImageView::Status())
        s->SetMessageText(QString::fromUtf8("基準(%1, %2)  dX = %3  dY = %4  θ = %5")
                              .arg(b.x())
                              .arg(b.y())
                              .arg(dx)
                              .arg(dy)
                              .arg(FormatValue(theta, 4)));
    const CSystemProperty* sp = Settings();
    const double f = sp ? sp->ConversionFactor() : 1.0;
    const QString unit = sp ? sp->ScaleUnitName() : QStringLiteral("pix");
    p.setPen(QColor(0, 255, 0));
    const QFontMetrics fm(p.font());
    auto text = [&](const char* axis, int d) {
        return QString::fromUtf8(axis) + FormatValue(std::abs(d) * f, 1) + QLatin1Char(' ') + unit;
    };
    p.drawText(QPoint(bp.x(), bp.y() + fm.ascent()), text("dX : ", dx));
    p.drawText(QPoint(bp.x(), bp.y() + 15 + fm.ascent()), text("dY : ", dy));
}

class CProfileMode : public CViewMouseMode {
public:
    bool Tracking(const CImageView& v) const override { return v.profileState == 1; }
    void MouseMove(CImageView& v, QMouseEvent&) override
    {
        if (v.profileState == 1)
            v.Repaint();
    }
    void LeftDown(CImageView& v, QMouseEvent&) override
    {
        if (v.profileState == 1)
            v.profileState = 2;
        else if (v.profileState == 2)
            v.profileState = 1;
    }
    void RightDown(CImageView& v, QMouseEvent&) override
    {
        if (v.profileState == 2)
            v.profileState = 1;
    }
};

class CDistanceMode : public CViewMouseMode {
public:
    bool Tracking(const CImageView& v) const override { return v.distanceState == 1 || v.distanceState == 2; }
    void MouseMove(CImageView& v, QMouseEvent&) override
    {
        if (v.distanceState == 1 || v.distanceState == 2)
            v.Repaint();
    }
    void LeftDown(CImageView& v, QMouseEvent&) override
    {
        if (v.distanceState == 1) {
            v.distanceState = 2;
            v.firstPoint = v.cursorPoint;
        } else if (v.distanceState == 2) {
            v.distanceState = 3;
            v.secondPoint = v.cursorPoint;
        } else {
            return;
        }
        v.Repaint();
    }
    void RightDown(CImageView& v, QMouseEvent&) override
    {
        if (v.distanceState == 3)
            v.distanceState = 2;
        else if (v.distanceState == 2)
            v.distanceState = 1;
        else
            return;
        v.Repaint();
    }
    void LeftDoubleClick(CImageView& v, QMouseEvent&) override
    {
        CNimoViewerApp* app = TheApp();
        if (v.distanceState != 3 || !app)
            return;
        // The distance of the fixed points, exact, not as last painted.
        const double dx = v.secondPoint.x() - v.firstPoint.x();
        const double dy = v.firstPoint.y() - v.secondPoint.y();
        v.distancePixels = std::sqrt(dx * dx + dy * dy);
        CScaleSetDlg dlg(v.distancePixels, &v);
        if (RunModal(dlg) != QDialog::Accepted)
            return;
        dlg.AddTo(app->systemProperty);
        v.RebuildResults();
        v.Repaint();
    }
};
}

int ScaleInterval(const CSystemProperty& sp)
{
    return sp.ScaleActive >= 0 && sp.ScaleActive < CSystemProperty::MAX_SCALES ? sp.scales[sp.ScaleActive].interval
                                                                                 : 10;
}

double ScaleStep(const CSystemProperty& sp) { return ScaleInterval(sp) / sp.ConversionFactor(); }

void InstallViewTools(CImageView& view)
{
    CImageView* v = &view;
    view.OnCommandId(ID_TOOL_PROFILE, [v] {
        if (v->profileState != 0) {
            v->profileState = 0;
        } else {
            v->profileState = 1;
            v->distanceState = 0;
            v->toolMode = 0;
            v->countMode = false;
            v->editMode = false;
        }
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_PROFILE, [v](CCmdUI& ui) {
        ui.Enable(v->colorMode == COLOR_MODE_GRAY);
        ui.SetCheck(v->profileState != 0);
    });
    view.OnCommandId(ID_TOOL_CROSSLINE, [v] {
        v->crossLines = !v->crossLines;
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_CROSSLINE, [v](CCmdUI& ui) { ui.SetCheck(v->crossLines); });
    view.OnCommandId(ID_TOOL_DISTANCE, [v] {
        if (v->distanceState != 0) {
            v->distanceState = 0;
        } else {
            v->distanceState = 1;
            v->profileState = 0;
            v->toolMode = 0;
            v->countMode = false;
        }
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_DISTANCE, [v](CCmdUI& ui) { ui.SetCheck(v->distanceState != 0); });
    view.OnCommandId(ID_TOOL_SCALEBAR, [v] {
        v->scaleBar = !v->scaleBar;
        v->Repaint();
    });
    view.OnUpdateId(ID_TOOL_SCALEBAR, [v](CCmdUI& ui) { ui.SetCheck(v->scaleBar); });

    view.AddOverlay(OVERLAY_PROFILE, QStringLiteral("profile"),
                    [v](QPainter& p, const CViewTransform& t) { DrawProfile(*v, p, t); });
    view.AddOverlay(OVERLAY_CROSS_LINES, QStringLiteral("cross lines"),
                    [v](QPainter& p, const CViewTransform& t) { DrawCrossLines(*v, p, t); });
    view.AddOverlay(OVERLAY_SCALE_BAR, QStringLiteral("scale bar"),
                    [v](QPainter& p, const CViewTransform& t) { DrawScaleBar(*v, p, t); });
    view.AddOverlay(OVERLAY_DISTANCE, QStringLiteral("distance"),
                    [v](QPainter& p, const CViewTransform& t) { DrawDistance(*v, p, t); });
    view.AddMouseMode(MOUSE_ORDER_PROFILE, std::make_shared<CProfileMode>());
    view.AddMouseMode(MOUSE_ORDER_DISTANCE, std::make_shared<CDistanceMode>());
}
