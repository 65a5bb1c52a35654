// ImageJ itself (Debian's, headless) opens the ROI sets written here: every
// item with its type and coordinates, and, on our calibrated TIFF, ImageJ's
// own lengths, angles and areas are ours in the calibrated unit. A set that
// ImageJ saves reads back here with the same coordinates.
#include "common/ImageJMacro.h"
#include "export/CRoiSet.h"
#include "image/CImageCodec.h"
#include "measure/CScaleCalibration.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"
#include "measure/MeasureValues.h"
#include "settings/CSystemProperty.h"

#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <iostream>

namespace {
// Has ImageJ run macros as a separate process and compares the text they print, and the sets they
// save, with values computed here. One test sends a calibrated picture and an exported set to
// ImageJ, then reads back the set that ImageJ saves again. The other has ImageJ make the
// selections and checks how they are read. Entries are matched by position, so the order of the
// Add calls, of the macro's steps and of the expected tables must agree.
MeasurePoint P(int x, int y) { return {x, y}; }
constexpr double FACTOR = 0.25;  // micrometres per pixel

// ImageJ's selectionType() of each of our selections.
int ImageJSelectionType(const ImageJRoi& roi)
{
    // The numbers are ImageJ's own codes for its selection types. A type that is not listed gives
    // -1, which matches none of the codes here.
    switch (roi.type) {
    case ImageJRoi::RECT: return 0;
    case ImageJRoi::OVAL: return 1;
    case ImageJRoi::POLYGON: return 2;
    case ImageJRoi::FREEHAND: return 3;
    case ImageJRoi::LINE: return 5;
    case ImageJRoi::ANGLE: return 8;
    case ImageJRoi::POINT: return 10;
    default: return -1;
    }
}

std::vector<RoiPoint> Points(const QString& text)
{
    // Takes the macro's form of x,y pairs, each closed by a semicolon:
    // "10.0000,10.0000;13.0000,14.0000;" gives two points. The last semicolon leaves an empty
    // part, which is skipped so that it does not become a third point at 0,0.
    std::vector<RoiPoint> pts;
    for (const QString& p : text.split(';', Qt::SkipEmptyParts))
        pts.push_back({p.section(',', 0, 0).toDouble(), p.section(',', 1, 1).toDouble()});
    return pts;
}

std::vector<double> Numbers(const QString& text)
{
    // An empty field gives an empty vector. That is the case for count marks, for which the macro
    // prints no value.
    std::vector<double> v;
    for (const QString& n : text.split(',', Qt::SkipEmptyParts))
        v.push_back(n.toDouble());
    return v;
}

// The limit itself counts as near. A NaN on either side compares false, so it fails the check.
bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

class RoiImageJ : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // A skip in SetUp also keeps the test body from running, so a machine without ImageJ
        // reports skipped tests and no failures.
        if (!ImageJAvailable(&why))
            GTEST_SKIP() << why.toStdString() << ": the ImageJ check of ROI sets is skipped";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};
}

