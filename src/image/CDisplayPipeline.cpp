#include "image/CDisplayPipeline.h"

#include "platform/CWorkPool.h"

#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

// The 32-bit pixels are written as words and as bytes B, G, R, A.
static_assert(std::endian::native == std::endian::little);

namespace {
// Whole-frame passes are memory bound: a second core moves more bytes per
// second than one, further ones mostly wait for memory and burn CPU. The
// image library's own conversions would spread over its whole pool, so the
// passes here are plain loops.
constexpr int PIPELINE_THREADS = 2;
// Below this many bytes a pass is not worth waking a helper for.
constexpr size_t PARALLEL_BYTES = 1 << 20;

CWorkPool& PipelinePool()
{
    static CWorkPool pool(PIPELINE_THREADS - 1);
    return pool;
}

// fn(first, last) over disjoint bands of [0, rows).
template <typename Fn>
void ForRowBands(int rows, size_t bytes, Fn fn)
{
    const int parts = bytes < PARALLEL_BYTES ? 1 : std::min(rows, PIPELINE_THREADS);
    if (parts <= 1) {
        fn(0, rows);
        return;
    }
    PipelinePool().ForParts(parts, parts, [&](int k) { fn(rows * k / parts, rows * (k + 1) / parts); });
}

size_t FrameBytes(const cv::Mat& m) { return m.step[0] * static_cast<size_t>(m.rows); }

bool Fits(const CImageMem& m, int w, int h, int depth, int channels)
{
    return m.image && m.width == w && m.height == h && m.depth == depth && m.channels == channels;
}

void Prepare(CImageMem& display, int w, int h, int depth, int channels)
{
    if (!Fits(display, w, h, depth, channels))
        display.Create(w, h, depth, channels);
}

// The image library's 8-bit luminance in its fixed-point form, so a grey
// picture shows the values its conversion gives.
inline uchar Luma(const uchar* bgr)
{
    return static_cast<uchar>((bgr[0] * 3735 + bgr[1] * 19235 + bgr[2] * 9798 + (1 << 14)) >> 15);
}

template <typename T>
void GreyToColourRows(const cv::Mat& src, cv::Mat& dst, int first, int last)
{
    for (int y = first; y < last; ++y) {
        const T* s = src.ptr<T>(y);
        T* d = dst.ptr<T>(y);
        for (int x = 0; x < src.cols; ++x)
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    }
}

void ColourToGreyRows(const cv::Mat& src, cv::Mat& dst, int first, int last, bool binary, int threshold)
{
    for (int y = first; y < last; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        uchar* d = dst.ptr<uchar>(y);
        if (binary) {
            for (int x = 0; x < src.cols; ++x)
                d[x] = Luma(s + 3 * x) > threshold ? 255 : 0;
        } else {
            for (int x = 0; x < src.cols; ++x)
                d[x] = Luma(s + 3 * x);
        }
    }
}

// Deeper images are shown by their upper bits (floating point: 0...1).
double ShownScale(int depth) { return depth == IMAGE_DEPTH_16U ? 1.0 / 256.0 : 255.0; }

// Black and white of a deep grey image: the threshold counts in the grey shown.
void DeepThreshold(const cv::Mat& grey, int depth, int threshold, CImageMem& display)
{
    cv::Mat shown;
    grey.convertTo(shown, CV_8U, ShownScale(depth));
    Prepare(display, grey.cols, grey.rows, IMAGE_DEPTH_8U, 1);
    if (display.image)
        cv::threshold(shown, *display.image, threshold, 255, cv::THRESH_BINARY);
}

void ThresholdRows(const cv::Mat& src, cv::Mat& dst, int first, int last, int threshold)
{
    for (int y = first; y < last; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        uchar* d = dst.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x)
            d[x] = s[x] > threshold ? 255 : 0;
    }
}
}

