// Synthetic focus stacks for comparing fusion programs.
//   bench_focus_stack_gen gen DIR [COUNT WIDTH HEIGHT]
//     DIR/scene.tif: a sharp textured colour scene; DIR/slice_NN.tif: the
//     scene seen at focus depth NN, each pixel blurred by its distance from
//     a smooth depth map, with a little sensor noise. Uncompressed TIFF, so
//     decoding costs every program alike.
//   bench_focus_stack_gen psnr REFERENCE IMAGE
//     PSNR in dB of IMAGE (its first three channels) against REFERENCE.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {
constexpr double kBlurPerSlice = 1.2;  // Gaussian sigma per slice of defocus
constexpr double kSensorNoise = 1.0;

cv::Mat Scene(int w, int h)
{
    cv::RNG rng(20261218);
    cv::Mat scene(h, w, CV_32FC3, cv::Scalar::all(0));
    // Texture at several scales, down to single pixels.
    for (int scale : {1, 3, 9, 27, 81}) {
        cv::Mat coarse(h / scale + 2, w / scale + 2, CV_32FC3), up;
        rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::resize(coarse, up, cv::Size(w, h), 0, 0, scale == 1 ? cv::INTER_NEAREST : cv::INTER_CUBIC);
        scene += up * (scale == 1 ? 30.0 : 22.0);
    }
    scene += cv::Scalar::all(128);
    cv::Mat bytes;
    scene.convertTo(bytes, CV_8UC3);
    // Shapes with hard edges, like cells and fibres.
    for (int i = 0; i < 600; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point p(rng.uniform(0, w), rng.uniform(0, h));
        if (i % 2)
            cv::circle(bytes, p, rng.uniform(5, 60), colour, rng.uniform(0, 2) ? 2 : cv::FILLED, cv::LINE_AA);
        else
            cv::line(bytes, p, cv::Point(rng.uniform(0, w), rng.uniform(0, h)), colour, rng.uniform(1, 4),
                     cv::LINE_AA);
    }
    return bytes;
}

// Depth in slices, smooth over the whole field, from 0 to count - 1.
cv::Mat DepthMap(int w, int h, int count)
{
    cv::Mat d(h, w, CV_32FC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            const double s = 0.5 + 0.32 * std::sin(2 * CV_PI * (1.1 * u + 0.2)) * std::cos(2 * CV_PI * 0.8 * v) +
                             0.18 * (u - v);
            d.at<float>(y, x) = static_cast<float>(std::clamp(s, 0.0, 1.0) * (count - 1));
        }
    return d;
}

bool WriteTiff(const std::string& path, const cv::Mat& m)
{
    return cv::imwrite(path, m, {cv::IMWRITE_TIFF_COMPRESSION, 1});
}

int Generate(const std::string& dir, int count, int w, int h)
{
    const cv::Mat scene = Scene(w, h);
    if (!WriteTiff(dir + "/scene.tif", scene))
        return std::fprintf(stderr, "cannot write %s/scene.tif\n", dir.c_str()), 1;
    const cv::Mat depth = DepthMap(w, h, count);
    // The scene at every whole defocus distance; slices blend the two nearest.
    std::vector<cv::Mat> levels;
    for (int j = 0; j < count; ++j) {
        cv::Mat level;
        if (j == 0)
            scene.convertTo(level, CV_32FC3);
        else {
            cv::GaussianBlur(scene, level, cv::Size(0, 0), kBlurPerSlice * j, 0, cv::BORDER_REFLECT);
            level.convertTo(level, CV_32FC3);
        }
        levels.push_back(level);
    }
    cv::RNG rng(7);
    for (int k = 0; k < count; ++k) {
        cv::Mat slice(h, w, CV_32FC3), noise(h, w, CV_32FC3), out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float t = std::fabs(k - depth.at<float>(y, x));
                const int j = std::min(static_cast<int>(t), count - 2);
                const float f = t - j;
                slice.at<cv::Vec3f>(y, x) = levels[j].at<cv::Vec3f>(y, x) * (1 - f) + levels[j + 1].at<cv::Vec3f>(y, x) * f;
            }
        rng.fill(noise, cv::RNG::NORMAL, 0.0, kSensorNoise);
        slice += noise;
        slice.convertTo(out, CV_8UC3);
        char name[64];
        std::snprintf(name, sizeof name, "/slice_%02d.tif", k);
        if (!WriteTiff(dir + name, out))
            return std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name), 1;
    }
    return 0;
}

int Psnr(const std::string& reference, const std::string& image)
{
    cv::Mat a = cv::imread(reference, cv::IMREAD_COLOR), b = cv::imread(image, cv::IMREAD_COLOR);
    if (a.empty() || b.empty() || a.size() != b.size())
        return std::fprintf(stderr, "cannot compare %s with %s\n", reference.c_str(), image.c_str()), 1;
    std::printf("%.2f\n", cv::PSNR(a, b));
    return 0;
}
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc >= 3) {
        const int count = argc > 3 ? std::atoi(argv[3]) : 10;
        const int w = argc > 4 ? std::atoi(argv[4]) : 2048;
        const int h = argc > 5 ? std::atoi(argv[5]) : 1536;
        if (count < 2 || w < 1 || h < 1)
            return std::fprintf(stderr, "bad stack size\n"), 2;
        return Generate(argv[2], count, w, h);
    }
    if (mode == "psnr" && argc == 4)
        return Psnr(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s gen DIR [COUNT WIDTH HEIGHT] | psnr REFERENCE IMAGE\n", argv[0]);
    return 2;
}
