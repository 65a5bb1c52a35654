#include "image/CDisplayPipeline.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

// The 32-bit pixels are written as words and as bytes B, G, R, A.
static_assert(std::endian::native == std::endian::little);

namespace {
// Rows per parallel band: whole-frame passes are memory bound, and several
// cores move more bytes than one.
constexpr int BAND_ROWS = 64;

template <typename Fn>
void ForRowBands(int rows, Fn fn)
{
    const int bands = (rows + BAND_ROWS - 1) / BAND_ROWS;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        const int first = r.start * BAND_ROWS;
        const int last = std::min(rows, r.end * BAND_ROWS);
        if (first < last)
            fn(cv::Range(first, last));
    });
}

bool Fits(const CImageMem& m, int w, int h, int depth, int channels)
{
    return m.image && m.width == w && m.height == h && m.depth == depth && m.channels == channels;
}

void Prepare(CImageMem& display, int w, int h, int depth, int channels)
{
    if (!Fits(display, w, h, depth, channels))
        display.Create(w, h, depth, channels);
}
}

bool BuildDisplayImage(const CImageMem& source, int colorMode, int threshold, CImageMem& display)
{
    if (!source.image || source.width <= 0 || source.height <= 0)
        return false;
    const cv::Mat& src = *source.image;
    const int w = source.width, h = source.height, d = source.depth;

    if (colorMode == COLOR_MODE_COLOR && source.channels == 1) {
        Prepare(display, w, h, d, 3);
        if (!display.image)
            return false;
        cv::Mat& dst = *display.image;
        ForRowBands(h, [&](cv::Range r) { cv::cvtColor(src.rowRange(r), dst.rowRange(r), cv::COLOR_GRAY2BGR); });
        return true;
    }
    if ((colorMode == COLOR_MODE_GRAY || colorMode == COLOR_MODE_BINARY) && source.channels == 3) {
        Prepare(display, w, h, d, 1);
        if (!display.image)
            return false;
        cv::Mat& dst = *display.image;
        ForRowBands(h, [&](cv::Range r) {
            cv::Mat band = dst.rowRange(r);
            cv::cvtColor(src.rowRange(r), band, cv::COLOR_BGR2GRAY);
            if (colorMode == COLOR_MODE_BINARY)
                cv::threshold(band, band, threshold, 255, cv::THRESH_BINARY);
        });
        return true;
    }
    Prepare(display, w, h, d, source.channels);
    if (!display.image)
        return false;
    cv::Mat& dst = *display.image;
    if (colorMode == COLOR_MODE_BINARY && source.channels == 1) {
        ForRowBands(h, [&](cv::Range r) {
            cv::Mat band = dst.rowRange(r);
            cv::threshold(src.rowRange(r), band, threshold, 255, cv::THRESH_BINARY);
        });
        return true;
    }
    ForRowBands(h, [&](cv::Range r) { src.rowRange(r).copyTo(dst.rowRange(r)); });
    return true;
}

namespace {
// 8-bit view of the display image; deeper images keep their upper bits.
const cv::Mat* Paintable(const CImageMem& display, cv::Mat& holder)
{
    if (display.depth == IMAGE_DEPTH_8U)
        return display.image.get();
    const double scale = display.depth == IMAGE_DEPTH_16U ? 1.0 / 256.0 : 255.0;
    display.image->convertTo(holder, CV_8U, scale);
    return &holder;
}
}

void RenderPicturePart(const CImageMem& display, double zoom, const QRect& area, QImage& out)
{
    if (area.isEmpty()) {
        out = QImage();
        return;
    }
    if (out.size() != area.size() || out.format() != QImage::Format_RGB32)
        out = QImage(area.size(), QImage::Format_RGB32);
    if (out.isNull())
        return;
    if (!display.image || display.width <= 0 || display.height <= 0 || zoom <= 0.0 ||
        (display.channels != 1 && display.channels != 3)) {
        out.fill(Qt::black);
        return;
    }
    cv::Mat holder;
    const cv::Mat& src = *Paintable(display, holder);
    const int w = display.width, h = display.height, ch = display.channels;
    const int outW = area.width(), outH = area.height();
    cv::Mat dst(outH, outW, CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));

    // Zoom 1 over a region inside the image is a straight conversion.
    if (zoom == 1.0 && area.left() >= 0 && area.top() >= 0 && area.right() < w && area.bottom() < h) {
        const cv::Mat part = src(cv::Rect(area.left(), area.top(), outW, outH));
        ForRowBands(outH, [&](cv::Range r) {
            cv::Mat band = dst.rowRange(r);
            cv::cvtColor(part.rowRange(r), band, ch == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
        });
        return;
    }

    std::vector<int> xs(static_cast<size_t>(outW));
    for (int i = 0; i < outW; ++i) {
        int sx = static_cast<int>((area.left() + i) / zoom);
        xs[static_cast<size_t>(i)] = std::clamp(sx, 0, w - 1) * ch;
    }
    // Columns whose 4-byte load stays inside the last row.
    const int rowBytes = static_cast<int>(src.step[0]);
    int safeLast = 0;
    while (safeLast < outW && xs[static_cast<size_t>(safeLast)] + 4 <= rowBytes)
        ++safeLast;
    ForRowBands(outH, [&](cv::Range r) {
        for (int y = r.start; y < r.end; ++y) {
            const int sy = std::clamp(static_cast<int>((area.top() + y) / zoom), 0, h - 1);
            const uchar* s = src.ptr<uchar>(sy);
            uint32_t* d = dst.ptr<uint32_t>(y);
            if (ch == 3) {
                // One 4-byte load per pixel; its fourth byte belongs to the next
                // pixel or row, so only the very end of the buffer needs bytes.
                const int fast = sy + 1 < h ? outW : safeLast;
                int x = 0;
                for (; x < fast; ++x) {
                    uint32_t v;
                    std::memcpy(&v, s + xs[static_cast<size_t>(x)], 4);
                    d[x] = 0xFF000000u | (v & 0x00FFFFFFu);
                }
                for (; x < outW; ++x) {
                    const uchar* p = s + xs[static_cast<size_t>(x)];
                    d[x] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
                }
            } else {
                for (int x = 0; x < outW; ++x) {
                    const uint32_t v = s[xs[static_cast<size_t>(x)]];
                    d[x] = 0xFF000000u | (v << 16) | (v << 8) | v;
                }
            }
        }
    });
}
