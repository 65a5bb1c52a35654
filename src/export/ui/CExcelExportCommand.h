#pragma once
// ID_MEASURE_EXPORT_EXCEL on the image view: the document's measurement
// store goes to a new workbook with the active scale.
class CImageMeasure;
class CImageView;
class CSystemProperty;

class CExcelExportCommand {
public:
    // Off while the measurements are hidden.
    static void Register(CImageView& view, CImageMeasure& store, CSystemProperty& settings);
};
