// ImageJ ROI sets: every item goes out as a selection and comes back as the
// same item; selections made elsewhere become the item of their kind or are
// named as left out; damaged files are refused by name, never half read.
#include "export/CImageJRoi.h"
#include "export/CRoiSet.h"
#include "export/CZipArchive.h"
#include "measure/MeasureGeometry.h"
#include "measure/MeasureTypes.h"
#include "platform/JapaneseReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
MeasurePoint P(int x, int y) { return {x, y}; }

// A store with one item of every kind, each in a colour and width of its own.
std::unique_ptr<CImageMeasure> EveryKind()
{
    // Add order matters here: the tests address these fourteen items by index, so 0 is the 10,10
    // line, 1 the angle, 4 the rectangle and 10 the polygon. An item inserted in the middle shifts
    // the expected numbers and names.
    auto s = std::make_unique<CImageMeasure>();
    int n = 0;
    // Has to run before the Add on the same line, which takes the store's defaults for the new
    // item; the comma operator guarantees that order. Item n gets colour 0x00102030 plus n in each
    // of the two low bytes, so item 1 has 0x00102131, while widths run 1, 2, 3, 4 and start again.
    auto style = [&] {
        s->defaultColor = 0x00102030u + 0x000101u * uint32_t(n);
        s->defaultLineWidth = 1 + n % 4;
        ++n;
    };
    const MeasurePoint poly[] = {P(60, 120), P(90, 125), P(95, 160), P(70, 170), P(55, 150)};
    // Sides of 3 and 4 give a length of exactly 5, which the scaled properties are checked against
    // later.
    style(), s->Add(ComputeLine, P(10, 10), P(13, 14));
    style(), s->Add(ComputeAngle, P(60, 20), P(40, 40), P(80, 50));
    style(), s->Add(ComputeInterval, P(100, 10), P(140, 30), P(120, 60));
    style(), s->Add(ComputeInterval, P(100, 0), P(100, 40), P(130, 50));  // vertical first line
    style(), s->Add(ComputeRect, P(50, 90), P(20, 60));                     // clicked from the lower right
    style(), s->Add(ComputeCircleAroundCenter, P(100, 100), P(109, 112));
    style(), s->Add(ComputeCircle3Pt, P(0, 0), P(7, 1), P(3, 9));           // a radius with a fraction
    style(), s->Add(ComputeEllipse, P(150, 100), P(190, 120), P(170, 125));
    style(), s->Add(ComputeEllipse, P(20, 150), P(40, 150), P(30, 170));    // first axis the shorter
    style(), s->Add(ComputeEllipse, P(5, 5), P(5, 45), P(15, 25));          // first axis vertical
    style(), s->Add(ComputePolygon, poly, 5);
    style(), s->Add(ComputePerpendicular, P(120, 150), P(180, 160), P(150, 190));
    style(), s->Add(ComputeLine, P(-20, -3), P(4, 7));                      // left of and above the picture
    // 40000 is past a signed 16-bit field and 70000 past an unsigned one as well, so the
    // coordinates survive the round trip only if they are also kept somewhere wider.
    style(), s->Add(ComputeLine, P(40000, 70000), P(40010, 70020));         // beyond ImageJ's 16-bit fields
    return s;
}

// The colour and width passed to Read are the fallbacks for selections without a style of their
// own, and are values that stand out in a comparison. A failed read is recorded but does not stop
// the caller, so check the size of the result before indexing it.
std::vector<RoiImportEntry> ReadBack(const QByteArray& bytes, const QString& name = QStringLiteral("set.zip"))
{
    std::vector<RoiImportEntry> entries;
    QString why;
    EXPECT_TRUE(CRoiSet::Read(bytes, name, 0x00ABCDEFu, 7, entries, &why)) << why.toStdString();
    return entries;
}

// An imported item carries no label position, so the stored one must lose its own before the two
// compare equal. It works on a copy; the store's item keeps its label.
MeasureItem Unplaced(MeasureItem it)
{
    it.labelRect = MeasureRect{};
    return it;
}

