// Bitmaps as the lab's other tools write them read as those tools read them:
// ImageMagick's run-length 8-bit output, its 16-bit 5-6-5 and 5-5-5 and
// 32-bit files with colour masks, each against Pillow's decode; the forms no
// tool here writes (4-bit runs, 32-bit masks in other orders) are written by
// a few lines of Python and checked against Pillow likewise.
#include "OtherTools.h"
#include "image/CImageCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace othertools;

namespace {
// The defaults stay when the file can't be opened or is shorter than 54 bytes. They match no value
// the tests expect, so an unreadable file fails the check.
struct BmpHeader {
    int bpp = 0;
    int compression = -1;
};

BmpHeader HeaderOf(const QString& path)
{
    QFile f(path);
    BmpHeader h;
    if (!f.open(QIODevice::ReadOnly))
        return h;
    const QByteArray b = f.read(54);
    if (b.size() < 54)
        return h;
    // Reads n bytes as a little-endian number, starting from the highest one: the bytes 24 and 0
    // at offset 28 give 0 << 8 | 24 = 24.
    auto u = [&](int at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | static_cast<uchar>(b[at + i]);
        return v;
    };
    h.bpp = static_cast<int>(u(28, 2));
    h.compression = static_cast<int>(u(30, 4));
    return h;
}

class BmpFromOtherTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the tests themselves needn't
        // check for Python.
        if (!HasPythonModules({"PIL", "numpy"}))
            GTEST_SKIP() << "Pillow is not installed (Debian's python3-pil, python3-numpy): nothing to compare with";
        ASSERT_TRUE(dir.isValid());
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Our decode of path equals Pillow's, as 8-bit colour.
    void ExpectAsPillow(const QString& path)
    {
        SCOPED_TRACE(path.toStdString());
        QString problem;
        const cv::Mat expected = PillowBgr(path, &problem);
        ASSERT_FALSE(expected.empty()) << problem.toStdString();
        cv::Mat got;
        std::string error;
        CImageReadOptions options;
        // PillowBgr returns three 8-bit channels, and FirstDifference reports unequal types before
        // it looks at pixels. Asking for the same form keeps files with alpha comparable.
        options.mode = CImageReadOptions::READ_BGR8;
        ASSERT_TRUE(CImageCodec::Read(path, got, error, options)) << error;
        // Comparing with an empty text makes a failure print the position and bytes of the first
        // pixel that differs.
        EXPECT_EQ(FirstDifference(got, expected).toStdString(), "");
    }
    // Hides the function of the same name, hence the othertools:: in the calls. A fatal failure
    // ends this helper only: the test continues and runs into its own header check or decode.
    void Convert(const QStringList& args)
    {
        QString problem;
        ASSERT_TRUE(othertools::Run(othertools::Convert(), args, &problem)) << problem.toStdString();
    }
    void Python(const char* script, const QStringList& args)
    {
        QString problem;
        ASSERT_TRUE(RunPython(script, args, &problem)) << problem.toStdString();
    }

    QTemporaryDir dir;
};

// Writes BMPs of a pattern by hand: sys.argv[1] the kind, [2] the path.
const char* const kHandWritten = R"(
import struct, sys
kind, path = sys.argv[1], sys.argv[2]
w, h = 13, 7
def bmp(bpp, compression, data, extra=b'', palette=b'', v4masks=None):
    size = 108 if v4masks else 40
    off = 14 + size + len(extra) + len(palette)
    info = struct.pack('<IiiHHIIiiII', size, w, h, 1, bpp, compression, len(data), 2835, 2835,
                       len(palette) // 4, 0)
    if v4masks:
        info += struct.pack('<IIII', *v4masks) + b'BGRs' + bytes(48)
    return b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + info + extra + palette + data
if kind.startswith('masks'):
    # 32-bit pixels under the masks given, red, green, blue (and alpha in a
    # version 4 header).
    r, g, b, a = {'masks-rgba': (0xff, 0xff00, 0xff0000, 0xff000000), 'masks-xbgr': (0xff000000, 0xff0000, 0xff00, 0)}[kind]
    def shift(m):
        s = 0
        while not (m >> s) & 1: s += 1
        return s
    data = b''
    for y in reversed(range(h)):
        for x in range(w):
            red, green, blue = (x * 19 + y) % 256, (y * 37 + x * 3) % 256, (x * y * 11) % 256
            data += struct.pack('<I', red << shift(r) | green << shift(g) | blue << shift(b) | (a and 0xff << shift(a)))
    if a:
        open(path, 'wb').write(bmp(32, 3, data, v4masks=(r, g, b, a)))
    else:
        open(path, 'wb').write(bmp(32, 3, data, struct.pack('<III', r, g, b)))
elif kind == 'rle4':
    # 16 colours; every row in runs over the whole padded row (16 pixels for
    # 13), a run crossing the last pixel, then an absolute run of 4 at the
    # start of a second pass... kept simple: absolute run first, then runs.
    palette = b''.join(struct.pack('<BBBB', (i * 16) % 256, (i * 40) % 256, (255 - i * 16) % 256, 0) for i in range(16))
    data = b''
    for y in range(h):
        data += bytes([0, 4, (y % 16) << 4 | ((y + 1) % 16), ((y + 2) % 16) << 4 | ((y + 3) % 16)])
        x = 4
        while x < 16:
            n = min(5, 16 - x)
            data += bytes([n, ((x + y) % 16) << 4 | ((x * 3) % 16)])
            x += n
        data += b'\0\0'
    data += b'\0\1'
    open(path, 'wb').write(bmp(4, 2, data, palette=palette))
)";
}

