// TIFF files carry the active scale the way ImageJ and Fiji read it, checked
// with ImageJ itself (headless) and with tifffile; opening a calibrated TIFF
// whose scale is not stored says so and leaves the active scale alone.
#include "ViewFixture.h"

#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"
#include "common/CStatusRecorder.h"
#include "common/CScriptedPrompter.h"
#include "common/ImageJMacro.h"
#include "measure/CScaleCalibration.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>

namespace {
// One scale together with the spellings its unit takes outside the program. The unit codes are 0
// for micrometres, 1 for millimetres and 2 for centimetres; factor is the length of one pixel in
// that unit.
struct ScaleCase {
    int unit;
    double factor;
    const char* name;
    const char* imagejUnit;  // as ImageJ's getPixelSize reports it
    const char* writtenUnit; // in the description block
    // TIFF has a code for centimetres (3) but none for micrometres or millimetres. Those two use
    // 1, no absolute unit, and the description has to name the unit.
    int resolutionUnit;      // TIFF code
};

// A position in this table is also the index of the active scale in the save test, so both lists
// must keep the same order. Two entries share unit 0, which makes the factor decide between them.
const ScaleCase SCALES[] = {
    {0, 0.1625, "40x", "microns", "micron", 1},
    {1, 0.004, "stereo", "mm", "mm", 1},
    {2, 0.0005, "macro", "cm", "cm", 3},
    {0, 0.65, "10x", "microns", "micron", 1},
};

// The tolerance is relative to b, so the expected value goes second: for 2000 it is about 0.002.
// The added 1e-9 keeps it above zero when b is 0.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::fabs(b) + 1e-9; }

// The full path comes first because a python3 found through PATH may be another installation that
// does not see Debian's modules.
QString DebianPython()
{
    // tifffile is Debian's package, for Debian's interpreter.
    return QFileInfo::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}
}

class TiffCalibrationTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        app->status = &status;
        // The slash is part of the folder, so file names are simply appended to it.
        folder = dir.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        // The recorder is a member of this class and is destroyed before the base part, so the
        // pointer to it is cleared while both still exist.
        app->status = nullptr;
        ViewFixture::TearDown();
    }
    // Overwrites the records from slot 0 on. Older records may remain behind them, hidden by
    // ScaleCnt. The active index is taken as given, so it has to fit the list.
    void UseScales(std::initializer_list<ScaleCase> scales, int active)
    {
        CSystemProperty& p = app->systemProperty;
        p.ScaleCnt = 0;
        for (const ScaleCase& s : scales) {
            p.scales[p.ScaleCnt] = ScaleRecord{s.unit, s.factor, QString::fromUtf8(s.name), 10};
            ++p.ScaleCnt;
        }
        p.ScaleActive = active;
    }
    // Saves the image on screen with the command and the name given.
    void Save(CImageView& v, int command, const QString& name)
    {
        // A prompter for this call alone: the answer and the messages cannot mix with those of
        // another command.
        CScopedPrompter p;
        p->AnswerFile(folder + name);
        v.Dispatch(command);
        // A failed ASSERT leaves this helper, not the calling test. The text after it is evaluated
        // only on failure, so first() is not called on an empty list.
        ASSERT_TRUE(p->messages.isEmpty()) << p->messages.first().text.toStdString();
        ASSERT_TRUE(QFileInfo::exists(folder + name));
    }
    void Open(CImageView& v, const QString& name)
    {
        CScopedPrompter p;
        p->AnswerFile(folder + name);
        v.Dispatch(ID_FILE_OPEN_IMAGE);
    }

    CStatusRecorder status;
    QTemporaryDir dir;
    QString folder;
};