// Prefers the system interpreter over whichever python3 comes first on the PATH, which is used
// only when the fixed path does not exist.
QString DebianPython()
{
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// Runs a Python script with arguments; its standard output, or a failure.
QString Python(const char* script, const QStringList& args)
{
    // The script goes in through -c, so the arguments start at sys.argv[1]. The checks are EXPECT
    // and not ASSERT because ASSERT cannot be used in a function that returns a value; after a
    // failure the caller still gets whatever was printed.
    QProcess py;
    py.start(DebianPython(), QStringList{"-c", QString::fromUtf8(script)} + args);
    // Waits up to one minute. A Python that could not be started also ends up here, as a false
    // return.
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QString::fromUtf8(py.readAllStandardOutput());
}
}

TEST(RoiSet, EveryItemComesBackAsTheSameItem)
{
    const auto store = EveryKind();
    CCountMarks marks;
    marks.points[0] = {5, 6};
    marks.points[1] = {70, 80};
    // Set by hand because the points are written straight into the array; number says how many of
    // them count.
    marks.number = 2;
    const std::vector<ImageJRoi> rois = CRoiSet::Selections(*store, &marks, 0x0000FF, 1.0, QStringLiteral("pix"));
    // All counting marks together make one point selection, placed after the items: 14 items and 1
    // selection of marks give 15, hence the name starting with 015.
    ASSERT_EQ(rois.size(), size_t(store->count + 1));
    EXPECT_EQ(rois[0].name.toStdString(), "001 直線");
    EXPECT_EQ(rois[4].name.toStdString(), "005 四角形");
    EXPECT_EQ(rois.back().name.toStdString(), "015 カウント");
    // Colours go out as ImageJ's opaque ARGB.
    EXPECT_EQ(rois[0].strokeColor, 0xFF302010u);
    // The mark colour went in as 0x0000FF, with red in the low byte, and comes out with red in the
    // high colour byte and full opacity.
    EXPECT_EQ(rois.back().strokeColor, 0xFFFF0000u);

    const std::vector<RoiImportEntry> back = ReadBack(CRoiSet::Zip(rois, QDateTime::currentDateTime()));
    // An ASSERT, because the loop below indexes both lists by the store's count.
    ASSERT_EQ(back.size(), rois.size());
    for (int i = 0; i < store->count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(back[size_t(i)].kind, ROI_ITEM);
        EXPECT_EQ(back[size_t(i)].name, rois[size_t(i)].name);
        EXPECT_TRUE(back[size_t(i)].item == Unplaced(store->items[i])) << "type " << store->items[i].type;
    }
    ASSERT_EQ(back.back().kind, ROI_POINTS);
    ASSERT_EQ(back.back().points.size(), 2u);
    EXPECT_EQ(back.back().points[1].x, 70);
    EXPECT_EQ(back.back().points[1].y, 80);

    // The values go into the properties, times the factor.
    const std::vector<ImageJRoi> scaled = CRoiSet::Selections(*store, nullptr, 0, 0.5, QString::fromUtf8("μm"));
    // The line is 5 pixels long, and 5 times 0.5 is 2.5.
    EXPECT_EQ(CImageJRoi::Property(scaled[0].properties, "qlx_length").toStdString(), "2.5");
    // An area takes the factor squared: the rectangle is 30 by 30, and 900 times 0.25 is 225.
    EXPECT_EQ(CImageJRoi::Property(scaled[4].properties, "qlx_area").toStdString(), "225");
    // The unit is stored as ASCII, with the Greek letter written as a backslash escape. The
    // doubled backslash in the expected text stands for one real backslash.
    EXPECT_EQ(CImageJRoi::Property(scaled[0].properties, "qlx_unit").toStdString(), "\\u03bcm");
}

