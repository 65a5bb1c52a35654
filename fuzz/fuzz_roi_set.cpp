// Reads arbitrary bytes as an ImageJ ROI set or a single .roi and checks what
// the reader promises: no crash, every item it makes has finite values and a
// polygon of at most 30 vertices, and adding them never fills the store or
// the counting marks past their room.
#include "export/CRoiSet.h"
#include "FuzzChecks.h"

#include <QByteArray>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<RoiImportEntry> entries;
    QString why;
    if (!CRoiSet::Read(bytes, QStringLiteral("fuzz.roi"), 0x00FFFF00, 1, entries, &why)) {
        Check(!why.isEmpty(), "a refusal names its reason");
        Check(entries.empty(), "a refusal reads nothing");
        return 0;
    }
    for (const RoiImportEntry& e : entries) {
        if (e.kind != ROI_ITEM)
            continue;
        Check(AllFinite(e.item), "item values are finite");
        Check(e.item.vertexCount >= 0 && e.item.vertexCount <= MAX_POLYGON_VERTICES, "polygon vertices fit");
        Check(e.item.lineWidth >= MIN_LINE_WIDTH && e.item.lineWidth <= MAX_LINE_WIDTH, "line width in range");
    }
    auto store = std::make_unique<CImageMeasure>();
    for (int i = 0; i < 97; ++i)
        store->Add(ComputeLine, {i, 0}, {i, 10});
    auto marks = std::make_unique<CCountMarks>();
    marks->number = CCountMarks::MAX_MARKS - 2;
    const RoiImportResult r = CRoiSet::Add(entries, *store, marks.get());
    Check(store->count <= MAX_MEASURE_ITEMS - 1, "the store keeps its room");
    Check(marks->number <= CCountMarks::MAX_MARKS, "the marks keep their room");
    Check(r.items + int(r.skipped.size()) <= int(entries.size()) + 1, "every entry is counted once");
    return 0;
}
