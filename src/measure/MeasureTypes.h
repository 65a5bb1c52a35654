#pragma once
// Everything that differs between the item types, in one table: a row per type
// with its name, where its label starts, its handles, its values, the lines and
// size of its label and the outline it draws. Callers look a row up instead of
// switching over the type; a type without a row is not drawn, listed or edited.
#include "measure/MeasureItem.h"
#include "measure/MeasureValues.h"

#include <cstddef>
#include <span>
#include <vector>

struct MeasurePointD {
    double x = 0.0;
    double y = 0.0;
};

// The ellipse as drawn and bounded: one point per whole degree, not closed.
constexpr int ELLIPSE_POINTS = 360;
void EllipsePolyline(MeasurePoint center, double a, double b, double angle, MeasurePointD out[ELLIPSE_POINTS]);

// Receives an item's outline in picture coordinates; the overlay paints it.
class IMeasureOutline {
public:
    virtual ~IMeasureOutline() = default;
    // base: a construction line, drawn dotted in the item's own colour.
    virtual void Segment(MeasurePoint a, MeasurePoint b, bool base) = 0;
    // Open: a closed outline repeats its first point at the end.
    virtual void Polyline(const MeasurePointD* points, int n) = 0;
    virtual void Circle(MeasurePoint center, double radius) = 0;
};

struct MeasureLabelLine {
    const char* prefix;
    MeasureValueColumn column;
};

constexpr int MAX_LABEL_LINES = 4;

// A circle's drag handles.
constexpr int CIRCLE_CENTER_HANDLE = 0, CIRCLE_RADIUS_HANDLE = 1, CIRCLE_LABEL_HANDLE = 2;

// Within HANDLE_HALF of the circle's rim.
bool NearRim(const MeasureItem& circle, MeasurePoint p);

// One field of a type's data line in the data file: a point (two integers), a
// value ("%f") or the polygon's vertex count, at its place in the record.
enum MeasureFileFieldKind { FILE_POINT, FILE_VALUE, FILE_VERTEX_COUNT };

struct MeasureFileField {
    MeasureFileFieldKind kind;
    size_t offset;  // of the MeasurePoint, double or int32_t in MeasureItem
};

constexpr int MAX_FILE_FIELDS = 6;

// What a type writes after its style and bounds lines: one data line with
// SubNo sub, then, for the polygon, a line per vertex with its index as SubNo.
struct MeasureFileLayout {
    int sub;
    int fieldCount;
    MeasureFileField fields[MAX_FILE_FIELDS];
    bool vertexLines;
};

// Fields a line of this layout with this SubNo has, its first three included;
// 3 for a line that is only read for its type.
int FileFieldsNeeded(const MeasureFileLayout& layout, int sub);

// The selection an item is exchanged as with other programs (the ImageJ ROI
// set), in picture coordinates.
enum MeasureSelectionKind {
    SELECTION_LINE,     // p1 to p2
    SELECTION_ANGLE,    // points: first arm end, vertex, second arm end
    SELECTION_RECT,     // the box
    SELECTION_OVAL,     // the box
    SELECTION_ELLIPSE,  // p1 and p2 the ends of the major axis, ratio the minor over it; points its outline
    SELECTION_POLYGON,  // points: the vertices
};

struct MeasureSelection {
    MeasureSelectionKind kind = SELECTION_LINE;
    MeasurePointD p1, p2;
    double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
    double ratio = 0.0;
    std::vector<MeasurePointD> points;
};

// Values an item keeps beside its geometry (its results), by their offsets.
constexpr int MAX_STORED_VALUES = 2;
struct MeasureStoredValues {
    int count;
    size_t offsets[MAX_STORED_VALUES];  // of doubles in MeasureItem
};

struct MeasureTypeInfo {
    int32_t type;
    const char* name;  // results pane and exports
    MeasurePoint (*labelPosition)(const MeasureItem&);
    // The points that carry a handle square on the selected item.
    std::vector<MeasurePoint> (*handlePoints)(const MeasureItem&);
    // Sets the columns that apply, lengths times f and areas times f twice.
    void (*values)(const MeasureItem&, double f, MeasureValues&);
    void (*outline)(const MeasureItem&, IMeasureOutline&);
    // Picked on its lines (the outline's segments) rather than its bounds.
    bool pickedOnLines;
    // Edit mode: the handle a drag that starts at anchor moves (0: the whole
    // item), and the drag of that handle by dx, dy with the values recomputed.
    int (*dragHandle)(const MeasureItem&, MeasurePoint anchor);
    void (*drag)(MeasureItem&, int handle, MeasurePoint cursor, int dx, int dy);
    // The label's lines with the results shown.
    int labelLineCount;
    MeasureLabelLine labelLines[MAX_LABEL_LINES];
    // Which line gives the label's width, and how many line spacings its
    // height is (0: the text's own height).
    int labelWidthLine;
    int labelHeightLines;
    MeasureFileLayout file;
    // The selection that stands for the item in a ROI set.
    void (*selection)(const MeasureItem&, MeasureSelection&);
    // The numbers the item's routine takes, from which an item read back is
    // rebuilt; fromGeometry fails when they describe no item of the type
    // (the type code itself is set by the caller).
    std::vector<double> (*geometry)(const MeasureItem&);
    bool (*fromGeometry)(MeasureItem&, const std::vector<double>&);
    // The results as stored: a data file's values are taken as they stand,
    // never recomputed, so an exchange carries them.
    MeasureStoredValues stored;
    // Edit mode shows its handle on the rim (the circles) rather than on
    // its handle points.
    bool handleOnRim;
};

// nullptr for a code no row describes.
const MeasureTypeInfo* MeasureTypeOf(int type);
// The item of a type its geometry numbers describe; false for a code no row
// describes or numbers that describe no item.
bool ItemFromGeometry(int type, const std::vector<double>& geometry, MeasureItem& item);
// The item's stored results, as its row lists them; none for a code no row describes.
std::vector<double*> StoredValues(MeasureItem& item);
// Every row, in the order of the type codes.
std::span<const MeasureTypeInfo> MeasureTypeTable();