TEST(RoiSet, AnItemOfEveryTypeComesBackWithWhatADataFileKeeps)
{
    // Every point and value of the record scattered, whatever the type uses;
    // the row's geometry then picks what the type is rebuilt from. A row that
    // lacks a selection, a geometry it can rebuild from, or the list of its
    // results makes its item come back different or not at all.
    uint32_t seed = 12345;
    // Yields 0 to 511 from the upper half of the state. The state is unsigned, so its overflow
    // wraps as defined.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int32_t(seed >> 16 & 0x1ff);
    };
    CImageMeasure store;
    for (const MeasureTypeInfo& row : MeasureTypeTable()) {
        SCOPED_TRACE(row.type);
        // The braces in the fills below evaluate left to right, so x is drawn before y on any
        // conforming compiler and the sequence does not depend on the build.
        MeasureItem scattered;
        for (MeasurePoint* p : {&scattered.p1, &scattered.p2, &scattered.pts[0], &scattered.pts[1], &scattered.pts[2],
                                &scattered.pts[3], &scattered.corner1, &scattered.corner2, &scattered.center})
            *p = {next(), next()};
        for (MeasurePoint& p : scattered.vertices)
            p = {next(), next()};
        scattered.vertexCount = 5;
        // The added fractions are exact in binary and show up a value that was rounded to whole
        // pixels on the way.
        scattered.radius = next() + 0.375;
        scattered.a = next() + 0.5;
        scattered.b = next() + 0.25;
        // Gives angles from 0 to about 1.70 radians.
        scattered.angle = next() / 300.0;
        scattered.type = row.type;
        ASSERT_TRUE(row.selection && row.geometry && row.fromGeometry);
        // The scattered record itself is not stored, since its points and values do not agree with
        // each other. Passing it through the row's geometry gives a consistent item of the same
        // type, and that one makes the trip.
        MeasureItem item;
        ASSERT_TRUE(ItemFromGeometry(row.type, row.geometry(scattered), item));
        EXPECT_EQ(item.type, row.type);
        // Values a data file gave, off what the geometry computes by less
        // than a data file keeps: what a data file keeps, a set keeps too.
        for (int k = 0; k < row.file.fieldCount; ++k)
            if (row.file.fields[k].kind == FILE_VALUE)
                *reinterpret_cast<double*>(reinterpret_cast<char*>(&item) + row.file.fields[k].offset) += 3e-7;
        // The type number is part of the colour, so items that change places show up by colour
        // too.
        store.defaultColor = 0x00203040u + uint32_t(row.type);
        ASSERT_EQ(store.AddItem(item), 1);
        store.items[store.count - 1].color = store.defaultColor;
    }
    const std::vector<ImageJRoi> rois = CRoiSet::Selections(store, nullptr, 0, 1.0, QString());
    // With no marks passed there is one selection per item, and index i means the same item in the
    // store, in rois and in back.
    ASSERT_EQ(rois.size(), size_t(store.count));
    const std::vector<RoiImportEntry> back = ReadBack(CRoiSet::Zip(rois, QDateTime::currentDateTime()));
    ASSERT_EQ(back.size(), rois.size());
    for (int i = 0; i < store.count; ++i) {
        const MeasureItem& it = store.items[i];
        SCOPED_TRACE(it.type);
        EXPECT_EQ(rois[size_t(i)].name, QString::asprintf("%03d ", i + 1) + QString::fromUtf8(MeasureTypeName(it.type)));
        ASSERT_EQ(back[size_t(i)].kind, ROI_ITEM);
        EXPECT_TRUE(back[size_t(i)].item == Unplaced(it));
    }
}

