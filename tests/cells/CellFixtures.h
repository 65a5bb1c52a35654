#pragma once
// Small hand-drawn binary images for the labelling tests: '#' is 255, any
// other character 0.
#include <initializer_list>
#include <opencv2/core.hpp>
#include <string>

inline cv::Mat FromArt(std::initializer_list<const char*> rows)
{
    const int h = static_cast<int>(rows.size());
    const int w = h ? static_cast<int>(std::string(*rows.begin()).size()) : 0;
    cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
    int y = 0;
    for (const char* r : rows) {
        for (int x = 0; x < w && r[x]; ++x)
            m.at<uchar>(y, x) = r[x] == '#' ? 255 : 0;
        ++y;
    }
    return m;
}

// Seven blobs (numbered here B1..B7 as they appear in rows):
//   B1 square 2x2 at (1,1), B2 five pixels in (6..8, 1..3), B3 two pixels on
//   the left edge, B4 a ring with a one-pixel hole at (5,6), B5 a diagonal
//   pair (only 8-connected), B6 one pixel in the bottom-right corner, B7 one
//   pixel on the top edge.
inline cv::Mat SevenBlobs()
{
    return FromArt({
        ".....#......",
        ".##....#....",
        ".##...###...",
        "........#...",
        "#...........",
        "#...###.....",
        "....#.#..#..",
        "....###.#...",
        "...........#",
    });
}
