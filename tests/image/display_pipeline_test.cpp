// The display pipeline's colour modes and scaling against plain references:
// the image library's own conversions, and a per-pixel nearest-neighbour
// loop written from the rule picture (px, py) <- image (px / zoom, py / zoom).
#include "image/CDisplayPipeline.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {
CImageMem RandomImage(int w, int h, int channels, int depth = IMAGE_DEPTH_8U, uint64_t seed = 7)
{
    CImageMem m;
    m.Create(w, h, depth, channels);
    // The upper bound is exclusive, so 256 lets 255 occur and 65536 lets 65535 occur. A float
    // depth would get 0 to 256 here as well, which is why the float cases below fill their own
    // images. The fixed seed repeats the same pixels on each run.
    cv::RNG(seed).fill(*m.image, cv::RNG::UNIFORM, 0, depth == IMAGE_DEPTH_16U ? 65536 : 256);
    return m;
}

// The expected display copy: first the channel count the mode calls for, then the threshold on the
// grey. The threshold is compared with raw sample values, so binary cases that use this must be 8
// bits deep.
cv::Mat Reference(const CImageMem& s, int mode, int threshold)
{
    cv::Mat out;
    const cv::Mat& src = *s.image;
    if (mode == COLOR_MODE_COLOR)
        s.channels == 1 ? cv::cvtColor(src, out, cv::COLOR_GRAY2BGR) : src.copyTo(out);
    else
        s.channels == 3 ? cv::cvtColor(src, out, cv::COLOR_BGR2GRAY) : src.copyTo(out);
    // Strictly greater becomes white: with threshold 128, a grey of 128 gives 0 and 129 gives 255.
    if (mode == COLOR_MODE_BINARY)
        cv::threshold(out, out, threshold, 255, cv::THRESH_BINARY);
    return out;
}

// Packs an 8-bit pixel the way QImage's RGB32 format holds it, with the top byte full. The matrix
// order is blue, green, red, so the samples 1, 2, 3 become 0xFF030201.
uint32_t ReferencePixel(const cv::Mat& m8, int x, int y)
{
    if (m8.channels() == 1) {
        const uint32_t v = m8.at<uchar>(y, x);
        return 0xFF000000u | v << 16 | v << 8 | v;
    }
    const cv::Vec3b p = m8.at<cv::Vec3b>(y, x);
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
}

TEST(DisplayPipeline, ColourModesGiveTheLibraryConversions)
{
    struct Case {
        int width, height, channels, depth, mode, threshold;
    } cases[] = {
        // Small frames run on one thread, large ones in bands; odd widths have padded rows.
        {33, 7, 3, IMAGE_DEPTH_8U, COLOR_MODE_GRAY, 0},       {1027, 769, 3, IMAGE_DEPTH_8U, COLOR_MODE_GRAY, 0},
        {1027, 769, 3, IMAGE_DEPTH_8U, COLOR_MODE_BINARY, 128}, {31, 5, 3, IMAGE_DEPTH_8U, COLOR_MODE_BINARY, 0},
        {1027, 769, 3, IMAGE_DEPTH_8U, COLOR_MODE_BINARY, 254}, {1027, 769, 1, IMAGE_DEPTH_8U, COLOR_MODE_BINARY, 77},
        {1027, 769, 1, IMAGE_DEPTH_8U, COLOR_MODE_COLOR, 0},  {5, 3, 1, IMAGE_DEPTH_8U, COLOR_MODE_COLOR, 0},
        {1027, 769, 3, IMAGE_DEPTH_8U, COLOR_MODE_COLOR, 0},  {1027, 769, 1, IMAGE_DEPTH_8U, COLOR_MODE_GRAY, 0},
        {501, 403, 1, IMAGE_DEPTH_16U, COLOR_MODE_COLOR, 0},  {501, 403, 3, IMAGE_DEPTH_16U, COLOR_MODE_GRAY, 0},
        {501, 403, 3, IMAGE_DEPTH_16U, COLOR_MODE_COLOR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " depth " << c.depth
                                        << " mode " << c.mode << " threshold " << c.threshold);
        const CImageMem source = RandomImage(c.width, c.height, c.channels, c.depth);
        CImageMem display;
        ASSERT_TRUE(BuildDisplayImage(source, c.mode, c.threshold, display));
        const cv::Mat expected = Reference(source, c.mode, c.threshold);
        // cv::norm throws when sizes or types differ, so channel count and depth are asserted
        // before it. The infinity norm is the largest single difference; zero means that each
        // sample agrees.
        ASSERT_EQ(display.channels, expected.channels());
        ASSERT_EQ(display.depth, c.depth);
        EXPECT_EQ(cv::norm(*display.image, expected, cv::NORM_INF), 0.0);
    }
}