TEST(RoiSet, SelectionsMadeElsewhereBecomeTheItemOfTheirKind)
{
    const auto roi = [](int type, int subtype = ImageJRoi::NO_SUBTYPE) {
        ImageJRoi r;
        r.type = type;
        r.subtype = subtype;
        return r;
    };
    auto box = [&](int type, double x, double y, double w, double h) {
        ImageJRoi r = roi(type);
        r.x = x, r.y = y, r.width = w, r.height = h;
        return r;
    };
    // The points are taken by value and moved in, so a list passed by name, such as the 31
    // vertices, is left intact.
    auto pts = [&](int type, std::vector<RoiPoint> p, int subtype = ImageJRoi::NO_SUBTYPE) {
        ImageJRoi r = roi(type, subtype);
        r.points = std::move(p);
        return r;
    };
    ImageJRoi line = roi(ImageJRoi::LINE);
    line.p1 = {10, 20}, line.p2 = {40, 60};
    // Copied after the end points are set, so the arrow has the same ends and must become the same
    // line item.
    ImageJRoi arrow = line;
    arrow.subtype = ImageJRoi::ARROW;
    // The three outline points lie nowhere near the ellipse on purpose: the item has to come from
    // p1, p2 and param. The axis from 100,50 to 100,90 gives centre 100,70 and half axis 20, and
    // param 0.5 makes the other half axis 10, the values ell is built with.
    ImageJRoi ellipse = pts(ImageJRoi::FREEHAND, {{0, 0}, {1, 1}, {2, 0}}, ImageJRoi::ELLIPSE);
    ellipse.p1 = {100, 50}, ellipse.p2 = {100, 90}, ellipse.param = 0.5;  // major axis vertical
    ImageJRoi rotated = ellipse;
    rotated.subtype = ImageJRoi::ROTATED_RECT;
    ImageJRoi rounded = box(ImageJRoi::RECT, 1, 1, 10, 10);
    // The corner diameter is the one thing that sets this apart from a plain rectangle, and it is
    // enough to have it left out.
    rounded.cornerDiameter = 4;
    ImageJRoi text = box(ImageJRoi::RECT, 1, 1, 10, 10);
    text.subtype = ImageJRoi::TEXT;
    // The last of the 31 vertices is at 6.0 radians, short of a full turn, so none repeats and the
    // count alone decides the outcome.
    std::vector<RoiPoint> many;
    for (int i = 0; i < 31; ++i)
        many.push_back({100 + 50 * std::cos(i * 0.2), 100 + 50 * std::sin(i * 0.2)});

    MeasureItem rect, circle, oval, seg, poly, ell, angle;
    // The sub-pixel box must give this too: its corners 19.8,30.2 and 69.9,55.1 are nearest to
    // 20,30 and 70,55.
    ComputeRect(rect, P(20, 30), P(70, 55));
    // A box at 19.5,29.5 with sides of 11 has its centre at 25,35 and a radius of 5.5, so the half
    // pixel belongs in the radius and is not rounded away.
    SetCircleValues(circle, P(25, 35), 5.5);
    circle.type = MT_CIRCLE;
    // The box at 10,10 of 20 by 10 has centre 20,15 and half axes 10 and 5, unrotated.
    SetEllipseValues(oval, P(20, 15), 10, 5, 0);
    ComputeLine(seg, P(10, 20), P(40, 60));
    const MeasurePoint tri[] = {P(1, 2), P(30, 4), P(9, 25)};
    ComputePolygon(poly, tri, 3);
    SetEllipseValues(ell, P(100, 70), 20, 10, std::atan2(40.0, 0.0));
    ComputeAngle(angle, P(60, 20), P(40, 40), P(80, 50));
    // A null item marks a case where the kind alone is checked. The pointers refer to the locals
    // above, several cases sharing one.
    const struct {
        const char* what;
        ImageJRoi roi;
        RoiImportKind kind;
        const MeasureItem* item;
    } cases[] = {
        {"rectangle", box(ImageJRoi::RECT, 20, 30, 50, 25), ROI_ITEM, &rect},
        {"sub-pixel rectangle", box(ImageJRoi::RECT, 19.8, 30.2, 50.1, 24.9), ROI_ITEM, &rect},
        {"oval of equal sides", box(ImageJRoi::OVAL, 19.5, 29.5, 11, 11), ROI_ITEM, &circle},
        {"oval", box(ImageJRoi::OVAL, 10, 10, 20, 10), ROI_ITEM, &oval},
        {"line", line, ROI_ITEM, &seg},
        {"arrow", arrow, ROI_ITEM, &seg},
        {"two-point segmented line", pts(ImageJRoi::POLYLINE, {{10, 20}, {40, 60}}), ROI_ITEM, &seg},
        {"polygon", pts(ImageJRoi::POLYGON, {{1, 2}, {30, 4}, {9, 25}}), ROI_ITEM, &poly},
        {"traced outline", pts(ImageJRoi::TRACED, {{1, 2}, {30, 4}, {9, 25}}), ROI_ITEM, &poly},
        {"freehand outline", pts(ImageJRoi::FREEHAND, {{1.2, 2}, {30, 3.7}, {9, 25}}), ROI_ITEM, &poly},
        {"ellipse", ellipse, ROI_ITEM, &ell},
        {"angle", pts(ImageJRoi::ANGLE, {{60, 20}, {40, 40}, {80, 50}}), ROI_ITEM, &angle},
        {"points", pts(ImageJRoi::POINT, {{3, 4}, {5.4, 6.6}}), ROI_POINTS, nullptr},
        {"polygon of 31 vertices", pts(ImageJRoi::POLYGON, many), ROI_SKIP_MANY_VERTICES, nullptr},
        {"polygon of two points", pts(ImageJRoi::POLYGON, {{1, 2}, {3, 4}}), ROI_SKIP_DEGENERATE, nullptr},
        {"angle of four points", pts(ImageJRoi::ANGLE, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}), ROI_SKIP_DEGENERATE, nullptr},
        {"empty oval", box(ImageJRoi::OVAL, 10, 10, 0, 5), ROI_SKIP_DEGENERATE, nullptr},
        {"segmented line", pts(ImageJRoi::POLYLINE, {{1, 2}, {3, 4}, {5, 9}}), ROI_SKIP_POLYLINE, nullptr},
        {"freehand line", pts(ImageJRoi::FREELINE, {{1, 2}, {3, 4}, {5, 9}}), ROI_SKIP_FREELINE, nullptr},
        {"rotated rectangle", rotated, ROI_SKIP_ROTATED_RECT, nullptr},
        {"rounded rectangle", rounded, ROI_SKIP_ROUNDED_RECT, nullptr},
        {"text", text, ROI_SKIP_TEXT, nullptr},
        {"no selection", roi(ImageJRoi::NO_ROI), ROI_SKIP_UNKNOWN, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageJRoi r = c.roi;
        r.name = QString::fromUtf8(c.what);
        // Read is given the bare bytes of one selection here and not an archive; it takes both.
        const std::vector<RoiImportEntry> back = ReadBack(CImageJRoi::Encode(r), "x.roi");
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].kind, c.kind);
        EXPECT_EQ(back[0].name.toStdString(), c.what);
        if (c.item) {
            // A copy, because seg and poly serve several cases and must not keep this case's
            // style.
            MeasureItem expected = *c.item;
            expected.color = 0x00ABCDEFu;  // no colour of its own: the default
            expected.lineWidth = 7;
            EXPECT_TRUE(back[0].item == expected) << back[0].item.type << " " << back[0].item.center.x << ","
                                                  << back[0].item.center.y << " " << back[0].item.a << " "
                                                  << back[0].item.b << " " << back[0].item.radius;
        }
    }
    // A shape selection: its segments are not read.
    QByteArray composite = CImageJRoi::Encode(box(ImageJRoi::RECT, 1, 1, 10, 10));
    // Changing this one byte of an encoded plain rectangle is enough for it to be taken as a
    // shape; the other bytes stay as they were.
    composite[39] = 4;
    const std::vector<RoiImportEntry> shape = ReadBack(composite, "shape.roi");
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0].kind, ROI_SKIP_COMPOSITE);

    // A selection of its own colour and width keeps them.
    ImageJRoi styled = line;
    styled.strokeColor = 0x80112233u;
    styled.strokeWidth = 3.4;
    const std::vector<RoiImportEntry> back = ReadBack(CImageJRoi::Encode(styled), "styled.roi");
    // The opacity 0x80 is dropped and red and blue change places, so 0x80112233 becomes
    // 0x00332211. The width 3.4 rounds to 3.
    EXPECT_EQ(back[0].item.color, 0x00332211u);
    EXPECT_EQ(back[0].item.lineWidth, 3);
    // This selection was encoded without a name, so it takes the file's, less the suffix. The
    // cases above had names, and those won over x.roi.
    EXPECT_EQ(back[0].name.toStdString(), "styled");
}

