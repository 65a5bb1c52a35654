#pragma once
// Synthetic microscope picture for the simulated camera: a stained-tissue
// background computed once per frame size, and a few dozen cells that drift
// across it, so that live video visibly moves. The camera's settings act on
// the finished frame through a lookup table, which keeps a 2048 x 1536 frame
// cheap enough for 30 frames a second on one core.
#include <opencv2/core.hpp>

#include <cstdint>
#include <random>
#include <vector>

struct CSimLook {
    double exposureFactor = 1.0;  // exposure and gain together, 1 = nominal
    int brightness = 128;         // 128 = unchanged
    int contrast = 128;           // 128 = unchanged
    int blackLevel = 16;          // 16 = unchanged
    int channelGain[3] = {128, 128, 128};    // blue, green, red; 128 = 1.0
    int channelOffset[3] = {128, 128, 128};  // 128 = none
    bool gammaOn = true;
    int gamma = 64;               // x 64
    bool invert = false;
    int saturation = 128;         // 128 = unchanged, 0 = grey
    bool colour = true;           // false: a camera without colour
    bool operator==(const CSimLook&) const = default;
};

class CSimScene {
public:
    explicit CSimScene(uint32_t seed = 20261218);

    // Renders the next frame (the cells move by one frame time) into out,
    // width x height BGR, top row first. The background is made again only
    // when the size changes.
    void Render(int width, int height, const CSimLook& look, double frameSeconds, cv::Mat& out);
    // The two halves of Render: the scene as the sensor sees it, then the
    // camera's settings applied to it in place.
    void RenderScene(int width, int height, double frameSeconds, cv::Mat& out);
    void ApplyLook(const CSimLook& look, cv::Mat& frame);

private:
    struct Cell {
        double x, y;       // centre, in fractions of the frame
        double vx, vy;     // fractions per second
        double radius;     // fraction of the frame width
        double aspect;     // minor / major
        double angle, spin;
        cv::Scalar body, rim, nucleus;
    };

    void MakeBackground(int width, int height);
    void MakeLut(const CSimLook& look);

    std::mt19937 random;
    std::vector<Cell> cells;
    cv::Mat background;
    cv::Mat lut;  // 1 x 256, 3 channels
    CSimLook lutLook;
    bool lutValid = false;
};