TEST(DisplayPipeline, BlackAndWhiteOfDeepImagesThresholdsTheGreyShown)
{
    // The threshold counts in the 0...255 of the picture on screen, whatever
    // the image's depth: white exactly where the grey mode shows more.
    const struct {
        int channels, depth, threshold;
    } cases[] = {{1, IMAGE_DEPTH_16U, 128}, {3, IMAGE_DEPTH_16U, 77}, {1, IMAGE_DEPTH_16U, 0},
                 {1, IMAGE_DEPTH_16U, 254}, {1, IMAGE_DEPTH_32F, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, depth " << c.depth << ", threshold " << c.threshold);
        CImageMem source;
        source.Create(301, 203, c.depth, c.channels);
        // A float sample is shown as its value times 255, so 0 to 1 spans the whole screen range
        // and threshold 100 falls near 0.39.
        if (c.depth == IMAGE_DEPTH_32F)
            cv::RNG(3).fill(*source.image, cv::RNG::UNIFORM, 0.0, 1.0);
        else
            cv::RNG(3).fill(*source.image, cv::RNG::UNIFORM, 0, 65536);
        CImageMem grey, binary;
        ASSERT_TRUE(BuildDisplayImage(source, COLOR_MODE_GRAY, c.threshold, grey));
        ASSERT_TRUE(BuildDisplayImage(source, COLOR_MODE_BINARY, c.threshold, binary));
        QImage shownGrey, shownBinary;
        // Zoom 1 over the whole picture makes each screen pixel one image pixel, so the two
        // pictures can be compared at the same x and y.
        RenderPicturePart(grey, 1.0, QRect(0, 0, 301, 203), shownGrey);
        RenderPicturePart(binary, 1.0, QRect(0, 0, 301, 203), shownBinary);
        int white = 0;
        for (int y = 0; y < 203; ++y)
            for (int x = 0; x < 301; ++x) {
                // Grey has equal red, green and blue, so one of them is enough.
                const bool above = qBlue(shownGrey.pixel(x, y)) > c.threshold;
                white += above;
                ASSERT_EQ(shownBinary.pixel(x, y), above ? qRgb(255, 255, 255) : qRgb(0, 0, 0)) << x << "," << y;
            }
        // Without a single white pixel, an all-black picture would pass the loop. Threshold 254 is
        // the tightest case: only pixels shown as 255 count, among 61103.
        EXPECT_GT(white, 0);
    }
}

TEST(DisplayPipeline, GreyOfEveryColourIsTheLibrarys)
{
    // All 2^24 colours, one row per blue-green pair.
    CImageMem source;
    source.Create(256, 65536, IMAGE_DEPTH_8U, 3);
    for (int y = 0; y < 65536; ++y) {
        uchar* p = source.image->ptr<uchar>(y);
        for (int r = 0; r < 256; ++r) {
            // The row number carries two channels: row 0x1234 has blue 0x12 and green 0x34, the
            // cast dropping the upper bits. Red runs along the row, so 256 x 65536 pixels meet
            // each colour once.
            p[3 * r] = static_cast<uchar>(y >> 8);
            p[3 * r + 1] = static_cast<uchar>(y);
            p[3 * r + 2] = static_cast<uchar>(r);
        }
    }
    CImageMem display;
    ASSERT_TRUE(BuildDisplayImage(source, COLOR_MODE_GRAY, 0, display));
    cv::Mat expected;
    cv::cvtColor(*source.image, expected, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(*display.image, expected, cv::NORM_INF), 0.0);
}

TEST(DisplayPipeline, ScaledPartsMatchThePixelRule)
{
    struct Case {
        int width, height, channels;
        double zoom;
        QRect area;
    } cases[] = {
        {2048, 1536, 3, 0.625, {0, 0, 1280, 960}},     // fit: every row its own image row
        {2048, 1536, 3, 1.0, {300, 200, 1280, 960}},   // one to one, inside the image
        {2049, 1537, 3, 1.0, {800, 600, 1280, 960}},   // reaching past the right and bottom edges
        {1027, 769, 3, 8.0, {8000, 6000, 300, 200}},   // zoomed in to the last pixels: rows repeat
        {1027, 769, 1, 8.0, {0, 0, 300, 200}},
        {1027, 769, 1, 0.25, {0, 0, 257, 193}},
        {7, 5, 3, 3.0, {0, 0, 21, 15}},                // tiny: the last row's loads stay inside
        {7, 5, 3, 0.5, {-4, -2, 10, 8}},               // an area starting before the picture
        {5, 1, 3, 40.0, {0, 0, 200, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.channels << " zoom " << c.zoom);
        const CImageMem display = RandomImage(c.width, c.height, c.channels);
        QImage out;
        RenderPicturePart(display, c.zoom, c.area, out);
        ASSERT_EQ(out.size(), c.area.size());
        // The rows are read as 32-bit words below, which holds only for a format with four bytes
        // per pixel.
        ASSERT_EQ(out.format(), QImage::Format_RGB32);
        int wrong = 0;
        for (int y = 0; y < out.height(); ++y) {
            // The division is truncated and then clamped, so places outside the picture repeat its
            // edge. In the 7 x 5 case at zoom 0.5 with top -2, row 0 gives -4 and reads image row
            // 0, while row 7 gives 10 and reads image row 4.
            const int sy = std::clamp(static_cast<int>((c.area.top() + y) / c.zoom), 0, c.height - 1);
            const auto* row = reinterpret_cast<const uint32_t*>(out.constScanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const int sx = std::clamp(static_cast<int>((c.area.left() + x) / c.zoom), 0, c.width - 1);
                // Adds 0 or 1, so a wrong picture gives one failure with its number of bad pixels
                // instead of a message for each.
                wrong += row[x] != ReferencePixel(*display.image, sx, sy);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DisplayPipeline, DeepImagesShowTheirUpperBits)
{
    const CImageMem display = RandomImage(300, 200, 3, IMAGE_DEPTH_16U);
    QImage out;
    RenderPicturePart(display, 1.0, QRect(0, 0, 300, 200), out);
    const cv::Vec3w p = display.image->at<cv::Vec3w>(123, 45);
    // The division by 256 is rounded, not cut off: 33023 / 256 is 128.996 and shows as 129, though
    // its upper byte is 128.
    const uint32_t expected = 0xFF000000u | uint32_t(cvRound(p[2] / 256.0)) << 16 |
                              uint32_t(cvRound(p[1] / 256.0)) << 8 | uint32_t(cvRound(p[0] / 256.0));
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(out.constScanLine(123))[45], expected);
}

namespace {
// The 0...255 shown for a value of a display copy: the byte, the upper bits of
// 16 bits, a floating-point value times 255, in single precision.
int ShownByte(const CImageMem& display, int x, int y, int channel)
{
    const cv::Mat& m = *display.image;
    const int i = x * display.channels + channel;
    switch (display.depth) {
    case IMAGE_DEPTH_8U: return m.ptr<uchar>(y)[i];
    // saturate_cast rounds to nearest and then limits: 65535 / 256 is 255.996, which rounds to 256
    // and is held at 255.
    case IMAGE_DEPTH_16U: return cv::saturate_cast<uchar>(m.ptr<ushort>(y)[i] * (1.0f / 256.0f));
    // Values outside 0 to 1 end at the limits: 1.2 gives 306 and shows as 255, -0.2 shows as 0.
    default: return cv::saturate_cast<uchar>(m.ptr<float>(y)[i] * 255.0f);
    }
}
}

TEST(DisplayPipeline, PaintingTheImageItselfShowsWhatTheDisplayCopyShowed)
{
    // The reference is the two steps a paint used to take: a whole display
    // copy in the colour mode, then the scaling of that copy.
    const struct {
        int width, height, channels, depth;
    } images[] = {
        {37, 23, 3, IMAGE_DEPTH_8U},  {37, 23, 1, IMAGE_DEPTH_8U},  {1027, 41, 3, IMAGE_DEPTH_8U},
        {41, 19, 3, IMAGE_DEPTH_16U}, {41, 19, 1, IMAGE_DEPTH_16U}, {1027, 13, 3, IMAGE_DEPTH_32F},
        {29, 17, 1, IMAGE_DEPTH_32F}, {1, 1, 3, IMAGE_DEPTH_8U},
    };
    const struct {
        int mode, threshold;
    } modes[] = {{COLOR_MODE_COLOR, 0},    {COLOR_MODE_GRAY, 0},    {COLOR_MODE_BINARY, 0},
                 {COLOR_MODE_BINARY, 128}, {COLOR_MODE_BINARY, 254}, {COLOR_MODE_BINARY, -5}};
    // Areas in picture pixels of the zoomed picture: whole, reduced, partly
    // outside, zoomed in with repeated rows, starting before the picture.
    const struct {
        double zoom;
        double left, top, width, height;  // fractions of the zoomed picture
    } views[] = {{1.0, 0, 0, 1, 1}, {0.37, 0, 0, 1, 1}, {3.0, 0.5, 0.25, 0.75, 1}, {8.0, 0.9, 0.9, 0.2, 0.2},
                 {0.5, -0.2, -0.1, 1.3, 1.1}};
    for (const auto& im : images) {
        CImageMem source;
        source.Create(im.width, im.height, im.depth, im.channels);
        if (im.depth == IMAGE_DEPTH_32F)
            cv::RNG(11).fill(*source.image, cv::RNG::UNIFORM, -0.2, 1.2);  // beyond 0...1 saturates
        else
            cv::RNG(11).fill(*source.image, cv::RNG::UNIFORM, 0, im.depth == IMAGE_DEPTH_16U ? 65536 : 256);
        for (const auto& m : modes) {
            CImageMem display;
            ASSERT_TRUE(BuildDisplayImage(source, m.mode, m.threshold, display));
            // Built from the source, not from the display copy, so the read-outs below are checked
            // against the two-step way as well.
            CShownPixels shown(source, m.mode, m.threshold);
            for (const auto& v : views) {
                SCOPED_TRACE(testing::Message() << im.width << "x" << im.height << "x" << im.channels << " depth "
                                                << im.depth << " mode " << m.mode << " threshold " << m.threshold
                                                << " zoom " << v.zoom);
                const double pw = im.width * v.zoom, ph = im.height * v.zoom;
                // For the 37 x 23 image at zoom 3 the picture is 111 x 69, and the third view
                // becomes left 55, top 17, 83 x 69, which runs past the right and bottom edges.
                // The lower limit of 1 keeps the 1 x 1 image at zoom 0.37 from giving an empty
                // area.
                const QRect area(static_cast<int>(v.left * pw), static_cast<int>(v.top * ph),
                                 std::max(1, static_cast<int>(v.width * pw)), std::max(1, static_cast<int>(v.height * ph)));
                QImage expected, painted;
                RenderPicturePart(display, v.zoom, area, expected);
                RenderPicturePart(source, m.mode, m.threshold, v.zoom, area, painted);
                ASSERT_EQ(painted.size(), expected.size());
                EXPECT_TRUE(painted == expected);
            }
            // The read-outs sample the same values, pixel by pixel and by rows.
            std::vector<uchar> row(static_cast<size_t>(im.width) * shown.Channels());
            // Only some rows and columns are sampled: a height of 23 steps by 4. The step must be
            // at least 1, as a height of 1 divides to 0 and the loop would not end.
            for (int y = 0; y < im.height; y += std::max(1, im.height / 5)) {
                shown.Row(y, 0, im.width, row.data());
                for (int x = 0; x < im.width; x += std::max(1, im.width / 7)) {
                    // The single value is compared with the copy's first channel, which is blue
                    // for a colour picture.
                    ASSERT_EQ(shown.Value(x, y), ShownByte(display, x, y, 0)) << x << "," << y;
                    // Where the read-out and the display copy differ in channel count, each
                    // read-out channel is compared with the copy's first one, so grey has to
                    // appear the same in all of them.
                    for (int c = 0; c < shown.Channels(); ++c)
                        ASSERT_EQ(row[static_cast<size_t>(x * shown.Channels() + c)],
                                  ShownByte(display, x, y, display.channels == shown.Channels() ? c : 0))
                            << x << "," << y << " channel " << c;
                }
            }
        }
    }
}