// The tags of each saved file as tifffile reads them: resolution in pixels
// per unit, the resolution unit and ImageJ's metadata.
QJsonObject TiffTagsByTifffile(const QStringList& files, QString* problem)
{
    // A missing tag becomes null in the JSON. The scale is also given as denominator over
    // numerator, a single division: 80/13 pixels per unit gives 13/80 = 0.1625, which can be
    // compared exactly, while a reciprocal of the rounded quotient might not.
    const char* script = R"(
import json, sys, tifffile
out = {}
for path in sys.argv[1:]:
    with tifffile.TiffFile(path) as tif:
        tags = tif.pages[0].tags
        def get(name):
            tag = tags.get(name)
            return None if tag is None else tag.value
        x, y, u = get('XResolution'), get('YResolution'), get('ResolutionUnit')
        out[path] = {'x': x[0] / x[1] if x else None, 'y': y[0] / y[1] if y else None,
                     'unitsPerPixel': x[1] / x[0] if x else None,
                     'unit': int(u) if u is not None else None,
                     'description': get('ImageDescription'),
                     'imagej': tif.imagej_metadata}
print(json.dumps(out))
)";
    QProcess py;
    // After -c, sys.argv[0] is "-c" itself, so the script's files begin at index 1.
    py.start(DebianPython(), QStringList{"-c", script} + files);
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        *problem = QString::fromUtf8(py.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

TEST_F(TiffCalibrationTest, SavedTiffsCarryTheActiveScaleForImageJAndTifffile)
{
    SetImage(Gradient(40, 30, 3));
    CImageView& v = MakeView(80, 60);
    QStringList files;
    std::vector<ScaleCase> expected;
    // The loop variable must stay a reference, since its address minus the start of the table
    // gives the index. Four scales times two commands make eight files.
    for (const ScaleCase& s : SCALES) {
        UseScales({SCALES[0], SCALES[1], SCALES[2], SCALES[3]}, int(&s - SCALES));
        for (int command : {int(ID_FILE_SAVE_IMAGE), int(ID_FILE_SAVE_WITH_MEASURE)}) {
            const QString name = QString("%1_%2.tif").arg(int(&s - SCALES)).arg(command);
            Save(v, command, name);
            // files and expected grow together, so one index serves both lists in the checks
            // further down.
            files << folder + name;
            expected.push_back(s);

            // For the 40x scale the file holds 80/13 pixels per micrometre, and reading it back
            // gives 13/80 = 0.1625 with no rounding left over.
            const CTiffCalibration back = ReadTiffCalibration(folder + name);
            EXPECT_TRUE(back.present) << name.toStdString();
            EXPECT_EQ(back.unit, s.unit);
            // The resolution is the fraction nearest the scale, not a float of it.
            EXPECT_EQ(back.unitsPerPixel, s.factor);
            // All four scales are stored, so the lookup has to tell 0.1625 from 0.65 in the same
            // unit.
            EXPECT_EQ(FindScale(app->systemProperty, back), app->systemProperty.ScaleActive);
        }
    }

    QString problem;
    const QJsonObject tags = TiffTagsByTifffile(files, &problem);
    // Records a failure without leaving the test, so the ImageJ check still gets its turn.
    if (tags.isEmpty()) {
        ADD_FAILURE() << "tifffile (python3-tifffile) did not run: " << problem.toStdString();
    } else {
        for (int i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].toStdString());
            const QJsonObject t = tags.value(files[i]).toObject();
            // The tag counts pixels per unit, the reciprocal of the factor: 0.004 mm per pixel is
            // 250 pixels per mm.
            EXPECT_TRUE(Near(t.value("x").toDouble(), 1.0 / expected[i].factor)) << t.value("x").toDouble();
            EXPECT_TRUE(Near(t.value("y").toDouble(), 1.0 / expected[i].factor));
            EXPECT_EQ(t.value("unitsPerPixel").toDouble(), expected[i].factor);
            EXPECT_EQ(t.value("unit").toInt(), expected[i].resolutionUnit);
            EXPECT_EQ(t.value("imagej").toObject().value("unit").toString().toStdString(), expected[i].writtenUnit);
        }
    }

    // ImageJ itself, headless.
    QString why;
    // A skip ends the test here, so this must follow the tifffile checks. Failures recorded before
    // it still count.
    if (!ImageJAvailable(&why))
        GTEST_SKIP() << why.toStdString() << ": the ImageJ check is skipped";
    // The macro takes a single argument, so the paths travel joined by "|". The QLXCAL mark sets
    // its result lines apart from anything else ImageJ prints.
    const ImageJRun ij = RunImageJMacro(dir.path(),
                                        "setBatchMode(true);\n"
                                        "files = split(getArgument(), \"|\");\n"
                                        "for (i = 0; i < files.length; i++) {\n"
                                        "  open(files[i]);\n"
                                        "  getPixelSize(unit, pw, ph);\n"
                                        "  print(\"QLXCAL|\" + files[i] + \"|\" + unit + \"|\" + d2s(pw, 9) + \"|\" + d2s(ph, 9));\n"
                                        "  close();\n"
                                        "}\n",
                                        files.join('|'));
    ASSERT_TRUE(ij.finished) << ij.problem.toStdString() << ij.output.toStdString();
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        // The line is found by its path, not by its position. If none matches, the list stays
        // empty and the size check stops the test before the fields are indexed.
        QStringList line;
        for (const QString& l : ij.output.split('\n'))
            if (l.startsWith("QLXCAL|" + files[i] + "|"))
                line = l.trimmed().split('|');
        ASSERT_EQ(line.size(), 5) << ij.output.toStdString();
        EXPECT_EQ(line[2].toStdString(), expected[i].imagejUnit);
        // Both sides are text with nine decimals, such as 0.162500000.
        EXPECT_EQ(line[3], QString::number(expected[i].factor, 'f', 9));
        EXPECT_EQ(line[4], QString::number(expected[i].factor, 'f', 9));
    }
}