bool BuildDisplayImage(const CImageMem& source, int colorMode, int threshold, CImageMem& display)
{
    if (!source.image || source.width <= 0 || source.height <= 0)
        return false;
    const cv::Mat& src = *source.image;
    const int w = source.width, h = source.height, d = source.depth;
    const size_t bytes = FrameBytes(src);

    if (colorMode == COLOR_MODE_COLOR && source.channels == 1) {
        Prepare(display, w, h, d, 3);
        if (!display.image)
            return false;
        cv::Mat& dst = *display.image;
        if (d == IMAGE_DEPTH_8U)
            ForRowBands(h, bytes * 4, [&](int a, int b) { GreyToColourRows<uchar>(src, dst, a, b); });
        else if (d == IMAGE_DEPTH_16U)
            ForRowBands(h, bytes * 4, [&](int a, int b) { GreyToColourRows<ushort>(src, dst, a, b); });
        else
            cv::cvtColor(src, dst, cv::COLOR_GRAY2BGR);
        return true;
    }
    if (colorMode == COLOR_MODE_BINARY && d != IMAGE_DEPTH_8U) {
        cv::Mat grey;
        if (source.channels == 3)
            cv::cvtColor(src, grey, cv::COLOR_BGR2GRAY);
        DeepThreshold(source.channels == 3 ? grey : src, d, threshold, display);
        return display.image != nullptr;
    }
    if ((colorMode == COLOR_MODE_GRAY || colorMode == COLOR_MODE_BINARY) && source.channels == 3) {
        Prepare(display, w, h, d, 1);
        if (!display.image)
            return false;
        cv::Mat& dst = *display.image;
        if (d == IMAGE_DEPTH_8U) {
            const bool binary = colorMode == COLOR_MODE_BINARY;
            ForRowBands(h, bytes, [&](int a, int b) { ColourToGreyRows(src, dst, a, b, binary, threshold); });
        } else {
            cv::cvtColor(src, dst, cv::COLOR_BGR2GRAY);
        }
        return true;
    }
    Prepare(display, w, h, d, source.channels);
    if (!display.image)
        return false;
    cv::Mat& dst = *display.image;
    if (colorMode == COLOR_MODE_BINARY && source.channels == 1) {
        ForRowBands(h, bytes, [&](int a, int b) { ThresholdRows(src, dst, a, b, threshold); });
        return true;
    }
    // Both buffers have the same padded stride: one block per band.
    const size_t step = src.step[0];
    if (dst.step[0] == step && src.isContinuous() && dst.isContinuous()) {
        ForRowBands(h, bytes * 2, [&](int a, int b) {
            std::memcpy(dst.ptr(a), src.ptr(a), step * static_cast<size_t>(b - a));
        });
    } else {
        ForRowBands(h, bytes * 2, [&](int a, int b) { src.rowRange(a, b).copyTo(dst.rowRange(a, b)); });
    }
    return true;
}

CShownPixels::CShownPixels(const CImageMem& source, int colorMode, int threshold)
    : source(source), threshold(threshold), binary(colorMode == COLOR_MODE_BINARY),
      toGrey((colorMode == COLOR_MODE_GRAY || colorMode == COLOR_MODE_BINARY) && source.channels == 3)
{
}

bool CShownPixels::Contains(int x, int y) const
{
    return source.image && x >= 0 && y >= 0 && x < source.width && y < source.height;
}

void CShownPixels::Row(int y, int x0, int x1, uchar* out)
{
    const cv::Mat& src = *source.image;
    const int ch = source.channels, n = x1 - x0;
    if (n <= 0)
        return;
    if (source.depth == IMAGE_DEPTH_8U) {
        const uchar* s = src.ptr<uchar>(y) + static_cast<size_t>(x0) * ch;
        if (toGrey) {
            if (binary) {
                for (int i = 0; i < n; ++i)
                    out[i] = Luma(s + 3 * i) > threshold ? 255 : 0;
            } else {
                for (int i = 0; i < n; ++i)
                    out[i] = Luma(s + 3 * i);
            }
        } else if (binary && ch == 1) {
            for (int i = 0; i < n; ++i)
                out[i] = s[i] > threshold ? 255 : 0;
        } else {
            // The picture as it is; an 8-bit black and white of other channel counts too.
            std::memcpy(out, s, static_cast<size_t>(n) * ch);
        }
        return;
    }
    const cv::Mat* row = nullptr;
    const cv::Mat whole = src.row(y);
    if (toGrey) {
        if (greyOf != y) {
            cv::cvtColor(whole, greyRow, cv::COLOR_BGR2GRAY);
            greyOf = y;
        }
        row = &greyRow;
    } else {
        row = &whole;
    }
    cv::Mat shown(1, n, CV_8UC(row->channels()), out);
    row->colRange(x0, x1).convertTo(shown, CV_8U, ShownScale(source.depth));
    if (binary) {
        const int values = n * row->channels();
        for (int i = 0; i < values; ++i)
            out[i] = out[i] > threshold ? 255 : 0;
    }
}

int CShownPixels::Value(int x, int y)
{
    uchar v[CV_CN_MAX];
    Row(y, x, x + 1, v);
    return v[0];
}

