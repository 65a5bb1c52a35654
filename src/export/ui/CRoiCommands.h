#pragma once
// ImageJ ROI sets from the 測定 menu: ID_MEASURE_EXPORT_ROI writes the
// measurements and counting marks of the picture on screen as a set;
// ID_MEASURE_IMPORT_ROI adds the selections of a set (or of one .roi file)
// to them, naming in one message what no measurement can hold.
class CImageDocument;
class CImageView;
class CSystemProperty;

class CRoiCommands {
public:
    static void Register(CImageView& view, CImageDocument& document, const CSystemProperty& settings);
    // Nothing happens without items or marks; asks before replacing a file.
    static void Export(CImageDocument& document, const CSystemProperty& settings);
    // Items and marks go into the document the view shows.
    static void Import(CImageView& view, CImageDocument& document, const CSystemProperty& settings);
};
