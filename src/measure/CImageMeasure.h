#pragma once
// The measurements of one image: up to 100 items in creation order, plus the
// style given to the next committed item. The application owns one for the
// image on screen; every image-history entry owns another.
#include "measure/MeasureGeometry.h"
#include "measure/MeasureItem.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

class QIODevice;

// Radius of the picking tolerance and the edit handles, in image pixels.
constexpr int HIT_TOLERANCE = 10;
constexpr int HANDLE_HALF = 10;
constexpr int POLYGON_LABEL_HANDLE = 31;

// Why reading a measurement data file stopped short.
struct MeasureReadError {
    enum Kind { NONE, CANNOT_OPEN, FORMAT } kind = NONE;
    int line = 0;        // 1-based line of a format error
    QString detail;      // English, for logs and the command-line tool
    // A read that succeeded but stopped at an item number outside 0..99: the
    // lines from there on were not read.
    bool stoppedEarly = false;
    int stopLine = 0;    // 1-based line that stopped it
    int stopItem = 0;    // its item number
};

class CImageMeasure {
public:
    // Results of ReadMeasureFile.
    static constexpr int READ_OK = 0;
    static constexpr int READ_CANNOT_OPEN = -1;
    static constexpr int READ_FORMAT_ERROR = -2;

    CImageMeasure() = default;
    CImageMeasure(const CImageMeasure&) = default;
    virtual ~CImageMeasure() = default;
    // Copies the count, all 100 slots (also those beyond count) and the defaults.
    virtual CImageMeasure& operator=(const CImageMeasure& other);

    MeasureItem items[MAX_MEASURE_ITEMS];
    int32_t count = 0;
    MEASURE_COLOR defaultColor = 0x00FFFF00;  // cyan
    int32_t defaultLineWidth = 1;
    // The items hold changes never written to a measurement data file. Set by
    // every commit, edit and deletion; cleared by Clear, by a successful read
    // and by whoever writes the store to a data file. Copied by assignment.
    bool modified = false;
    // Commits that found no counted slot left (the store was full); the
    // caller compares it before and after a commit to tell the user.
    int droppedCommits = 0;

    // Commits: run compute, a routine of MeasureGeometry.h (ComputeLine,
    // ComputeEllipse, ...), with the points into slot count, give the slot the
    // default style and an unplaced label, and raise count while it is below
    // 99. They return 1 when the slot was written, 0 when the routine fails or
    // the store is full. The store knows no type: any routine of one to four
    // points, or of points and their count, will do.
    int Add(auto compute, MeasurePoint a) { return CommitWith(compute, a); }
    int Add(auto compute, MeasurePoint a, MeasurePoint b) { return CommitWith(compute, a, b); }
    int Add(auto compute, MeasurePoint a, MeasurePoint b, MeasurePoint c) { return CommitWith(compute, a, b, c); }
    int Add(auto compute, MeasurePoint a, MeasurePoint b, MeasurePoint c, MeasurePoint d)
    {
        return CommitWith(compute, a, b, c, d);
    }
    int Add(auto compute, const MeasurePoint* points, int n) { return CommitWith(compute, points, n); }
    // A finished item from elsewhere (an imported selection) with its own
    // style: added while count is below 99, as a commit is; 0 when full.
    int AddItem(const MeasureItem& item);

    // Index of the first item the image point picks, or -1.
    int HitTest(MeasurePoint point) const;
    // Applies an edit drag by (dx, dy) with the given handle and recomputes.
    void MoveItem(int index, int handle, MeasurePoint cursor, int dx, int dy);
    // The same drag on a record of its own (edit mode draws the dragged item
    // with it, so the picture during a drag is what the release stores).
    static void ApplyDrag(MeasureItem& item, int handle, MeasurePoint cursor, int dx, int dy);
    void SetItemStyle(int index, MEASURE_COLOR color, int width);
    // Deletes item first and every selected row after it; rows are item
    // indices as listed in the results pane. first == -1 deletes nothing.
    // The caller rebuilds the results pane and repaints the view.
    void DeleteItems(int first, const std::vector<int>& selectedRows);
    void Clear()
    {
        count = 0;
        modified = false;
    }
    // Changes that dropping the items now would lose.
    bool HasUnsavedChanges() const { return modified && count > 0; }

    // Measurement data file (.qlx). Write returns 0, or -1 when the file
    // cannot be written (an existing file is then left as it was).
    int WriteMeasureFile(const QString& path, QString* error = nullptr) const;
    int WriteMeasureData(QIODevice& out) const;
    // Read returns READ_OK, READ_CANNOT_OPEN or READ_FORMAT_ERROR; a format
    // error is shown to the user through the prompter.
    int ReadMeasureFile(const QString& path);
    // The same without any message; error (optional) says what and where.
    int ReadMeasureFile(const QString& path, MeasureReadError* error);
    int ReadMeasureData(QIODevice& in, MeasureReadError* error);

private:
    // Routines that cannot fail return nothing.
    template <typename Compute, typename... Args>
    int CommitWith(Compute compute, Args... args)
    {
        return Commit([&](MeasureItem& it) {
            if constexpr (std::is_void_v<decltype(compute(it, args...))>) {
                compute(it, args...);
                return true;
            } else {
                return static_cast<bool>(compute(it, args...));
            }
        });
    }
    int Commit(const std::function<bool(MeasureItem&)>& compute);
    void RemoveAt(int index);
};
