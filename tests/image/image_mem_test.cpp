/*
 * Exercises an in-memory image buffer from creation and copying through loading, saving and
 * painting. Many tests fill it with a synthetic gradient whose bytes depend on column, row and
 * channel, so a shifted row or swapped channels show up when pixels are compared. The file tests
 * write into temporary folders, then check the leading bytes on disk or what a reload yields. The
 * painting tests draw into a QImage and read single pixels back once the painter has ended.
 */
#include "common/CScriptedPrompter.h"
#include "image/CImageMem.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

namespace {
// Values wrap at 256 and grow with column, row and byte index: x = 7, y = 5 gives 21 + 35 = 56 for
// byte 0, then 106 and 156 for the next two.
cv::Mat Gradient(int w, int h, int type)
{
    cv::Mat m(h, w, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // elemSize covers all channels, 3 bytes for CV_8UC3 and 6 for CV_16UC3, so the same
            // loop fills 16-bit types byte by byte.
            uchar* p = m.ptr<uchar>(y) + x * m.elemSize();
            for (size_t c = 0; c < m.elemSize(); ++c)
                p[c] = static_cast<uchar>((x * 3 + y * 7 + static_cast<int>(c) * 50) & 0xFF);
        }
    return m;
}

// Returns at most n bytes, fewer when the file is shorter, so a large n reads a small file whole.
QByteArray Head(const QString& path, int n)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.read(n);
}
}

TEST(ImageMem, DefaultIs640x480GreyZeros)
{
    CImageMem m;
    ASSERT_TRUE(m.HasImage());
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.height, 480);
    EXPECT_EQ(m.depth, 8);
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(cv::countNonZero(*m.image), 0);
}

TEST(ImageMem, RowsArePaddedToFourBytes)
{
    // The step is w * ch rounded up to a multiple of 4: 641 * 3 = 1923 becomes 1924, while 640 * 3
    // = 1920 needs no padding.
    struct Case { int w, ch, step; } cases[] = {{641, 1, 644}, {641, 3, 1924}, {640, 3, 1920}, {1, 1, 4}, {3, 3, 12}};
    for (const auto& c : cases) {
        CImageMem m;
        m.Create(c.w, 5, 8, c.ch);
        EXPECT_EQ(m.Step(), c.step) << c.w << "x" << c.ch;
        // The QImage points into m's own pixels, so it must not be used after m is released or
        // destroyed.
        QImage q = m.WrapQImage();
        EXPECT_EQ(q.bytesPerLine(), c.step);
        EXPECT_EQ(q.constBits(), m.Bits());  // wraps, no copy
    }
}

TEST(ImageMem, CopyFromReleasedBufferKeepsSizeFieldsAndNoImage)
{
    CImageMem src;
    src.Create(100, 50, 8, 3);
    src.Release();
    CImageMem dst;
    // dst starts as the default 640x480 grey image, so 100, 50 and 3 can only come from src, whose
    // size fields outlive Release.
    dst = src;
    EXPECT_FALSE(dst.HasImage());
    EXPECT_EQ(dst.width, 100);
    EXPECT_EQ(dst.height, 50);
    EXPECT_EQ(dst.channels, 3);
    EXPECT_EQ(dst.Save(QDir::temp().filePath("never.bmp")), 0);
}

TEST(ImageMem, CopyDuplicatesPixels)
{
    CImageMem a;
    a.FromMat(Gradient(33, 17, CV_8UC3));
    CImageMem b;
    b.Copy(a);
    ASSERT_TRUE(b.HasImage());
    EXPECT_EQ(b.width, 33);
    // NORM_INF is the largest absolute difference, so 0.0 means that every channel value matches;
    // the different addresses below then show a deep copy.
    EXPECT_EQ(cv::norm(*a.image, *b.image, cv::NORM_INF), 0.0);
    EXPECT_NE(a.Bits(), b.Bits());
}

TEST(ImageMem, CopyReusesTheBufferOnlyWhenSizeAndTypeAreUnchanged)
{
    struct Case {
        int width, height, type;
        bool sameBuffer;
    };
    const Case cases[] = {{33, 17, CV_8UC3, true},   // every live frame
                          {34, 17, CV_8UC3, false},  // another width (and row padding)
                          {33, 18, CV_8UC3, false},
                          {33, 17, CV_8UC1, false},
                          {33, 17, CV_16UC3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width * 1000 + c.height);
        CImageMem target;
        target.FromMat(Gradient(33, 17, CV_8UC3));
        // A row holds 33 * 3 = 99 pixel bytes at indices 0 to 98, which leaves index 99 as the
        // single padding byte of the first row.
        ASSERT_EQ(target.Step(), 100);
        // A mark in the row padding survives only if the buffer is neither
        // allocated again nor cleared (a new one may come back at the old address).
        target.Bits()[99] = 0xAB;
        const uchar* before = target.Bits();
        CImageMem source;
        cv::Mat pixels = Gradient(c.width, c.height, c.type);
        // The subtraction saturates: 50 becomes 150, and anything above 200 becomes 0.
        pixels = cv::Scalar::all(200) - pixels;  // differs from the target's old pixels
        ASSERT_TRUE(source.FromMat(pixels));
        target.Copy(source);
        ASSERT_TRUE(target.HasImage());
        if (c.sameBuffer) {
            EXPECT_EQ(target.Bits(), before);
            EXPECT_EQ(target.Bits()[99], 0xAB);
        }
        EXPECT_EQ(target.width, c.width);
        EXPECT_EQ(target.height, c.height);
        EXPECT_EQ(target.image->type(), source.image->type());
        EXPECT_EQ(target.Step(), source.Step());
        EXPECT_EQ(cv::norm(*source.image, *target.image, cv::NORM_INF), 0.0);
    }
}