namespace {
constexpr uint32_t OPAQUE = 0xFF000000u;

// One output row of a colour image: 4-byte loads whose fourth byte belongs to
// the next pixel and is overwritten by the alpha. The last `tail` columns
// load their bytes one by one (their 4-byte load would leave the buffer).
void ColourRow(const uchar* s, const int* xs, int n, int tail, uint32_t* d)
{
    const int fast = n - tail;
    int x = 0;
    for (; x + 4 <= fast; x += 4) {
        uint32_t a, b, c, e;
        std::memcpy(&a, s + xs[x], 4);
        std::memcpy(&b, s + xs[x + 1], 4);
        std::memcpy(&c, s + xs[x + 2], 4);
        std::memcpy(&e, s + xs[x + 3], 4);
        d[x] = a | OPAQUE;
        d[x + 1] = b | OPAQUE;
        d[x + 2] = c | OPAQUE;
        d[x + 3] = e | OPAQUE;
    }
    for (; x < fast; ++x) {
        uint32_t v;
        std::memcpy(&v, s + xs[x], 4);
        d[x] = v | OPAQUE;
    }
    for (; x < n; ++x) {
        const uchar* p = s + xs[x];
        d[x] = OPAQUE | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
}

void GreyRow(const uchar* s, const int* xs, int n, uint32_t* d)
{
    for (int x = 0; x < n; ++x) {
        const uint32_t v = s[xs[x]];
        d[x] = OPAQUE | (v << 16) | (v << 8) | v;
    }
}
}

void RenderPicturePart(const CImageMem& source, int colorMode, int threshold, double zoom, const QRect& area,
                       QImage& out)
{
    if (area.isEmpty()) {
        out = QImage();
        return;
    }
    if (out.size() != area.size() || out.format() != QImage::Format_RGB32)
        out = QImage(area.size(), QImage::Format_RGB32);
    if (out.isNull())
        return;
    if (!source.image || source.width <= 0 || source.height <= 0 || zoom <= 0.0 ||
        (source.channels != 1 && source.channels != 3)) {
        out.fill(Qt::black);
        return;
    }
    CShownPixels shown(source, colorMode, threshold);
    const cv::Mat& src = *source.image;
    const int w = source.width, h = source.height;
    const int ch = shown.Channels();
    const int outW = area.width(), outH = area.height();
    uchar* const outBits = out.bits();
    const size_t outStep = static_cast<size_t>(out.bytesPerLine());

    // The image columns the area samples, [first, last].
    std::vector<int> xs(static_cast<size_t>(outW));
    for (int i = 0; i < outW; ++i)
        xs[static_cast<size_t>(i)] = std::clamp(static_cast<int>((area.left() + i) / zoom), 0, w - 1);
    const int first = xs.front(), last = xs.back();
    // 8-bit pictures shown as they are are read in place; the others are
    // converted row part by row part into `line` as the rows are reached.
    const bool inPlace = source.depth == IMAGE_DEPTH_8U && ch == source.channels &&
                         colorMode != COLOR_MODE_BINARY;
    std::vector<uchar> line;
    int tail = 0;
    if (inPlace) {
        for (int& x : xs)
            x *= ch;
        // Columns at the end whose 4-byte load would pass the last row's end.
        const int rowBytes = static_cast<int>(src.step[0]);
        while (tail < outW && xs[static_cast<size_t>(outW - 1 - tail)] + 4 > rowBytes)
            ++tail;
    } else {
        for (int& x : xs)
            x = (x - first) * ch;
        // Room for the 4-byte load of the last pixel.
        line.resize(static_cast<size_t>(last - first + 1) * ch + 4);
    }

    int previous = -1;
    for (int y = 0; y < outH; ++y) {
        const int sy = std::clamp(static_cast<int>((area.top() + y) / zoom), 0, h - 1);
        uint32_t* d = reinterpret_cast<uint32_t*>(outBits + outStep * static_cast<size_t>(y));
        if (sy == previous) {
            // Zoomed in: the row above shows the same image row.
            std::memcpy(d, outBits + outStep * static_cast<size_t>(y - 1), sizeof(uint32_t) * static_cast<size_t>(outW));
            continue;
        }
        previous = sy;
        const uchar* s;
        int rowTail = 0;
        if (inPlace) {
            s = src.ptr<uchar>(sy);
            rowTail = sy + 1 < src.rows ? 0 : tail;
        } else {
            shown.Row(sy, first, last + 1, line.data());
            s = line.data();
        }
        if (ch == 3)
            ColourRow(s, xs.data(), outW, rowTail, d);
        else
            GreyRow(s, xs.data(), outW, d);
    }
}

void RenderPicturePart(const CImageMem& display, double zoom, const QRect& area, QImage& out)
{
    RenderPicturePart(display, COLOR_MODE_COLOR, 0, zoom, area, out);
}