TEST_F(TiffCalibrationTest, WithoutAScaleNothingExtraIsWritten)
{
    SetImage(Gradient(20, 10, 1));
    CImageView& v = MakeView(80, 60);
    app->systemProperty.ScaleCnt = 0;
    Save(v, ID_FILE_SAVE_IMAGE, "plain.tif");
    // A scale whose factor is no positive number is not written either.
    UseScales({{0, 0.0, "zero", "", "", 1}}, 0);
    Save(v, ID_FILE_SAVE_WITH_MEASURE, "zero.tif");
    // Other formats carry nothing whatever the scale.
    UseScales({SCALES[0]}, 0);
    Save(v, ID_FILE_SAVE_IMAGE, "other.png");

    const QStringList files = {folder + "plain.tif", folder + "zero.tif"};
    for (const QString& f : files)
        EXPECT_FALSE(ReadTiffCalibration(f).present) << f.toStdString();
    QString problem;
    const QJsonObject tags = TiffTagsByTifffile(files, &problem);
    ASSERT_FALSE(tags.isEmpty()) << problem.toStdString();
    for (const QString& f : files) {
        const QJsonObject t = tags.value(f).toObject();
        // isNull() accepts the null written for a missing tag, but not a key that is absent, so a
        // file the script left out fails too.
        EXPECT_TRUE(t.value("x").isNull()) << f.toStdString();
        EXPECT_TRUE(t.value("description").isNull()) << f.toStdString();
        EXPECT_TRUE(t.value("imagej").isNull()) << f.toStdString();
    }
}

TEST_F(TiffCalibrationTest, OpeningACalibratedTiffNeverChangesTheActiveScale)
{
    SetImage(Gradient(16, 12, 3));
    CImageView& v = MakeView(80, 60);
    UseScales({SCALES[0]}, 0);
    Save(v, ID_FILE_SAVE_IMAGE, "40x.tif");
    app->systemProperty.ScaleCnt = 0;
    // With no scale stored this file carries no calibration, unlike 40x.tif, which was saved while
    // 40x was active.
    Save(v, ID_FILE_SAVE_IMAGE, "plain.tif");
    const ScaleCase tenX = {0, 0.65, "10x", "", "", 1};

    // The same file meets different lists of stored scales. With 10x and 40x stored and 10x
    // active, its 0.1625 matches the second record: the message names 40x, yet 10x must stay
    // active. A match needs the unit as well as the factor, so 0.1625 in millimetres does not
    // count.
    const struct {
        const char* what;
        const char* file;
        std::vector<ScaleCase> stored;
        int active;
        const char* says;  // part of the status message; empty: none
    } cases[] = {
        {"the active scale", "40x.tif", {SCALES[0]}, 0, ""},
        {"a stored scale that is not active", "40x.tif", {tenX, SCALES[0]}, 0, "「40x」と同じ"},
        {"no stored scale", "40x.tif", {tenX}, 0, "一致するスケールがありません"},
        {"no scales at all", "40x.tif", {}, 0, "一致するスケールがありません"},
        {"the same factor in another unit", "40x.tif", {{1, 0.1625, "mm", "", "", 1}}, 0, "一致するスケールがありません"},
        {"a TIFF without calibration", "plain.tif", {tenX}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSystemProperty& p = app->systemProperty;
        p.ScaleCnt = 0;
        for (const ScaleCase& s : c.stored)
            p.scales[p.ScaleCnt++] = ScaleRecord{s.unit, s.factor, QString::fromUtf8(s.name), 10};
        p.ScaleActive = c.active;
        // Taken before opening, so a change to the active record's factor shows up even if the
        // index stays the same.
        const double factorBefore = p.ConversionFactor();
        // Leaves only what this opening reports, which the exact comparisons below rely on.
        status.messages.clear();
        Open(v, c.file);
        EXPECT_EQ(app->document.currentImage.width, 16);
        EXPECT_EQ(p.ScaleActive, c.active);
        EXPECT_EQ(p.ConversionFactor(), factorBefore);
        if (*c.says) {
            ASSERT_EQ(status.messages.size(), 1);
            EXPECT_TRUE(status.messages[0].contains(QString::fromUtf8(c.says))) << status.messages[0].toStdString();
            EXPECT_TRUE(status.messages[0].contains(QString::fromUtf8("0.1625 μm"))) << status.messages[0].toStdString();
        } else {
            // Nothing to say: the message area is emptied of what was said before.
            EXPECT_EQ(status.messages, QStringList{QString()}) << status.messages.join('\n').toStdString();
        }
    }
}