TEST(ImageMem, ColourJpegIntoGreyBufferBecomesThreeChannels)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("colour.jpg");
    ASSERT_TRUE(cv::imwrite(path.toStdString(), Gradient(320, 200, CV_8UC3)));
    CImageMem m;
    // The buffer is still the default 640x480 grey one, so Load has to take size and channel count
    // from the file. Only the shape is compared because JPEG does not keep exact pixel values.
    EXPECT_EQ(m.Load(path), 1);
    EXPECT_EQ(m.channels, 3);
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 200);
}

TEST(ImageMem, UnreadableFilesLeaveTheBufferUnchanged)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // A real BMP cut short, a zero-byte file, text, a directory, a missing file,
    // and a header claiming a size that cannot be allocated.
    std::vector<uchar> bmp;
    cv::imencode(".bmp", Gradient(64, 64, CV_8UC3), bmp);
    // The image needs 64 * 64 * 3 = 12288 pixel bytes, so a file of 200 bytes ends early in the
    // pixel data.
    QByteArray truncated(reinterpret_cast<const char*>(bmp.data()), 200);
    QByteArray huge = QByteArray("BM") + QByteArray(12, '\0');
    QByteArray info(40, '\0');
    info[0] = 40;
    auto put32 = [&](int off, quint32 v) {
        for (int i = 0; i < 4; ++i)
            info[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Width and height, little-endian. Each still fits a signed 32-bit integer and reads as
    // positive, but at 24 bits per pixel they ask for about 1.2e19 bytes.
    put32(4, 2000000000u);
    put32(8, 2000000000u);
    info[12] = 1;
    info[14] = 24;
    huge += info;
    QDir(dir.path()).mkdir("folder.bmp");
    const QString paths[] = {write("cut.bmp", truncated), write("empty.bmp", {}), write("text.jpg", "hello"),
                             dir.filePath("folder.bmp"), dir.filePath("missing.bmp"), write("huge.bmp", huge)};
    for (const QString& p : paths) {
        CImageMem m;
        m.FromMat(Gradient(10, 8, CV_8UC1));
        // A plain cv::Mat copy would share the pixels and compare the buffer with itself, hence
        // the clone.
        const cv::Mat before = m.image->clone();
        // A return of 1 does not prove that pixels were loaded: unreadable files give it too,
        // whereas a cancelled prompt gives 0.
        EXPECT_EQ(m.Load(p), 1) << p.toStdString();
        EXPECT_EQ(m.width, 10) << p.toStdString();
        EXPECT_EQ(m.height, 8);
        EXPECT_EQ(m.channels, 1);
        EXPECT_EQ(cv::norm(before, *m.image, cv::NORM_INF), 0.0);
    }
}

// No answer is scripted, so the prompter only records the request and Load sees a cancel.
TEST(ImageMem, EmptyPathAsksWithTheBitmapFilterAndCancelChangesNothing)
{
    CScopedPrompter p;
    CImageMem m;
    EXPECT_EQ(m.Load(QString()), 0);
    ASSERT_EQ(p->fileRequests.size(), 1);
    EXPECT_EQ(p->fileRequests[0].filter, QStringLiteral("Bitmap File (*.bmp)|*.bmp|TIFF File (*.tif)|*.tif||"));
    EXPECT_EQ(p->fileRequests[0].defaultExt, QStringLiteral("bmp"));
    EXPECT_EQ(p->fileRequests[0].initialName, QStringLiteral("*.bmp"));
    EXPECT_TRUE(p->fileRequests[0].mustExist);
    EXPECT_EQ(m.width, 640);
}

TEST(ImageMem, SaveChoosesTheFormatByExtensionAndJapaneseNamesRoundTrip)
{
    QTemporaryDir dir;
    CImageMem m;
    m.FromMat(Gradient(50, 40, CV_8UC3));
    struct Case { const char* name; QByteArray magic; } cases[] = {
        {"画像.bmp", "BM"}, {"写真.jpg", "\xFF\xD8"}, {"顕微鏡.tif", "II*"}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        EXPECT_EQ(m.Save(path), 1);
        // The magic's own length sets how much is read, 2 bytes for BMP and JPEG and 3 for TIFF.
        EXPECT_EQ(Head(path, c.magic.size()), c.magic) << c.name;
        CImageMem back;
        back.Load(path);
        EXPECT_EQ(back.width, 50) << c.name;
        EXPECT_EQ(back.height, 40);
        EXPECT_EQ(back.channels, 3);
    }
    // Only the BMP is compared pixel by pixel, since it is stored without loss.
    CImageMem back;
    back.Load(dir.filePath(QString::fromUtf8("画像.bmp")));
    EXPECT_EQ(cv::norm(*m.image, *back.image, cv::NORM_INF), 0.0);
}

TEST(ImageMem, FailedSaveReportsAndKeepsTheExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.bmp");
    CImageMem good;
    good.FromMat(Gradient(20, 20, CV_8UC1));
    ASSERT_TRUE(good.SaveChecked(path));
    const QByteArray before = Head(path, 1 << 20);
    CImageMem m;
    QString error;
    // m holds the default image, so these saves fail because of the path or extension and not for
    // want of pixels.
    EXPECT_FALSE(m.SaveChecked(dir.filePath("no/such/folder/x.bmp"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(m.SaveChecked(dir.filePath("noextension"), &error));
    EXPECT_FALSE(m.SaveChecked(dir.filePath("x.unknownformat"), &error));
    EXPECT_EQ(Head(path, 1 << 20), before);
}

TEST(ImageMem, DrawFittedReportsThePaintedRectangle)
{
    CImageMem m;
    m.Create(1000, 500, 8, 1);
    m.image->setTo(200);
    QImage target(400, 400, QImage::Format_RGB32);
    target.fill(Qt::black);
    ImageRect r;
    {
        QPainter p(&target);
        // Fitting 1000x500 into 400x400 scales by 0.4 to 400x200. The reported right and bottom
        // are the last painted pixels, hence 399 and 199, and row 200 stays black.
        DrawFitted(m, &p, 0, 0, 400, 400, true, &r);
    }
    EXPECT_EQ(r, (ImageRect{0, 0, 399, 199}));
    EXPECT_EQ(qGray(target.pixel(399, 199)), 200);
    EXPECT_EQ(qGray(target.pixel(0, 200)), 0);

    // Proportions kept paint at the origin, not at (left, top).
    QImage t2(400, 400, QImage::Format_RGB32);
    t2.fill(Qt::black);
    {
        QPainter p(&t2);
        // The area is 200 wide and 400 high, so the width limits the scale to 0.2 and the result
        // is 200x100.
        DrawFitted(m, &p, 50, 50, 250, 450, true, &r);
    }
    EXPECT_EQ(r, (ImageRect{0, 0, 199, 99}));
    EXPECT_EQ(qGray(t2.pixel(0, 0)), 200);

    {
        QPainter p(&t2);
        // Without kept proportions the rectangle comes back exactly as passed in, with no 1 taken
        // off right and bottom.
        DrawFitted(m, &p, 10, 20, 110, 70, false, &r);
    }
    EXPECT_EQ(r, (ImageRect{10, 20, 110, 70}));
}

TEST(ImageMem, DrawToPaintsOneToOneAndNothingWithoutBuffer)
{
    CImageMem m;
    m.FromMat(Gradient(8, 6, CV_8UC3));
    QImage target(20, 20, QImage::Format_RGB32);
    target.fill(Qt::black);
    {
        QPainter p(&target);
        DrawTo(m, &p);
    }
    // Last pixel of the 8x6 image, with bytes 56, 106, 156. qRgb takes red first, so the order is
    // reversed, and column 8 just beyond must stay black.
    const uchar* px = m.image->ptr<uchar>(5) + 7 * 3;  // B, G, R
    EXPECT_EQ(target.pixel(7, 5), qRgb(px[2], px[1], px[0]));
    EXPECT_EQ(target.pixel(8, 5), qRgb(0, 0, 0));
    m.Release();
    target.fill(Qt::white);
    {
        QPainter p(&target);
        DrawTo(m, &p);
        DrawFitted(m, &p, 0, 0, 20, 20, true);
    }
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255));
}

// Loading must keep the full 16-bit value, while painting reduces it to its high byte: 40000 / 256
// = 156.
TEST(ImageMem, SixteenBitFilesStaySixteenBit)
{
    QTemporaryDir dir;
    cv::Mat m16(10, 12, CV_16UC1, cv::Scalar(40000));
    const QString path = dir.filePath("deep.tif");
    ASSERT_TRUE(cv::imwrite(path.toStdString(), m16));
    CImageMem m;
    m.Load(path);
    EXPECT_EQ(m.depth, 16);
    EXPECT_EQ(m.channels, 1);
    EXPECT_EQ(m.image->at<uint16_t>(3, 3), 40000);
    QImage target(12, 10, QImage::Format_RGB32);
    QPainter p(&target);
    DrawTo(m, &p);  // painted as 8 bits
    p.end();
    EXPECT_EQ(qGray(target.pixel(3, 3)), 40000 / 256);
}