TEST(RoiSet, ASelectionMovedElsewhereIsTakenWhereItNowLies)
{
    CImageMeasure store;
    store.Add(ComputeInterval, P(100, 10), P(140, 30), P(120, 60));
    store.Add(ComputePerpendicular, P(120, 150), P(180, 160), P(150, 190));
    // The edits below touch the selections' own coordinates and leave the properties written at
    // export as they were, which is what a move in another program looks like here.
    std::vector<ImageJRoi> rois = CRoiSet::Selections(store, nullptr, 0, 1.0, {});
    // Still within half a pixel: the interval it was.
    rois[0].p1.x += 0.4;
    // Moved in ImageJ: the properties no longer describe it; a line where it now lies.
    rois[1].p1 = {10, 10};
    const std::vector<RoiImportEntry> back = ReadBack(CRoiSet::Zip(rois, QDateTime::currentDateTime()));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].item == Unplaced(store.items[0]));
    EXPECT_EQ(back[1].item.type, MT_LINE);
    EXPECT_EQ(back[1].item.p1, P(10, 10));
    // The end that was not moved is rounded to whole pixels, since a line item holds integer
    // points.
    EXPECT_EQ(back[1].item.p2, P(int(std::lround(rois[1].p2.x)), int(std::lround(rois[1].p2.y))));
}

