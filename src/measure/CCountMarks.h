#pragma once
// The counting tool's marks: room for 1000 points and the number in use.
#include <cstdint>

struct CountPoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct CCountMarks {
    static constexpr int MAX_MARKS = 1000;
    CountPoint points[MAX_MARKS];
    int32_t number = 0;

    void Clear()
    {
        for (CountPoint& p : points)
            p = CountPoint{};
        number = 0;
    }
};
