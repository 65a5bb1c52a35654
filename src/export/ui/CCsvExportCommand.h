#pragma once
// ID_MEASURE_EXPORT_CSV on the image view: asks for a file name and writes the
// measurements of the image on screen there as CSV.
class CImageMeasure;
class CImageView;
class CSystemProperty;

class CCsvExportCommand {
public:
    static void Register(CImageView& view, CImageMeasure& store, const CSystemProperty& settings);
    // Nothing happens without items; a file that cannot be written is reported.
    static void Run(const CImageMeasure& store, const CSystemProperty& settings);
};