TEST(RoiSet, TheZipIsWhatPythonsZipfileReadsAndWrites)
{
    const auto store = EveryKind();
    // Built with the same arguments as the Export below, so these are the selections expected
    // inside the file.
    const std::vector<ImageJRoi> rois = CRoiSet::Selections(*store, nullptr, 0, 1.0, {});
    QTemporaryDir dir;
    const QString ours = dir.filePath("ours.zip");
    QString why;
    ASSERT_TRUE(CRoiSet::Export(*store, nullptr, 0, ours, 1.0, {}, &why)) << why.toStdString();
    // Every entry is whole (CRC), UTF-8 named, and holds the selection's bytes.
    const QString listing = Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename + '|' + z.read(i).hex())
)",
                                   {ours});
    const QStringList lines = listing.trimmed().split('\n');
    ASSERT_EQ(lines.size(), int(rois.size()));
    for (size_t i = 0; i < rois.size(); ++i) {
        EXPECT_EQ(lines[int(i)].section('|', 0, 0), rois[i].name + ".roi");
        // Compares the bytes exactly, so encoding the same selection twice has to give the same
        // result.
        EXPECT_EQ(lines[int(i)].section('|', 1).toLatin1(), CImageJRoi::Encode(rois[i]).toHex());
    }

    // Python's archives, stored and deflated, with a folder and another file in them.
    const QString theirs = dir.filePath("theirs.zip");
    QFile one(dir.filePath("one.roi"));
    ASSERT_TRUE(one.open(QIODevice::WriteOnly));
    one.write(CImageJRoi::Encode(rois[1]));
    // Closed before Python opens it, so that nothing is left in the write buffer.
    one.close();
    Python(R"(
import sys, zipfile
roi = open(sys.argv[2], 'rb').read()
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('sub/', b'')
    z.writestr(zipfile.ZipInfo('stored.roi'), roi, zipfile.ZIP_STORED)
    z.writestr('sub/deflated.roi', roi, zipfile.ZIP_DEFLATED)
    z.writestr('readme.txt', b'hello', zipfile.ZIP_DEFLATED)
)",
           {theirs, one.fileName()});
    std::vector<RoiImportEntry> back;
    ASSERT_TRUE(CRoiSet::ReadFile(theirs, 0, 1, back, &why)) << why.toStdString();
    // Four entries were written and three come back: the folder is passed over without mention,
    // while the text file is reported as not a selection.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].kind, ROI_ITEM);
    EXPECT_EQ(back[1].kind, ROI_ITEM);
    // The fallback style passed was colour 0 and width 1, so equality also shows that the colour
    // and width came from the selection itself.
    EXPECT_TRUE(back[0].item == Unplaced(store->items[1]));
    EXPECT_TRUE(back[1].item == Unplaced(store->items[1]));
    EXPECT_EQ(back[2].kind, ROI_SKIP_NOT_ROI);
    EXPECT_EQ(back[2].name.toStdString(), "readme.txt");
}

