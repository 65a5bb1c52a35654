/*
 * Turns command IDs into icons through a fixed ID-to-file table and an icon engine that rasterises
 * SVG resources on demand. CommandIcon looks the ID up and passes the file name to SvgIcon, which
 * wraps a CSvgIconEngine in a QIcon without opening the file. When the engine is first asked to
 * paint, for a pixmap or for its sizes, Icon() renders the file once per listed size and keeps the
 * pixmaps for later requests.
 */
#include "shell/ui/CToolIcons.h"

#include "platform/CommandIds.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <map>
#include <memory>

namespace {
// One SVG file per command under :/icons/, drawn on a 16 x 16 grid.
const std::map<int, const char*>& IconFiles()
{
    // Built on the first call and never changed, so an iterator from one call can be compared with
    // end() from another, as CommandIcon does.
    static const std::map<int, const char*> files = {
        {ID_CAMERA_LIVE, "camera-live"},
        {ID_CAMERA_STOP, "camera-stop"},
        {ID_CAMERA_COLOR, "camera-color"},
        {ID_CAMERA_GRAY, "camera-gray"},
        {ID_CAMERA_BINARY, "camera-binary"},
        {ID_TOOL_PROFILE, "tool-profile"},
        {ID_TOOL_DISTANCE, "tool-distance"},
        {ID_TOOL_CROSSLINE, "tool-crossline"},
        {ID_TOOL_SCALEBAR, "tool-scalebar"},
        {ID_FILE_OPEN_IMAGE, "file-open-image"},
        {ID_FILE_SAVE_IMAGE, "file-save-image"},
        {ID_FILE_SAVE_WITH_MEASURE, "file-save-with-measure"},
        {ID_IMAGE_STORE, "image-store"},
        {ID_IMAGE_UNDO, "image-undo"},
        {ID_IMAGE_REDO, "image-redo"},
        {ID_IMAGE_BLUR, "image-blur"},
        {ID_IMAGE_SHARPEN, "image-sharpen"},
        {ID_IMAGE_EMBOSS, "image-emboss"},
        {ID_IMAGE_MIRROR, "image-mirror"},
        {ID_IMAGE_INVERT, "image-invert"},
        {ID_TOOL_CELL, "tool-cell"},
        {ID_VIEW_ZOOM_IN, "view-zoom-in"},
        {ID_VIEW_ZOOM_OUT, "view-zoom-out"},
        {ID_VIEW_ZOOM_FIT, "view-zoom-fit"},
        {ID_MEASURE_SHOW, "measure-show"},
        {ID_MEASURE_LABEL_MODE, "measure-label-mode"},
        {ID_MEASURE_LENGTH, "measure-length"},
        {ID_MEASURE_ANGLE, "measure-angle"},
        {ID_MEASURE_INTERVAL, "measure-interval"},
        {ID_MEASURE_PERPENDICULAR, "measure-perpendicular"},
        {ID_MEASURE_RECT, "measure-rect"},
        {ID_MEASURE_CIRCLE_CENTER, "measure-circle-center"},
        {ID_MEASURE_CIRCLE_2PT, "measure-circle-2pt"},
        {ID_MEASURE_CIRCLE_3PT, "measure-circle-3pt"},
        {ID_MEASURE_ELLIPSE, "measure-ellipse"},
        {ID_MEASURE_POLYGON, "measure-polygon"},
        {ID_MEASURE_EDIT, "measure-edit"},
        {ID_MEASURE_EXPORT_EXCEL, "measure-export-excel"},
        {ID_VIEW_FULLSCREEN, "view-fullscreen"},
    };
    return files;
}

QPixmap Render(QSvgRenderer& svg, int size)
{
    QPixmap pm(size, size);
    // A new QPixmap has undefined contents; without the fill, areas the drawing leaves open would
    // show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is scaled to the whole square from its vector shapes, so size 32 is a fresh
    // rendering and not an enlarged 16-pixel picture.
    svg.render(&p, QRectF(0, 0, size, size));
    return pm;
}

// Parses and renders the SVG the first time the icon is drawn, so that a
// menu's icons cost nothing until the menu opens. The pixmaps then live in a
// plain QIcon, which also makes the disabled and selected looks.
class CSvgIconEngine : public QIconEngine {
public:
    CSvgIconEngine(QString file, std::vector<int> sizes) : m_file(std::move(file)), m_sizes(std::move(sizes)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().availableSizes(mode, state);
    }
    // The copy takes along any pixmaps already rendered; a clone made before the first use renders
    // its own.
    QIconEngine* clone() const override { return new CSvgIconEngine(*this); }

private:
    const QIcon& Icon()
    {
        // A null icon means "not rendered yet". The size list must not be empty, or the icon would
        // stay null and the file would be parsed on every call.
        if (m_icon.isNull()) {
            QSvgRenderer svg(m_file);
            for (int size : m_sizes)
                m_icon.addPixmap(Render(svg, size));
        }
        return m_icon;
    }

    QString m_file;
    std::vector<int> m_sizes;
    QIcon m_icon;
};

QIcon SvgIcon(const char* name, std::vector<int> sizes)
{
    // The QIcon takes ownership of the engine, so the bare new needs no matching delete here.
    return QIcon(new CSvgIconEngine(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)), std::move(sizes)));
}
}  // namespace

bool HasCommandIcon(int id) { return IconFiles().count(id) != 0; }

QIcon CommandIcon(int id)
{
    auto it = IconFiles().find(id);
    if (it == IconFiles().end())
        return {};
    return SvgIcon(it->second, {16, 32});
}

// A microscope: base, arm, tube and stage.
QIcon AppIcon() { return SvgIcon("app", {16, 32, 48}); }
