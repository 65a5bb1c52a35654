/*
 * Labels the connected objects of a binary image, drops those that fail the border or area test,
 * sorts the rest by scan position and cuts the list to the maximum count. The setters only store
 * their values and BlobExecute reads them, so a change shows up in the next run and not in the
 * blobs already held. Inside a run all coordinates are relative to the processing window; its
 * offset is added when the results are stored. The label, stats and centroid matrices are members
 * reused by each run, so one object cannot serve two runs at the same time.
 */
#include "cells/CKepImageProc.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {
// Sets every background region that does not reach the edge of the image to
// object. With 4-connected background such a region lies inside one object.
void FillHoles(cv::Mat& objects)
{
    cv::Mat background = objects == 0;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(background, labels, stats, centroids, 4, CV_32S);
    // Label 0 stands for the object pixels here, so a count of 1 means there is no background
    // region to test.
    if (n <= 1)
        return;
    std::vector<uchar> hole(static_cast<size_t>(n), 0);
    bool any = false;
    for (int l = 1; l < n; ++l) {
        const int x = stats.at<int>(l, cv::CC_STAT_LEFT);
        const int y = stats.at<int>(l, cv::CC_STAT_TOP);
        const int w = stats.at<int>(l, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(l, cv::CC_STAT_HEIGHT);
        // A region reaches the edge exactly when its bounding box does: in an image 10 pixels
        // wide, x = 8 and w = 2 give 10, which is not below cols, so the region is no hole.
        if (x > 0 && y > 0 && x + w < objects.cols && y + h < objects.rows) {
            hole[static_cast<size_t>(l)] = 1;
            any = true;
        }
    }
    if (!any)
        return;
    for (int y = 0; y < objects.rows; ++y) {
        const int* lab = labels.ptr<int>(y);
        uchar* out = objects.ptr<uchar>(y);
        for (int x = 0; x < objects.cols; ++x) {
            // hole[0] stays 0, so pixels that already belong to an object are left as they are.
            if (hole[static_cast<size_t>(lab[x])])
                out[x] = 255;
        }
    }
}
}

void CKepImageProc::SetLabelMode(int mode)
{
    labelMode = (mode >= LABEL_ROWS_DOWN && mode <= LABEL_COLUMNS_LEFT) ? mode : LABEL_ROWS_DOWN;
}

// A negative count becomes 0, because BlobExecute casts the value to size_t, where -1 would turn
// into a huge limit.
void CKepImageProc::SetMaxBlobs(int maxCount) { maxBlobs = std::max(0, maxCount); }

void CKepImageProc::SetBlobMinMaxArea(int minAreaIn, int maxAreaIn)
{
    minArea = minAreaIn;
    maxArea = maxAreaIn;
}

void CKepImageProc::SetProcWoi(const cv::Point corners[4])
{
    for (int i = 0; i < 4; ++i)
        woi[i] = corners[i];
    woiSet = true;
}

void CKepImageProc::GetProcWoi(cv::Point corners[4]) const
{
    for (int i = 0; i < 4; ++i)
        corners[i] = woi[i];
}

cv::Rect CKepImageProc::WindowFor(const cv::Size& size) const
{
    const cv::Rect whole(0, 0, size.width, size.height);
    if (!woiSet)
        return whole;
    int left = woi[0].x, right = woi[0].x, top = woi[0].y, bottom = woi[0].y;
    for (int i = 1; i < 4; ++i) {
        left = std::min(left, woi[i].x);
        right = std::max(right, woi[i].x);
        top = std::min(top, woi[i].y);
        bottom = std::max(bottom, woi[i].y);
    }
    // The corners are pixels, so the window includes the right and bottom ones.
    const cv::Rect window(left, top, right - left + 1, bottom - top + 1);
    // A window wholly outside the image comes out empty, which BlobExecute answers with 0 blobs
    // and not with -1.
    return window & whole;
}

