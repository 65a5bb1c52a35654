#pragma once
// ID_MEASURE_EXPORT_EXCEL on the image view: the application's measurement
// store goes to a new workbook with the active scale.
class CImageView;

class CExcelExportCommand {
public:
    // Tool mode in which the measurements are hidden; the command is off then.
    static constexpr int HIDDEN_TOOL_MODE = 11;

    static void Register(CImageView& view);
};