// ImageMagick writes 8-bit bitmaps as run-length data, one run per pixel
// where neighbours differ (two bytes a pixel) and runs over the row's
// padding at odd widths.
TEST_F(BmpFromOtherTools, RunLength8ByImageMagick)
{
    if (othertools::Convert().isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed (Debian's imagemagick): no file to read";
    const struct {
        const char* size;
        const char* content;
        const char* colours;
    } cases[] = {
        {"37x23", "noise", "250"}, {"1x60", "noise", "200"}, {"3x30", "noise", "100"}, {"64x9", "noise", "256"},
        {"301x7", "noise", "256"}, {"257x6", "gradient", "40"}, {"37x23", "gradient", "30"},
    };
    for (const auto& c : cases) {
        const QString path = Path(QStringLiteral("%1-%2.bmp").arg(c.size, c.content));
        QStringList args = {"-size", c.size};
        if (QLatin1String(c.content) == QLatin1String("noise"))
            args << "xc:gray" << "+noise" << "Random";
        else
            args << "-define" << "gradient:direction=East" << "gradient:red-blue" << "+dither";
        args << "-colors" << c.colours << "-type" << "Palette" << path;
        Convert(args);
        // Makes sure the file has the form under test. Were it written uncompressed, the
        // comparison could pass without touching run-length decoding.
        const BmpHeader h = HeaderOf(path);
        ASSERT_EQ(h.bpp, 8) << path.toStdString();
        ASSERT_EQ(h.compression, 1) << "ImageMagick wrote no run-length data: " << path.toStdString();
        ExpectAsPillow(path);
    }
}

// 16 bits: each channel scaled to 0...255 (white is white), not shifted.
TEST_F(BmpFromOtherTools, SixteenBitsByImageMagickAreScaled)
{
    if (othertools::Convert().isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed (Debian's imagemagick): no file to read";
    for (const char* subtype : {"RGB565", "RGB555"}) {
        const QString path = Path(QStringLiteral("%1.bmp").arg(subtype));
        // White in the top row, black in the bottom one, colours between.
        Convert({"-size", "37x23", "gradient:white-black", "(", "-size", "37x23", "gradient:red-blue", ")",
                 "-fx", "j==0||j==h-1 ? u : (i%2 ? u : v)", "-define", QStringLiteral("bmp:subtype=") + subtype, path});
        // Only the depth is checked, since both subtypes have 16 bits a pixel; the pixel
        // comparison has to tell them apart.
        const BmpHeader h = HeaderOf(path);
        ASSERT_EQ(h.bpp, 16) << subtype;
        ExpectAsPillow(path);
        cv::Mat got;
        std::string error;
        ASSERT_TRUE(CImageCodec::Read(path, got, error)) << error;
        // Fixed values back up the comparison with Pillow. The largest 5-bit value, 31, gives 255
        // when scaled but 31 << 3 = 248 when shifted. Row 22 is the last of 23, which the convert
        // expression takes from the white to black gradient.
        EXPECT_EQ(got.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255)) << subtype;
        EXPECT_EQ(got.at<cv::Vec3b>(22, 0), cv::Vec3b(0, 0, 0)) << subtype;
    }
}

// 32 bits with colour masks: ImageMagick's (with alpha), and the orders
// other writers use.
TEST_F(BmpFromOtherTools, ThirtyTwoBitsFollowTheirMasks)
{
    // No skip here: without ImageMagick the hand-written files below still run, as they need only
    // Python.
    if (!othertools::Convert().isEmpty()) {
        const QString path = Path(QStringLiteral("alpha.bmp"));
        Convert({"-size", "37x23", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
                 "+channel", path});
        const BmpHeader h = HeaderOf(path);
        ASSERT_EQ(h.bpp, 32);
        ASSERT_EQ(h.compression, 3);
        ExpectAsPillow(path);
    }
    // The first kind has a 108-byte header holding four masks, so its pixels start at 14 + 108 =
    // 122. The second has the 40-byte header with three masks behind it, so 14 + 40 + 12 = 66.
    // With masks-xbgr the pixel x = 1, y = 0 has red 19, green 3 and blue 0, stored as 0x13030000.
    for (const char* kind : {"masks-rgba", "masks-xbgr"}) {
        const QString path = Path(QStringLiteral("%1.bmp").arg(kind));
        Python(kHandWritten, {kind, path});
        ExpectAsPillow(path);
    }
}

TEST_F(BmpFromOtherTools, RunLength4OverThePaddedRow)
{
    const QString path = Path(QStringLiteral("rle4.bmp"));
    // Rows are 13 pixels wide but coded to 16. After the absolute run of 4 come runs of 5, 5 and 2
    // from x = 4, 9 and 14: the second covers 9 to 13, one past the last pixel, and the third lies
    // wholly in the padding. A decoder has to drop those pixels and not carry them into the next
    // row. Each run alternates between the two colours in its byte.
    Python(kHandWritten, {"rle4", path});
    // Confirms that the file is marked as 4-bit run-length data before the pixels are compared.
    ASSERT_EQ(HeaderOf(path).compression, 2);
    ExpectAsPillow(path);
}