int CKepImageProc::BlobExecute(const cv::Mat& binary, int targetColor, int borderContact, int holes)
{
    // Cleared before the checks, so that an unusable image leaves no old blobs behind.
    // CCellMeasure::Run relies on this when it passes an empty matrix after a failed threshold.
    blobs.clear();
    if (binary.empty() || binary.type() != CV_8UC1)
        return -1;
    const cv::Rect window = WindowFor(binary.size());
    if (window.empty())
        return 0;

    cv::Mat objects = binary(window);
    if (targetColor == 1) {
        // A new matrix: assigning the expression to objects would write into binary.
        cv::Mat black;
        cv::compare(objects, 0, black, cv::CMP_EQ);
        objects = black;
    }
    if (holes == 1) {
        if (targetColor != 1)
            objects = objects.clone();  // never write into the caller's image
        FillHoles(objects);
    }

    const int n = cv::connectedComponentsWithStats(objects, labels, stats, centroids, 8, CV_32S);

    struct Candidate {
        long long key;
        int label;
    };
    std::vector<Candidate> kept;
    kept.reserve(static_cast<size_t>(std::max(0, n - 1)));
    const int cols = objects.cols, rows = objects.rows;
    for (int l = 1; l < n; ++l) {
        const int* s = stats.ptr<int>(l);
        const int x = s[cv::CC_STAT_LEFT], y = s[cv::CC_STAT_TOP];
        const int w = s[cv::CC_STAT_WIDTH], h = s[cv::CC_STAT_HEIGHT];
        const int area = s[cv::CC_STAT_AREA];
        // The box is relative to the window, so this tests the window's edges even where the image
        // goes on beyond them.
        if (borderContact == 0 && (x == 0 || y == 0 || x + w == cols || y + h == rows))
            continue;
        if (area < minArea || area > maxArea)
            continue;

        // The blob's first pixel in the scan: its first line (row or column)
        // is known from the box; find where the blob starts along that line.
        long long line = 0, along = 0;
        switch (labelMode) {
        case LABEL_ROWS_UP:
        case LABEL_ROWS_DOWN: {
            const int row = labelMode == LABEL_ROWS_DOWN ? y : y + h - 1;
            const int* lab = labels.ptr<int>(row);
            int first = x;
            // The loop can stop at the box's last column without testing it: the blob has a pixel
            // somewhere on this row, so if the others fail it must be that one.
            while (first < x + w - 1 && lab[first] != l)
                ++first;
            line = labelMode == LABEL_ROWS_DOWN ? row : rows - 1 - row;
            along = first;
            break;
        }
        default: {
            const int col = labelMode == LABEL_COLUMNS_RIGHT ? x : x + w - 1;
            int first = y;
            while (first < y + h - 1 && labels.at<int>(first, col) != l)
                ++first;
            line = labelMode == LABEL_COLUMNS_RIGHT ? col : cols - 1 - col;
            along = first;
            break;
        }
        }
        kept.push_back({(line << 32) | along, l});
    }

    std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    if (kept.size() > static_cast<size_t>(maxBlobs))
        kept.resize(static_cast<size_t>(maxBlobs));

    blobs.reserve(kept.size());
    for (const Candidate& c : kept) {
        const int* s = stats.ptr<int>(c.label);
        Blob b;
        b.area = s[cv::CC_STAT_AREA];
        b.rect = cv::Rect(s[cv::CC_STAT_LEFT] + window.x, s[cv::CC_STAT_TOP] + window.y, s[cv::CC_STAT_WIDTH],
                          s[cv::CC_STAT_HEIGHT]);
        b.point = cv::Point2d(centroids.at<double>(c.label, 0) + window.x,
                              centroids.at<double>(c.label, 1) + window.y);
        blobs.push_back(b);
    }
    return static_cast<int>(blobs.size());
}

cv::Point2d CKepImageProc::GetBlobPoint(int index) const
{
    if (index < 0 || index >= GetNumBlobs())
        return {};
    return blobs[static_cast<size_t>(index)].point;
}

int CKepImageProc::GetBlobArea(int index) const
{
    if (index < 0 || index >= GetNumBlobs())
        return 0;
    return blobs[static_cast<size_t>(index)].area;
}

cv::Rect CKepImageProc::GetBlobRect(int index) const
{
    if (index < 0 || index >= GetNumBlobs())
        return {};
    return blobs[static_cast<size_t>(index)].rect;
}
