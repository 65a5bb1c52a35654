// TIFF files as tifffile, ImageMagick and ImageJ write them: every sample
// type is read in the order of its values (against tifffile's decode) or
// refused by name, a file of several planes says which one is shown, and
// ImageJ's calibration is recognised in every spelling of micrometres.
#include "OtherTools.h"
#include "ViewFixture.h"

#include "common/CStatusRecorder.h"
#include "common/CScriptedPrompter.h"
#include "common/ImageJMacro.h"
#include "image/CImageCodec.h"
#include "image/CImageFileRules.h"
#include "image/CTiffCodec.h"
#include "measure/CScaleCalibration.h"
#include "platform/CStatusServices.h"
#include "platform/CommandIds.h"

#include <QTemporaryDir>
#include <cmath>
#include <opencv2/imgproc.hpp>

using namespace othertools;

namespace {
// Writes sys.argv[2] with tifffile: sys.argv[1] names the content.
const char* const kTifffileWriter = R"(
import sys, numpy, tifffile
kind, path = sys.argv[1], sys.argv[2]
h, w = 7, 11
ramp = numpy.arange(h * w, dtype=numpy.int64).reshape(h, w)
def spread(dtype):
    info = numpy.iinfo(dtype)
    a = (ramp * ((int(info.max) - int(info.min)) // (h * w - 1)) + int(info.min)).astype(dtype)
    a[0, :5] = [info.min, -1 if info.min < 0 else 1, 0, 1, info.max]
    return a
if kind == 'int16':
    tifffile.imwrite(path, spread(numpy.int16))
elif kind == 'int16-deflate':
    tifffile.imwrite(path, spread(numpy.int16), compression='zlib')
elif kind == 'int16-rgb':
    a = spread(numpy.int16)
    tifffile.imwrite(path, numpy.stack([a, a[::-1], -a - 1], axis=-1), photometric='rgb')
elif kind == 'int8':
    tifffile.imwrite(path, spread(numpy.int8))
elif kind == 'uint16':
    tifffile.imwrite(path, spread(numpy.uint16))
elif kind in ('float16', 'float64'):
    tifffile.imwrite(path, (ramp / (h * w) - 0.25).astype(kind))
elif kind == 'float32-rgb':
    tifffile.imwrite(path, numpy.stack([ramp / 77.0, ramp / 154.0, 1 - ramp / 77.0], axis=-1).astype(numpy.float32),
                     photometric='rgb')
elif kind in ('uint32', 'int32'):
    tifffile.imwrite(path, spread(getattr(numpy, kind)))
elif kind == 'complex64':
    tifffile.imwrite(path, (ramp + 1j * ramp).astype(numpy.complex64))
elif kind == 'pages':
    with tifffile.TiffWriter(path) as tif:
        for k in range(4):
            tif.write(spread(numpy.uint16) // (k + 1), photometric='minisblack', metadata=None)
elif kind == 'hyperstack':
    # 2 time points, 3 slices, 2 channels: ImageJ's TZCYX order.
    tifffile.imwrite(path, numpy.arange(2 * 3 * 2 * h * w, dtype=numpy.uint8).reshape(2, 3, 2, h, w),
                     imagej=True, metadata={'axes': 'TZCYX'})
elif kind.startswith('unit='):
    # ImageJ's description with the unit as written; a unit outside ASCII
    # goes in as UTF-8 bytes, as some writers store it.
    tifffile.imwrite(path, ramp.astype(numpy.uint8), resolution=((20, 13), (20, 13)),
                     description=('ImageJ=1.11a\n' + kind + '\n').encode('utf-8'), metadata=None)
)";

QString WriteWithTifffile(const QString& kind, const QString& path)
{
    QString problem;
    if (!RunPython(kTifffileWriter, {kind, path}, &problem))
        return problem;
    return QString();
}

// What the program shows of a sample of tifffile's decode.
cv::Mat AsShown(const cv::Mat& t)
{
    cv::Mat m;
    switch (t.depth()) {
    case CV_8S: t.convertTo(m, CV_8U, 1, 128); break;
    case CV_16S: t.convertTo(m, CV_16U, 1, 32768); break;
    case CV_16F: case CV_64F: t.convertTo(m, CV_32F); break;
    default: m = t; break;
    }
    if (m.channels() == 3)
        cv::cvtColor(m, m, cv::COLOR_RGB2BGR);
    return m;
}

class TiffFromOtherTools : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        if (!HasPythonModules({"tifffile", "numpy"}))
            GTEST_SKIP() << "tifffile is not installed (Debian's python3-tifffile): no file to read";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

}

TEST_F(TiffFromOtherTools, EverySampleTypeIsReadInValueOrderOrRefusedByName)
{
    const struct {
        const char* kind;
        const char* refusal;  // empty: read, compared with tifffile's decode
    } cases[] = {
        {"int16", ""}, {"int16-deflate", ""}, {"int16-rgb", ""}, {"int8", ""}, {"uint16", ""},
        {"float16", ""}, {"float64", ""}, {"float32-rgb", ""},
        {"uint32", "32-bit integer samples"}, {"int32", "32-bit integer samples"}, {"complex64", "complex samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString path = Path(QStringLiteral("%1.tif").arg(c.kind));
        const QString problem = WriteWithTifffile(c.kind, path);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        cv::Mat got;
        std::string error;
        const bool read = CImageCodec::Read(path, got, error);
        if (*c.refusal) {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(read) << error;
        QString why;
        const cv::Mat reference = TifffileFirstPage(path, &why);
        ASSERT_FALSE(reference.empty()) << why.toStdString();
        EXPECT_EQ(FirstDifference(got, AsShown(reference)).toStdString(), "");
    }
    // A refusal in the open command's message is worded in Japanese.
    {
        CImageView& v = MakeView(80, 60);
        CScopedPrompter p;
        p->AnswerFile(Path("uint32.tif"));
        v.Dispatch(ID_FILE_OPEN_IMAGE);
        ASSERT_EQ(p->messages.size(), 1);
        EXPECT_TRUE(p->messages[0].text.contains(QString::fromUtf8("32 ビットの整数で、表示できません")))
            << p->messages[0].text.toStdString();
    }
    // The order of values: the least signed value reads 0, -1 below 0.
    cv::Mat signed16;
    std::string error;
    ASSERT_TRUE(CImageCodec::Read(Path("int16.tif"), signed16, error));
    EXPECT_EQ(signed16.at<uint16_t>(0, 0), 0);
    EXPECT_EQ(signed16.at<uint16_t>(0, 1), 32767);
    EXPECT_EQ(signed16.at<uint16_t>(0, 2), 32768);
    EXPECT_EQ(signed16.at<uint16_t>(0, 4), 65535);
}

// Files of several planes open their first and the status bar says so; the
// first plane's pixels are those tifffile reads.
TEST_F(TiffFromOtherTools, SeveralPlanesSayWhichIsShown)
{
    struct Case {
        QString file;
        int planes;
    };
    std::vector<Case> cases;
    for (const auto& [kind, planes] : {std::pair{"pages", 4}, {"hyperstack", 12}, {"uint16", 1}}) {
        const QString path = Path(QStringLiteral("%1.tif").arg(kind));
        const QString problem = WriteWithTifffile(kind, path);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        cases.push_back({path, planes});
    }
    if (!Convert().isEmpty()) {
        const QString path = Path(QStringLiteral("magick.tif"));
        QString problem;
        ASSERT_TRUE(othertools::Run(Convert(), {"-size", "9x5", "xc:red", "xc:green", "xc:blue", path}, &problem))
            << problem.toStdString();
        cases.push_back({path, 3});
    }

    CStatusRecorder status;
    app->status = &status;
    CImageView& v = MakeView(80, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(CTiffCodec::PlaneCount(c.file), c.planes);
        QString why;
        const cv::Mat first = TifffileFirstPage(c.file, &why);
        ASSERT_FALSE(first.empty()) << why.toStdString();
        cv::Mat got;
        std::string error;
        ASSERT_TRUE(CImageCodec::Read(c.file, got, error)) << error;
        EXPECT_EQ(FirstDifference(got, AsShown(first)).toStdString(), "");

        status.messages.clear();
        {
            CScopedPrompter p;
            p->AnswerFile(c.file);
            v.Dispatch(ID_FILE_OPEN_IMAGE);
            EXPECT_TRUE(p->messages.isEmpty());
        }
        EXPECT_EQ(app->document.currentImage.width, got.cols);
        if (c.planes > 1) {
            ASSERT_EQ(status.messages.size(), 1);
            EXPECT_TRUE(status.messages[0].contains(QStringLiteral("(1 / %1)").arg(c.planes)))
                << status.messages[0].toStdString();
            EXPECT_TRUE(status.messages[0].contains(QString::fromUtf8("画像が %1 枚").arg(c.planes)));
        } else {
            // Nothing to say: the message area is emptied of what was said before.
            EXPECT_EQ(status.messages, QStringList{QString()}) << status.messages.join('\n').toStdString();
        }
    }
    app->status = nullptr;
}

// ImageJ's calibration in every spelling of the unit: as ImageJ writes the
// micro sign and the Greek mu (escaped, "\u00B5m"), as tifffile writes
// ImageJ's metadata, and in UTF-8.
TEST_F(TiffFromOtherTools, ImageJUnitsAreRecognised)
{
    const struct {
        const char* kind;
        int unit;
    } cases[] = {
        {"unit=um", 0},  {"unit=micron", 0}, {"unit=\xC2\xB5m", 0}, {"unit=\xCE\xBCm", 0},
        {"unit=\\u00B5m", 0}, {"unit=mm", 1}, {"unit=cm", 2}, {"unit=nm", -1},
    };
    CSystemProperty p;
    p.ScaleCnt = 3;
    p.scales[0] = {0, 0.65, QStringLiteral("10x"), 10};
    p.scales[1] = {1, 0.65, QStringLiteral("mm"), 10};
    p.scales[2] = {2, 0.65, QStringLiteral("cm"), 10};
    p.ScaleActive = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString path = Path(QStringLiteral("u%1.tif").arg(&c - cases));
        const QString problem = WriteWithTifffile(QString::fromUtf8(c.kind), path);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        const CTiffCalibration cal = ReadTiffCalibration(path);
        ASSERT_TRUE(cal.present);
        EXPECT_EQ(cal.unit, c.unit) << cal.unitText.toStdString();
        EXPECT_EQ(cal.unitsPerPixel, 0.65);
        EXPECT_EQ(FindScale(p, cal), c.unit);
    }

    // ImageJ's own files: the micro sign and the Greek mu set as the unit
    // by character code (a macro's text would pass through its encoding).
    const QString micro = Path("ij_micro.tif"), mu = Path("ij_mu.tif");
    const QString macro = "args = split(getArgument(), \"|\");\n"
                          "codes = newArray(181, 956);\n"
                          "for (i = 0; i < 2; i++) {\n"
                          "  newImage(\"x\", \"8-bit ramp\", 16, 8, 1);\n"
                          "  run(\"Properties...\", \"channels=1 slices=1 frames=1 pixel_width=0.65 pixel_height=0.65 "
                          "voxel_depth=1\");\n"
                          "  Stack.setXUnit(fromCharCode(codes[i]) + \"m\");\n"
                          "  Stack.setYUnit(fromCharCode(codes[i]) + \"m\");\n"
                          "  saveAs(\"Tiff\", args[i]);\n"
                          "  close();\n"
                          "}\n"
                          "print(\"QLXDONE\");\n";
    QString why;
    if (!ImageJAvailable(&why))
        GTEST_SKIP() << why.toStdString() << ": ImageJ's own files are not checked";
    const ImageJRun ij = RunImageJMacro(dir.path(), macro.toUtf8(), micro + "|" + mu);
    ASSERT_TRUE(ij.finished) << ij.problem.toStdString() << ij.output.toStdString();
    ASSERT_TRUE(ij.output.contains("QLXDONE")) << ij.output.toStdString();
    for (const QString& file : {micro, mu}) {
        SCOPED_TRACE(file.toStdString());
        const CTiffCalibration cal = ReadTiffCalibration(file);
        ASSERT_TRUE(cal.present);
        EXPECT_EQ(cal.unit, 0) << cal.unitText.toStdString();
        EXPECT_NEAR(cal.unitsPerPixel, 0.65, 1e-6);
        EXPECT_EQ(FindScale(p, cal), 0);
    }
}

// Saving the image alone offers TIFF as Deflate and uncompressed besides
// LZW (the plain type, and the default): tifffile without its optional
// codecs reads those, and the calibration goes with each.
TEST_F(TiffFromOtherTools, TheImageAloneSavesWithTheCompressionChosen)
{
    const cv::Mat picture = Gradient(23, 9, 3);
    SetImage(picture);
    app->systemProperty.ScaleCnt = 1;
    app->systemProperty.ScaleActive = 0;
    app->systemProperty.scales[0] = {0, 0.65, QStringLiteral("10x"), 10};
    CImageView& v = MakeView(80, 60);
    const struct {
        int type;       // index in the dialog's type list
        int tiffCode;   // the compression tag written
    } cases[] = {{2, 5}, {3, 8}, {4, 1}, {0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const QString path = Path(QStringLiteral("saved%1.tif").arg(c.type));
        {
            CScopedPrompter p;
            p->AnswerFile(path, c.type);
            v.Dispatch(ID_FILE_SAVE_IMAGE);
            ASSERT_EQ(p->fileRequests.size(), 1);
            EXPECT_EQ(p->fileRequests[0].filter, QString::fromUtf8(ImageFiles::SAVE_IMAGE_FILTER));
            EXPECT_TRUE(p->messages.isEmpty());
        }
        QString problem, output;
        ASSERT_TRUE(RunPython("import sys, tifffile\nprint(int(tifffile.TiffFile(sys.argv[1]).pages[0].compression))",
                              {path}, &problem, &output))
            << problem.toStdString();
        EXPECT_EQ(output.trimmed().toInt(), c.tiffCode);
        if (c.tiffCode != 5) {
            const cv::Mat back = TifffileFirstPage(path, &problem);
            ASSERT_FALSE(back.empty()) << problem.toStdString();
            EXPECT_EQ(FirstDifference(AsShown(back), picture).toStdString(), "");
        }
        EXPECT_EQ(ReadTiffCalibration(path).unitsPerPixel, 0.65);
    }
    // With the measurements drawn the types stay those of every save.
    CScopedPrompter p;
    p->AnswerFile(Path("drawn.tif"), 3);
    v.Dispatch(ID_FILE_SAVE_WITH_MEASURE);
    ASSERT_EQ(p->fileRequests.size(), 1);
    EXPECT_EQ(p->fileRequests[0].filter, QString::fromUtf8(ImageFiles::SAVE_FILTER));
}

// The resolution's fraction: the nearest that 32-bit terms allow, exact
// for the decimals a scale holds, clamped at the ends of the range.
TEST(TiffResolution, NearestFractionOfThirtyTwoBitTerms)
{
    const struct {
        double v;
        uint32_t num, den;
    } cases[] = {
        {1 / 0.65, 20, 13},
        {1 / 0.123457, 1000000, 123457},
        {1 / 0.1625, 80, 13},
        {2000.0, 2000, 1},
        {1.0 / 3, 1, 3},
        // Beyond the last convergent that fits, the nearer semiconvergent.
        {M_PI, 2698940791u, 859099536u},
        {1000 * std::sqrt(2.0), 331531257u, 234428u},
        {5e9, UINT32_MAX, 1},
        {1e-12, 1, UINT32_MAX},
        {0.0, 0, 1},
        {-2.0, 0, 1},
        {NAN, 0, 1},
    };
    for (const auto& c : cases) {
        uint32_t num = 7, den = 7;
        CTiffCodec::NearestRational(c.v, num, den);
        EXPECT_EQ(num, c.num) << c.v;
        EXPECT_EQ(den, c.den) << c.v;
    }
}