TEST_F(RoiImageJ, ImageJFindsEveryItemWhereItIsWithOurValues)
{
    CImageMeasure store;
    const MeasurePoint slanted[] = {P(60, 120), P(90, 125), P(95, 160), P(70, 170), P(55, 150)};
    const MeasurePoint stairs[] = {P(200, 20), P(240, 20), P(240, 35), P(225, 35), P(225, 60), P(200, 60)};
    // The first line gets a colour and width of its own and the rest share another pair, so the
    // comparison at the end can tell whether ImageJ's save keeps them per item.
    store.defaultColor = 0x000000FF;
    store.defaultLineWidth = 2;
    store.Add(ComputeLine, P(10, 10), P(13, 14));
    store.defaultColor = 0x0000FF00;
    store.defaultLineWidth = 1;
    store.Add(ComputeLine, P(20, 200), P(120, 237));
    store.Add(ComputeAngle, P(60, 20), P(40, 40), P(80, 50));
    store.Add(ComputeInterval, P(100, 10), P(140, 30), P(120, 60));
    store.Add(ComputeRect, P(50, 90), P(20, 60));
    // The second point lies 9 across and 12 down from the centre, so the radius is exactly 15. The
    // oval then has a whole-pixel size and takes the strict perimeter limit below.
    store.Add(ComputeCircleAroundCenter, P(100, 100), P(109, 112));
    store.Add(ComputeCircle3Pt, P(160, 60), P(190, 70), P(170, 95));
    store.Add(ComputeEllipse, P(150, 100), P(190, 120), P(170, 125));
    store.Add(ComputeEllipse, P(20, 150), P(40, 150), P(30, 170));
    store.Add(ComputePolygon, slanted, 5);
    store.Add(ComputePolygon, stairs, 6);
    store.Add(ComputePerpendicular, P(120, 150), P(180, 160), P(150, 190));
    CCountMarks marks;
    marks.points[0] = {5, 6};
    marks.points[1] = {70, 80};
    marks.points[2] = {250, 250};
    marks.number = 3;

    CSystemProperty prop;
    prop.scales[0] = ScaleRecord{0, FACTOR, QStringLiteral("40x"), 10};
    prop.ScaleCnt = 1;
    prop.ScaleActive = 0;
    CImageWriteOptions options;
    // The scale is written into the picture's TIFF tags, which is how ImageJ learns the pixel
    // size. Without them it would measure in pixels and the lengths and areas would not compare.
    options.tiff = TiffTagsForScale(prop);
    std::string error;
    // A single grey value is enough, because only geometry is measured. At 256 by 256 the picture
    // contains all the items and the outermost mark at 250,250.
    ASSERT_TRUE(CImageCodec::Write(Path("picture.tif"), cv::Mat(256, 256, CV_8UC1, cv::Scalar(40)), error, options))
        << error;
    QString why;
    ASSERT_TRUE(CRoiSet::Export(store, &marks, 0x00FF00FF, Path("RoiSet.zip"), FACTOR, QString::fromUtf8("μm"), &why))
        << why.toStdString();
    // The same selections as in the exported file, kept in memory as the reference. The unit is
    // left empty because only names, types and coordinates are compared from them.
    const std::vector<ImageJRoi> ours = CRoiSet::Selections(store, &marks, 0x00FF00FF, FACTOR, QString());

    // For each selection the macro prints its name, type code, coordinates, bounds and measured
    // values, separated by bars. Coordinates and bounds are in pixels, the values in the
    // calibrated unit. Type 5 prints a length, type 8 an angle, types below 5 print area,
    // perimeter and centroid, and points print nothing. The last step saves what ImageJ holds for
    // the comparison at the end.
    const ImageJRun ij = RunImageJMacro(dir.path(), R"(
setBatchMode(true);
args = split(getArgument(), "|");
open(args[0]);
getPixelSize(unit, pw, ph);
print("CAL|" + unit + "|" + d2s(pw, 9));
roiManager("Open", args[1]);
n = roiManager("count");
print("COUNT|" + n);
for (i = 0; i < n; i++) {
  roiManager("select", i);
  t = selectionType();
  getSelectionCoordinates(xs, ys);
  c = "";
  for (k = 0; k < xs.length; k++) c = c + d2s(xs[k], 4) + "," + d2s(ys[k], 4) + ";";
  Roi.getFloatBounds(bx, by, bw, bh);
  List.setMeasurements;
  v = "";
  if (t == 5) v = d2s(List.getValue("Length"), 9);
  else if (t == 8) v = d2s(List.getValue("Angle"), 9);
  else if (t < 5) v = d2s(List.getValue("Area"), 9) + "," + d2s(List.getValue("Perim."), 9) + "," + d2s(List.getValue("X"), 9) + "," + d2s(List.getValue("Y"), 9);
  print("ROI|" + RoiManager.getName(i) + "|" + t + "|" + c + "|" + d2s(bx, 4) + "," + d2s(by, 4) + "," + d2s(bw, 4) + "," + d2s(bh, 4) + "|" + v);
}
roiManager("Save", args[2]);
)",
                                         Path("picture.tif") + "|" + Path("RoiSet.zip") + "|" + Path("ImageJ.zip"));
    ASSERT_TRUE(ij.finished) << ij.problem.toStdString() << ij.output.toStdString();
    const QList<QStringList> cal = ImageJLines(ij.output, "CAL");
    ASSERT_EQ(cal.size(), 1) << ij.output.toStdString();
    EXPECT_EQ(cal[0][0].toStdString(), "microns");
    // The factor 0.25 is exact in binary and survives being printed with nine decimals, so
    // equality can be asked for.
    EXPECT_DOUBLE_EQ(cal[0][1].toDouble(), FACTOR);
    const QList<QStringList> rois = ImageJLines(ij.output, "ROI");
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(rois.size(), int(ours.size())) << ij.output.toStdString();

    for (size_t i = 0; i < ours.size(); ++i) {
        const ImageJRoi& roi = ours[i];
        const QStringList& f = rois[int(i)];
        SCOPED_TRACE(roi.name.toStdString());
        ASSERT_EQ(f.size(), 5) << f.join('|').toStdString();
        EXPECT_EQ(f[0], roi.name);
        EXPECT_EQ(f[1].toInt(), ImageJSelectionType(roi));
        const std::vector<RoiPoint> pts = Points(f[2]);
        const std::vector<double> box = Numbers(f[3]);
        const std::vector<double> v = Numbers(f[4]);
        // The measurements come first and the marks after them. For the marks the item pointer
        // stays null and the values are empty, so the POINT case below must not use either.
        const bool isItem = i < size_t(store.count);
        const MeasureItem* it = isItem ? &store.items[i] : nullptr;
        const MeasureValues ourValues = isItem ? ItemValues(*it, FACTOR) : MeasureValues{};

        // Where ImageJ has it: within half a pixel of where we put it.
        auto expectPoints = [&](const std::vector<RoiPoint>& expected) {
            ASSERT_EQ(pts.size(), expected.size());
            for (size_t k = 0; k < pts.size(); ++k) {
                EXPECT_TRUE(Near(pts[k].x, expected[k].x, 0.5)) << k << ": " << pts[k].x << " " << expected[k].x;
                EXPECT_TRUE(Near(pts[k].y, expected[k].y, 0.5)) << k << ": " << pts[k].y << " " << expected[k].y;
            }
        };
        auto expectBox = [&](double x, double y, double w, double h, double tolerance) {
            ASSERT_EQ(box.size(), 4u);
            EXPECT_TRUE(Near(box[0], x, tolerance) && Near(box[1], y, tolerance) && Near(box[2], w, tolerance) &&
                        Near(box[3], h, tolerance))
                << box[0] << "," << box[1] << " " << box[2] << "x" << box[3] << " for " << x << "," << y << " " << w
                << "x" << h;
        };
        switch (roi.type) {
        case ImageJRoi::LINE: {
            expectPoints({roi.p1, roi.p2});
            // The length of a line, an interval or a perpendicular.
            const double length = ourValues.has[MV_LENGTH] ? ourValues.value[MV_LENGTH] : it->value * FACTOR;
            ASSERT_EQ(v.size(), 1u);
            EXPECT_TRUE(Near(v[0], length, 1e-4 * FACTOR)) << v[0] << " ImageJ, ours " << length;
            break;
        }
        case ImageJRoi::ANGLE:
            expectPoints(roi.points);
            ASSERT_EQ(v.size(), 1u);
            // Angles do not depend on the pixel size, so the factor plays no part here.
            EXPECT_TRUE(Near(v[0], ourValues.value[MV_ANGLE], 1e-4)) << v[0] << " " << ourValues.value[MV_ANGLE];
            break;
        case ImageJRoi::POINT:
            expectPoints(roi.points);
            break;
        default: {
            ASSERT_EQ(v.size(), 4u);
            const double area = ourValues.value[MV_AREA], perimeter = ourValues.value[MV_PERIMETER];
            // The difference and its percentage are printed for the reader of the log; the checks
            // below do the judging.
            const double difference = v[0] - area;
            std::cout << "    " << roi.name.toStdString() << ": area ImageJ " << v[0] << ", ours " << area << " µm² ("
                      << (difference >= 0 ? "+" : "") << 100 * difference / area << " %); perimeter ImageJ " << v[1]
                      << ", ours " << perimeter << " µm\n";
            if (roi.type == ImageJRoi::RECT) {
                expectBox(roi.x, roi.y, roi.width, roi.height, 0.5);
                // The rectangle is 30 by 30 pixels: 900 times 0.0625 gives 56.25, and 120 times
                // 0.25 gives 30. Both are exact in binary, so no tolerance is needed.
                EXPECT_DOUBLE_EQ(v[0], area);
                EXPECT_DOUBLE_EQ(v[1], perimeter);
            } else if (roi.type == ImageJRoi::POLYGON) {
                expectPoints(roi.points);
                // ImageJ's area is its count of the pixels whose centres lie
                // inside: the polygon's own area where the edges run along
                // pixel rows and columns, within half a pixel along the
                // outline otherwise. Such a polygon ImageJ takes as traced
                // from pixels and rounds its corners in the perimeter.
                const bool axisParallel = i == 10;
                if (!axisParallel) {
                    EXPECT_TRUE(Near(v[1], perimeter, 1e-9 * perimeter)) << v[1] << " " << perimeter;
                }
                // The perimeter is in micrometres already, so half of it times the factor is an
                // area of half a pixel's width along the outline. The stairs cover 1225 pixels, or
                // 76.5625, and must match almost exactly; the half-pixel rule would allow them an
                // error of 5.
                EXPECT_TRUE(Near(v[0], area, axisParallel ? 1e-9 * area : 0.5 * perimeter * FACTOR)) << v[0];
            } else {
                // Circles and ellipses: ImageJ counts the pixels of its outline.
                const double cx = it->center.x, cy = it->center.y;
                // The third and fourth values are the centroid, which is calibrated, so our centre
                // in pixels is scaled before comparing.
                EXPECT_TRUE(Near(v[2], cx * FACTOR, 0.5 * FACTOR)) << v[2];
                EXPECT_TRUE(Near(v[3], cy * FACTOR, 0.5 * FACTOR)) << v[3];
                EXPECT_TRUE(Near(v[0], area, 0.5 * perimeter * FACTOR)) << v[0];
                if (roi.type == ImageJRoi::OVAL) {
                    expectBox(roi.x, roi.y, roi.width, roi.height, 0.5);
                    // ImageJ takes an oval's perimeter from its whole-pixel size.
                    const bool whole = roi.width == std::floor(roi.width);
                    // Changing a circle's diameter by one pixel changes its perimeter by pi
                    // pixels, which is the allowance when the size is not whole. At 0.25 per pixel
                    // that is about 0.79.
                    EXPECT_TRUE(Near(v[1], perimeter, whole ? 1e-6 * perimeter : PI_APPROX * FACTOR))
                        << v[1] << " " << perimeter;
                } else {
                    // Here the shape is an outline of points without a stored box, so its bounds
                    // are gathered from the points. The start values lie far outside the picture,
                    // so the first point replaces them all.
                    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
                    for (const RoiPoint& p : roi.points) {
                        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
                    }
                    expectBox(minX, minY, maxX - minX, maxY - minY, 1.0);
                    EXPECT_TRUE(Near(v[1], perimeter, 0.005 * perimeter)) << v[1] << " " << perimeter;
                }
            }
        }
        }
    }

    // ImageJ's own save of what it read: the same items, colours and widths.
    std::vector<RoiImportEntry> back;
    ASSERT_TRUE(CRoiSet::ReadFile(Path("ImageJ.zip"), 0, 1, back, &why)) << why.toStdString();
    ASSERT_EQ(back.size(), ours.size());
    for (int i = 0; i < store.count; ++i) {
        SCOPED_TRACE(i);
        MeasureItem expected = store.items[i];
        // The items are compared whole, so the label's rectangle is emptied in the copy: the
        // entries read back have none.
        expected.labelRect = MeasureRect{};
        ASSERT_EQ(back[size_t(i)].kind, ROI_ITEM);
        EXPECT_TRUE(back[size_t(i)].item == expected) << "type " << expected.type;
    }
    ASSERT_EQ(back.back().kind, ROI_POINTS);
    ASSERT_EQ(back.back().points.size(), 3u);
    EXPECT_EQ(back.back().points[2].x, 250);
}

