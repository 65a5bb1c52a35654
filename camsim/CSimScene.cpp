/*
 * Draws a synthetic colour picture in two steps. RenderScene copies a cached background, moves
 * each cell by the given time and paints it as three ellipses; ApplyLook then sends every byte
 * through a cached table and adjusts the colour. The background is kept per frame size and the
 * table per look, so steady calls rebuild neither. Nothing here locks, so threads that share a
 * scene must take turns.
 */
#include "CSimScene.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

// The cells come from one seeded generator, so a seed gives the same cells again. The order of the
// draws matters: one more draw in the loop changes everything after it.
CSimScene::CSimScene(uint32_t seed) : random(seed)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int count = 36;
    for (int i = 0; i < count; ++i) {
        Cell c;
        c.x = u(random);
        c.y = u(random);
        const double speed = 0.02 + 0.06 * u(random);
        const double dir = 2 * CV_PI * u(random);
        c.vx = speed * std::cos(dir);
        c.vy = speed * std::sin(dir);
        c.radius = 0.012 + 0.022 * u(random);
        c.aspect = 0.55 + 0.4 * u(random);
        c.angle = 360 * u(random);
        c.spin = -20 + 40 * u(random);
        // Haematoxylin-like violet bodies with darker rims and nuclei.
        const double shade = 0.8 + 0.2 * u(random);
        c.body = cv::Scalar(200 * shade, 130 * shade, 170 * shade);
        c.rim = cv::Scalar(150 * shade, 70 * shade, 110 * shade);
        c.nucleus = cv::Scalar(120 * shade, 40 * shade, 80 * shade);
        cells.push_back(c);
    }
}

void CSimScene::MakeBackground(int width, int height)
{
    // Coarse blotches (stain density) plus fine grain, on a pale pink field.
    cv::RNG rng(static_cast<uint64_t>(width) * 7919u + static_cast<uint64_t>(height));
    // One random value per 64 pixels, at least 2 x 2: a 640 x 480 frame gets a grid 10 wide and 7
    // high, which the cubic enlargement smooths into blotches.
    cv::Mat coarse(std::max(2, height / 64), std::max(2, width / 64), CV_32F);
    rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat density;
    cv::resize(coarse, density, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat grain(height, width, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 0.04);
    // The blotches average 0.5, so density averages 0.5 * 0.25 + 0.75 = 0.875.
    density = density * 0.25 + grain + 0.75;

    cv::Mat channelsF[3];
    const double tint[3] = {205, 175, 220};  // blue, green, red
    for (int c = 0; c < 3; ++c)
        density.convertTo(channelsF[c], CV_8U, tint[c] * 0.95, 0);
    cv::merge(channelsF, 3, background);
    // A few faint fibres across the field.
    for (int i = 0; i < 12; ++i) {
        cv::Point a(rng.uniform(0, width), rng.uniform(0, height));
        cv::Point b(rng.uniform(0, width), rng.uniform(0, height));
        cv::line(background, a, b, cv::Scalar(185, 150, 200), std::max(1, width / 400), cv::LINE_AA);
    }
}

void CSimScene::MakeLut(const CSimLook& look)
{
    lut.create(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v) {
        for (int c = 0; c < 3; ++c) {
            double x = v * look.exposureFactor * look.channelGain[c] / 128.0;
            x += look.blackLevel - 16;
            x = (x - 128.0) * look.contrast / 128.0 + 128.0 + (look.brightness - 128);
            x += look.channelOffset[c] - 128;
            // The power below needs a base that is not negative, otherwise it could give NaN.
            x = std::clamp(x, 0.0, 255.0);
            // Gamma 64 gives exponent 1 and changes nothing; gamma 128 gives 0.5 and lifts 64 to
            // 128.
            if (look.gammaOn && look.gamma > 0)
                x = 255.0 * std::pow(x / 255.0, 64.0 / look.gamma);
            if (look.invert)
                x = 255.0 - x;
            lut.at<cv::Vec3b>(0, v)[c] = cv::saturate_cast<uchar>(x);
        }
    }
    lutLook = look;
    lutValid = true;
}

void CSimScene::Render(int width, int height, const CSimLook& look, double frameSeconds, cv::Mat& out)
{
    RenderScene(width, height, frameSeconds, out);
    ApplyLook(look, out);
}

void CSimScene::RenderScene(int width, int height, double frameSeconds, cv::Mat& out)
{
    if (background.cols != width || background.rows != height)
        MakeBackground(width, height);
    // The cells are painted on a copy, so the cached background stays free of them.
    background.copyTo(out);

    for (Cell& c : cells) {
        c.x += c.vx * frameSeconds;
        c.y += c.vy * frameSeconds;
        // Besides reversing, the centre is put back on the edge. Left outside, it could be
        // reversed again in the next frame and stay stuck there.
        if (c.x < 0 || c.x > 1) {
            c.vx = -c.vx;
            c.x = std::clamp(c.x, 0.0, 1.0);
        }
        if (c.y < 0 || c.y > 1) {
            c.vy = -c.vy;
            c.y = std::clamp(c.y, 0.0, 1.0);
        }
        c.angle += c.spin * frameSeconds;
        const cv::Point centre(static_cast<int>(c.x * width), static_cast<int>(c.y * height));
        // Both axes derive from the frame width, so a cell keeps its shape in any frame format.
        const int major = std::max(2, static_cast<int>(c.radius * width));
        const cv::Size axes(major, std::max(2, static_cast<int>(major * c.aspect)));
        cv::ellipse(out, centre, axes, c.angle, 0, 360, c.body, cv::FILLED, cv::LINE_8);
        cv::ellipse(out, centre, axes, c.angle, 0, 360, c.rim, std::max(1, major / 10), cv::LINE_8);
        const cv::Size core(std::max(1, axes.width * 2 / 5), std::max(1, axes.height * 2 / 5));
        cv::ellipse(out, centre, core, c.angle + 30, 0, 360, c.nucleus, cv::FILLED, cv::LINE_8);
    }
}

void CSimScene::ApplyLook(const CSimLook& look, cv::Mat& out)
{
    if (!lutValid || !(lutLook == look))
        MakeLut(look);
    cv::LUT(out, lut, out);

    if (!look.colour) {
        cv::Mat grey;
        cv::cvtColor(out, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    } else if (look.saturation != 128) {
        // Blend each pixel with its grey value: 0 grey, 128 as is, 255 twice as vivid.
        const float s = look.saturation / 128.0f;
        // Each matrix row sums to 1, so grey pixels keep their value at any saturation. At 0 all
        // three rows equal the grey weights.
        const float wb = 0.114f * (1 - s), wg = 0.587f * (1 - s), wr = 0.299f * (1 - s);
        const cv::Matx33f m(wb + s, wg, wr,
                            wb, wg + s, wr,
                            wb, wg, wr + s);
        cv::transform(out, out, m);
    }
}
