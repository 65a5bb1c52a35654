// The tool-bar and menu icons, rendered from their SVG files, against
// pictures of the icons as they were drawn before (tests/data/icons/*.png).
#include "shell/CCommandTable.h"
#include "shell/ui/CToolIcons.h"
#include "platform/CommandIds.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace {
struct IconCase {
    int id;
    const char* name;
    int tolerance = 8;
};

const IconCase kIcons[] = {
    {ID_CAMERA_LIVE, "camera-live"},
    {ID_CAMERA_STOP, "camera-stop"},
    {ID_CAMERA_COLOR, "camera-color", 48},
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
    {ID_MEASURE_LABEL_MODE, "measure-label-mode", 120},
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

QImage Argb(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32); }

// Largest difference of any channel at any pixel, colour weighted by
// coverage so that a colour under a nearly transparent edge does not count.
int MaxDifference(const QImage& a, const QImage& b)
{
    const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < pa.height(); ++y)
        for (int x = 0; x < pa.width(); ++x) {
            const QRgb p = pa.pixel(x, y), q = pb.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

QImage Reference(const char* name, int size)
{
    const QString file = QStringLiteral(QLX_TEST_DATA_DIR "/icons/%1-%2.png").arg(QLatin1String(name)).arg(size);
    return QImage(file).convertToFormat(QImage::Format_ARGB32);
}

// Same shapes through the same raster painter: most icons match exactly, and
// kTolerance leaves room for arcs split into other curve pieces. Two need
// more, on a few edge pixels only: the colour icon's overlaps were
// multiplied and are now shapes of their own, and the label icon's digits
// were hinted glyphs and are now a path (no longer depending on the fonts
// installed).
constexpr int kTolerance = 8;
}  // namespace

TEST(ToolIcons, EachIconLooksAsItWasDrawnBefore)
{
    for (const IconCase& c : kIcons) {
        ASSERT_TRUE(HasCommandIcon(c.id)) << c.name;
        for (int size : {16, 32}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << size);
            const QImage ref = Reference(c.name, size);
            ASSERT_FALSE(ref.isNull());
            const QImage got = Argb(CommandIcon(c.id).pixmap(QSize(size, size)));
            ASSERT_EQ(got.size(), ref.size());
            EXPECT_LE(MaxDifference(got, ref), c.tolerance);
        }
    }
    for (int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        const QImage got = Argb(AppIcon().pixmap(QSize(size, size)));
        ASSERT_EQ(got.size(), QSize(size, size));
        EXPECT_LE(MaxDifference(got, Reference("app", size)), kTolerance);
    }
}

TEST(ToolIcons, EveryCommandWithAnIconIsComparedAndNoTwoLookAlike)
{
    QSet<int> compared;
    for (const IconCase& c : kIcons)
        compared.insert(c.id);
    for (const CommandEntry& e : CommandTable())
        EXPECT_EQ(HasCommandIcon(e.id), compared.contains(e.id)) << e.id;
    EXPECT_TRUE(CommandIcon(ID_APP_EXIT).isNull());

    // A file given the wrong name would still match some picture: each icon
    // must be far from every other command's picture.
    for (const IconCase& a : kIcons) {
        const QImage got = Argb(CommandIcon(a.id).pixmap(QSize(16, 16)));
        for (const IconCase& b : kIcons)
            if (a.id != b.id && MaxDifference(Reference(b.name, 16), Reference(a.name, 16)) > 2 * a.tolerance) {
                EXPECT_GT(MaxDifference(got, Reference(b.name, 16)), a.tolerance) << a.name << " vs " << b.name;
            }
    }
}

TEST(ToolIcons, DisabledIconIsGreyedAndSizesBetweenAreScaled)
{
    const QIcon icon = CommandIcon(ID_CAMERA_LIVE);
    const QImage normal = Argb(icon.pixmap(QSize(16, 16)));
    const QImage disabled = Argb(icon.pixmap(QSize(16, 16), QIcon::Disabled));
    EXPECT_GT(MaxDifference(normal, disabled), kTolerance);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb p = disabled.pixel(x, y);
            if (qAlpha(p) == 255) {
                EXPECT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}), 8)
                    << x << "," << y;
            }
        }
    EXPECT_EQ(icon.pixmap(QSize(24, 24)).size(), QSize(24, 24));
    EXPECT_FALSE(icon.availableSizes().isEmpty());
}
