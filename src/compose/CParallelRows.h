#pragma once
// Splits a range of rows over plain threads, one part per core, and waits
// for all of them. Plain threads rather than the image library's pool, so
// that thread checkers see every hand-over.
#include <functional>

class CParallelRows {
public:
    // Calls body(first, last) on disjoint parts of [begin, end), each at
    // least minRows long where the range allows; returns when all are done.
    static void Run(int begin, int end, int minRows, const std::function<void(int first, int last)>& body);
};
