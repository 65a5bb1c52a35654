// Reads arbitrary bytes as a measurement data file into a store that already
// holds items, and checks what the reader promises: no crash, nothing outside
// the 100 slots, no non-finite value, a damaged file leaves the store as it
// was, and whatever was read writes and reads back unchanged.
#include "measure/CImageMeasure.h"
#include "FuzzChecks.h"

#include <QBuffer>
#include <QByteArray>

namespace {
const CImageMeasure& Template()
{
    static CImageMeasure t = [] {
        CImageMeasure m;
        const MeasurePoint sq[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        m.Add(ComputeLine, {1, 2}, {30, 40});
        m.Add(ComputeEllipse, {0, 0}, {20, 0}, {10, 5});
        m.Add(ComputePolygon, sq, 4);
        m.Add(ComputeAngle, {10, 0}, {0, 0}, {0, 10});
        return m;
    }();
    return t;
}

QByteArray Written(const CImageMeasure& m)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    Check(m.WriteMeasureData(buf) == 0, "writing to memory");
    // Drop the date and time lines: they may differ between two writes.
    int cut = 0;
    for (int k = 0; k < 2; ++k)
        cut = out.indexOf('\n', cut) + 1;
    return out.mid(cut);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);

    CImageMeasure m;
    m = Template();
    MeasureReadError error;
    const int rc = m.ReadMeasureData(in, &error);
    Check(rc == CImageMeasure::READ_OK || rc == CImageMeasure::READ_FORMAT_ERROR, "result code");
    Check(m.count >= 0 && m.count <= MAX_MEASURE_ITEMS, "count within the slots");
    for (const MeasureItem& it : m.items) {
        Check(AllFinite(it), "finite values");
        Check(it.vertexCount >= 0 && it.vertexCount <= MAX_POLYGON_VERTICES, "vertex count");
    }
    if (rc == CImageMeasure::READ_FORMAT_ERROR) {
        Check(error.line > 0, "error line");
        Check(m.count == Template().count, "count kept");
        for (int i = 0; i < MAX_MEASURE_ITEMS; ++i)
            Check(m.items[i] == Template().items[i], "slots kept");
        return 0;
    }

    // Round trip: what was read is written, read into an empty store and
    // written again, to the same text.
    const QByteArray first = Written(m);
    QByteArray again = "Date,2000/01/01\r\nTime,00:00:00\r\n" + first;
    QBuffer back(&again);
    back.open(QIODevice::ReadOnly);
    CImageMeasure r;
    Check(r.ReadMeasureData(back, nullptr) == CImageMeasure::READ_OK, "reading back");
    Check(r.count == m.count, "count read back");
    Check(Written(r) == first, "round trip");
    return 0;
}
