#pragma once
// Blob labelling for the cell measurement: finds the connected objects of a
// binary image and keeps, per blob, its area, centroid and bounding box.
//
// How the settings are applied (our own choices, made once here):
// - Connectivity is 8 for the objects (4 for the background, so a hole is a
//   background region enclosed by exactly one object).
// - Target colour 0 takes the non-zero pixels as objects, 1 the zero pixels.
// - The processing window is the bounding box of the four corners given to
//   SetProcWoi, clipped to the image; pixels outside it are ignored. Until a
//   window is set the whole image is used.
// - Border contact 0 drops every blob whose bounding box touches an edge of
//   the window; 1 keeps them.
// - Holes 1 fills each blob's holes (background regions not reaching the
//   window's edge) before it is measured, so area and centroid include them;
//   holes 0 measures the object pixels only.
// - The area range is inclusive, in pixels, applied to the measured area.
// - The label mode orders and numbers the blobs by each blob's first pixel in
//   a scan: 0 rows top to bottom (each row left to right), 1 rows bottom to
//   top (each row left to right), 2 columns left to right (each column top
//   to bottom), 3 columns right to left (each column top to bottom). Other
//   values scan as 0.
// - The maximum count keeps the first blobs in that order (0 keeps none).
// - GetBlobPoint is the centroid of the blob's pixels; all coordinates are
//   those of the whole image.
// Every BlobExecute replaces the previous results.
#include <opencv2/core.hpp>
#include <vector>

class CKepImageProc {
public:
    enum LabelMode { LABEL_ROWS_DOWN = 0, LABEL_ROWS_UP = 1, LABEL_COLUMNS_RIGHT = 2, LABEL_COLUMNS_LEFT = 3 };

    CKepImageProc() = default;
    virtual ~CKepImageProc() = default;

    virtual void SetLabelMode(int mode);
    virtual void SetMaxBlobs(int maxCount);
    virtual void SetBlobMinMaxArea(int minArea, int maxArea);
    virtual void SetProcWoi(const cv::Point corners[4]);
    virtual void GetProcWoi(cv::Point corners[4]) const;

    // binary: 8-bit, 1 channel. Returns the number of blobs found, or -1 when
    // the image is empty or of another type (the results are then empty).
    virtual int BlobExecute(const cv::Mat& binary, int targetColor, int borderContact, int holes);

    int GetNumBlobs() const { return static_cast<int>(blobs.size()); }
    // Out-of-range indexes give a zero point, area and rectangle.
    cv::Point2d GetBlobPoint(int index) const;
    int GetBlobArea(int index) const;
    cv::Rect GetBlobRect(int index) const;

    int LabelMode() const { return labelMode; }
    int MaxBlobs() const { return maxBlobs; }
    int MinArea() const { return minArea; }
    int MaxArea() const { return maxArea; }

private:
    struct Blob {
        cv::Point2d point;
        int area = 0;
        cv::Rect rect;
    };

    cv::Rect WindowFor(const cv::Size& size) const;

    int labelMode = LABEL_ROWS_DOWN;
    int maxBlobs = 1000;
    int minArea = 0;
    int maxArea = 0x7fffffff;
    bool woiSet = false;
    cv::Point woi[4];
    std::vector<Blob> blobs;
    // Working images kept between runs: the label image of a large frame is
    // tens of megabytes, and allocating it anew each run costs more than the labelling.
    cv::Mat labels, stats, centroids;
};