TEST(RoiSet, DamagedFilesAreRefusedByNameAndNeverHalfRead)
{
    const auto store = EveryKind();
    const QByteArray zip = CRoiSet::Zip(CRoiSet::Selections(*store, nullptr, 0, 1.0, {}), QDateTime::currentDateTime());
    // Every cut of the archive: refused or read, never a crash or a wrong item.
    for (qsizetype n = 0; n < zip.size(); n += 7) {
        std::vector<RoiImportEntry> back;
        QString why;
        if (CRoiSet::Read(zip.left(n), "cut.zip", 0, 1, back, &why)) {
            // Entries keep the archive's order, so what is read from a cut archive must match the
            // store item at the same index.
            for (size_t i = 0; i < back.size(); ++i)
                if (back[i].kind == ROI_ITEM) {
                    EXPECT_TRUE(back[i].item == Unplaced(store->items[i])) << n;
                }
        } else {
            // Said in Japanese where a message shows it.
            EXPECT_NE(JapaneseReason(why), why) << why.toStdString();
            EXPECT_TRUE(back.empty());
        }
    }
    // One flipped byte in an entry's data: that entry alone is named damaged.
    std::vector<ZipEntry> files;
    ASSERT_TRUE(CZipArchive::Read(zip, files, nullptr));
    QByteArray flipped = zip;
    // A ZIP file names each entry in the header just before its data and again in the directory at
    // the end. The first match is the one by the data, so the position after the name leads into
    // the second entry.
    const qsizetype second = zip.indexOf(files[1].name.toUtf8()) + files[1].name.toUtf8().size();
    // XOR with a non-zero value always changes the byte, whatever it held.
    flipped[second + 3] = char(flipped[second + 3] ^ 0x40);
    std::vector<RoiImportEntry> back = ReadBack(flipped);
    ASSERT_EQ(back.size(), size_t(store->count));
    EXPECT_EQ(back[0].kind, ROI_ITEM);
    EXPECT_EQ(back[1].kind, ROI_SKIP_DAMAGED);
    // The name is still known although the data is bad, so the user can be told which one was left
    // out.
    EXPECT_EQ(back[1].name.toStdString(), "002 角度");
    EXPECT_EQ(back[2].kind, ROI_ITEM);

    // Entries that inflate to more than the archive may hold together are
    // named, the ones before them read.
    std::vector<ZipEntry> big;
    for (int i = 0; i < 4; ++i)
        big.push_back({QStringLiteral("zeros%1.roi").arg(i), QByteArray(1 << 20, '\0'), {}});
    // Four entries of 1 MB of zeros pack into less than 20000 bytes, so the size of the archive
    // says nothing about what it unpacks to.
    const QByteArray bomb = CZipArchive::Write(big, QDateTime::currentDateTime());
    EXPECT_LT(bomb.size(), 20000);
    // The last argument limits the unpacked total. Three entries of 1 MB fill 3 MB exactly and are
    // still accepted; the fourth goes over it and comes back empty with its error set.
    ASSERT_TRUE(CZipArchive::Read(bomb, files, nullptr, 3 << 20));
    // files still held the entries of the earlier archive, so a count of 4 also shows that Read
    // replaces the list and does not append.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[2].data.size(), 1 << 20);
    EXPECT_TRUE(files[3].data.isEmpty());
    EXPECT_TRUE(files[3].error.startsWith("beyond the 3 MB")) << files[3].error.toStdString();

    // A selection cut short, and bytes that are neither.
    const QByteArray one = CImageJRoi::Encode(CRoiSet::Selections(*store, nullptr, 0, 1.0, {})[10]);
    // Four bytes are enough to recognise the format, 63 is one short of ImageJ's 64-byte header,
    // and 70 ends just behind it.
    for (qsizetype n : {qsizetype(4), qsizetype(63), qsizetype(70)}) {
        QString why;
        EXPECT_FALSE(CRoiSet::Read(one.left(n), "cut.roi", 0, 1, back, &why)) << n;
        EXPECT_TRUE(why.contains("cut short")) << why.toStdString();
        EXPECT_NE(JapaneseReason(why), why) << why.toStdString();
    }
    QString why;
    EXPECT_FALSE(CRoiSet::Read("GIF89a....", "x.roi", 0, 1, back, &why));
    EXPECT_TRUE(why.contains("neither")) << why.toStdString();
    EXPECT_NE(JapaneseReason(why), why) << why.toStdString();
    QTemporaryDir dir;
    // A folder given as the file must fail with some reason; its wording is left open because it
    // may come from the system.
    EXPECT_FALSE(CRoiSet::ReadFile(dir.path(), 0, 1, back, &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(RoiSet, AddingFillsTheRoomThereIsAndNamesTheRest)
{
    CImageMeasure store;
    // 97 items leave room for two more, so of the four lines below the first two fit and the last
    // two are named.
    for (int i = 0; i < 97; ++i)
        store.Add(ComputeLine, P(i, 0), P(i, 10));
    std::vector<RoiImportEntry> entries(4);
    for (int i = 0; i < 4; ++i) {
        entries[size_t(i)].name = QStringLiteral("line %1").arg(i);
        entries[size_t(i)].kind = ROI_ITEM;
        ComputeLine(entries[size_t(i)].item, P(i, 1), P(i + 5, 9));
    }
    RoiImportEntry points;
    points.name = "points";
    points.kind = ROI_POINTS;
    points.points = {{1, 2}, {3, 4}, {5, 6}};
    entries.push_back(points);
    RoiImportEntry text;
    text.name = "label";
    text.kind = ROI_SKIP_TEXT;
    entries.push_back(text);

    CCountMarks marks;
    // Leaves room for two marks. Three points arrive, so 1,2 and 3,4 fill it and 5,6 is the one
    // reported as over the limit.
    marks.number = CCountMarks::MAX_MARKS - 2;
    // Cleared because the Adds above may have set it; the check below is to see what the import
    // does.
    store.modified = false;
    const RoiImportResult r = CRoiSet::Add(entries, store, &marks);
    EXPECT_EQ(r.items, 2);
    EXPECT_EQ(store.count, 99);
    EXPECT_TRUE(store.modified);
    // Index 98 is the last place filled, and it holds the second line of the import, so the items
    // went in in order.
    EXPECT_EQ(store.items[98].p1, P(1, 1));
    EXPECT_EQ(r.marks, 2);
    EXPECT_EQ(marks.number, CCountMarks::MAX_MARKS);
    EXPECT_EQ(marks.points[CCountMarks::MAX_MARKS - 1].x, 3);
    // Two lines, the remainder of the points and the text. A points entry that fits in part is
    // counted both as marks added and as skipped.
    ASSERT_EQ(r.skipped.size(), 4u);
    const QString message = CRoiSet::SkippedMessage(r);
    for (const char* part : {"line 2 (測定の上限", "line 3 (測定の上限", "points (カウントの上限 (1000点) を超えた点 1点)",
                             "label (テキスト)"})
        EXPECT_TRUE(message.contains(QString::fromUtf8(part))) << message.toStdString();

    // Without counting marks to add to, points are named as left out.
    CImageMeasure empty;
    // The entry is still whole here, because the list above was given a copy of it.
    const RoiImportResult none = CRoiSet::Add({points}, empty, nullptr);
    ASSERT_EQ(none.skipped.size(), 1u);
    EXPECT_EQ(none.skipped[0].kind, ROI_SKIP_POINTS);
    // Each line gives the entry's name and then the reason in brackets.
    EXPECT_TRUE(CRoiSet::SkippedLines(none)[0].startsWith("points (points"));
}