TEST_F(RoiImageJ, ASetSavedByImageJReadsBackWithTheSameCoordinates)
{
    // The order of the Add steps is the order of the expected table below. Only the first
    // selection gets a colour and a width. After the set is saved, a new line replaces the current
    // selection, so one.roi holds that line and nothing from the set.
    const ImageJRun ij = RunImageJMacro(dir.path(), R"(
setBatchMode(true);
args = split(getArgument(), "|");
newImage("t", "8-bit black", 300, 300, 1);
makeLine(10, 20, 110, 70); roiManager("Add");
roiManager("select", 0); roiManager("Set Color", "red"); roiManager("Set Line Width", 3);
makeRectangle(30, 40, 50, 25); roiManager("Add");
makeOval(100, 100, 40, 40); roiManager("Add");
makeOval(150, 100, 60, 30); roiManager("Add");
makePolygon(20, 150, 80, 140, 90, 200, 40, 210); roiManager("Add");
makeSelection("angle", newArray(160, 140, 200), newArray(20, 60, 70)); roiManager("Add");
makeEllipse(200, 200, 260, 240, 0.5); roiManager("Add");
makeSelection("point", newArray(5, 6, 7), newArray(8, 9, 10)); roiManager("Add");
makeSelection("polyline", newArray(10, 20, 30, 40), newArray(10, 30, 10, 30)); roiManager("Add");
makeSelection("freeline", newArray(50, 52, 55, 60), newArray(50, 53, 51, 58)); roiManager("Add");
makeRotatedRectangle(100, 250, 200, 260, 20); roiManager("Add");
makeText("label", 10, 280); roiManager("Add");
roiManager("Save", args[0]);
makeLine(1, 2, 3, 4);
saveAs("Selection", args[1]);
print("DONE|" + roiManager("count"));
)",
                                         Path("fiji.zip") + "|" + Path("one.roi"));
    ASSERT_TRUE(ij.finished) << ij.problem.toStdString() << ij.output.toStdString();
    ASSERT_EQ(ImageJLines(ij.output, "DONE").size(), 1) << ij.output.toStdString();

    std::vector<RoiImportEntry> back;
    QString why;
    // The colour passed in differs from the red set in the macro, so the checks at the end can
    // tell a colour taken from the file from the fallback.
    ASSERT_TRUE(CRoiSet::ReadFile(Path("fiji.zip"), 0x00FFFF00, 1, back, &why)) << why.toStdString();
    MeasureItem line, rect, circle, oval, polygon, angle, ellipse;
    ComputeLine(line, P(10, 20), P(110, 70));
    // ImageJ is given a corner and a size, while ComputeRect takes two corners: 30 + 50 = 80 and
    // 40 + 25 = 65.
    ComputeRect(rect, P(30, 40), P(80, 65));
    // An oval of equal width and height has to come back as a circle. From 100,100 with size 40
    // the centre is 120,120 and the radius 20.
    SetCircleValues(circle, P(120, 120), 20);
    circle.type = MT_CIRCLE;
    // The unequal oval stays an ellipse: 150 + 60 / 2 = 180 and 100 + 30 / 2 = 115, with half axes
    // 30 and 15 and no tilt.
    SetEllipseValues(oval, P(180, 115), 30, 15, 0);
    const MeasurePoint vertices[] = {P(20, 150), P(80, 140), P(90, 200), P(40, 210)};
    ComputePolygon(polygon, vertices, 4);
    // The macro lists the x values and then the y values, so these points pair the first with the
    // first, and so on.
    ComputeAngle(angle, P(160, 20), P(140, 60), P(200, 70));
    // makeEllipse takes the two ends of the major axis and the ratio of the axes. From 200,200 to
    // 260,240 is about 72.11, so the half axes are about 36.06 and 18.03, around the midpoint
    // 230,220.
    const double major = std::sqrt(60.0 * 60 + 40 * 40) / 2;
    SetEllipseValues(ellipse, P(230, 220), major, major * 0.5, std::atan2(40.0, 60.0));
    // A null item means that only the kind is compared, as for the points and the selections that
    // are skipped.
    const struct {
        RoiImportKind kind;
        const MeasureItem* item;
    } expected[] = {
        {ROI_ITEM, &line},
        {ROI_ITEM, &rect},
        {ROI_ITEM, &circle},
        {ROI_ITEM, &oval},
        {ROI_ITEM, &polygon},
        {ROI_ITEM, &angle},
        {ROI_ITEM, &ellipse},
        {ROI_POINTS, nullptr},
        {ROI_SKIP_POLYLINE, nullptr},
        {ROI_SKIP_FREELINE, nullptr},
        {ROI_SKIP_ROTATED_RECT, nullptr},
        {ROI_SKIP_TEXT, nullptr},
    };
    ASSERT_EQ(back.size(), std::size(expected));
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(back[i].name.toStdString());
        EXPECT_EQ(back[i].kind, expected[i].kind);
        if (!expected[i].item)
            continue;
        const MeasureItem& it = back[i].item;
        const MeasureItem& want = *expected[i].item;
        EXPECT_EQ(it.type, want.type);
        EXPECT_EQ(it.bounds, want.bounds);
        EXPECT_EQ(it.p1, want.p1);
        EXPECT_EQ(it.p2, want.p2);
        EXPECT_EQ(it.corner1, want.corner1);
        EXPECT_EQ(it.corner2, want.corner2);
        EXPECT_EQ(it.center, want.center);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(it.pts[k], want.pts[k]);
        // Must hold before the loop below, which reads that many vertices from both items.
        ASSERT_EQ(it.vertexCount, want.vertexCount);
        for (int k = 0; k < it.vertexCount; ++k)
            EXPECT_EQ(it.vertices[k], want.vertices[k]);
        // ImageJ keeps an ellipse's axis in single precision.
        EXPECT_NEAR(it.radius, want.radius, 1e-5);
        EXPECT_NEAR(it.a, want.a, 1e-4);
        EXPECT_NEAR(it.b, want.b, 1e-4);
        EXPECT_NEAR(it.angle, want.angle, 1e-6);
        EXPECT_NEAR(it.area, want.area, 1e-2);
    }
    // The macro's red is 0x000000FF here, so the red part sits in the lowest byte.
    EXPECT_EQ(back[0].item.color, 0x000000FFu);
    EXPECT_EQ(back[0].item.lineWidth, 3);
    EXPECT_EQ(back[1].item.color, 0x00FFFF00u);  // ImageJ's default: ours
    // Index 7 is the point selection, after the seven measurements.
    ASSERT_EQ(back[7].points.size(), 3u);
    EXPECT_EQ(back[7].points[2].x, 7);
    EXPECT_EQ(back[7].points[2].y, 10);

    ASSERT_TRUE(CRoiSet::ReadFile(Path("one.roi"), 0, 1, back, &why)) << why.toStdString();
    // The vector held twelve entries before this call, so a size of 1 also shows that reading
    // replaces them.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].kind, ROI_ITEM);
    EXPECT_EQ(back[0].item.p1, P(1, 2));
    EXPECT_EQ(back[0].item.p2, P(3, 4));
    // The macro gave this selection no name, and it comes back under the base name of its file.
    EXPECT_EQ(back[0].name.toStdString(), "one");
}
