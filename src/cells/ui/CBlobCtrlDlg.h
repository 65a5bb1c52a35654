#pragma once
// "セル計測": the modeless dialog of the cell measurement. It holds the
// settings, asks the main frame to binarise and label (CELL_MEASURE_MESSAGE) and
// lists the blobs found in the units of the active scale.
#include "cells/CCellMeasure.h"
#include "cells/CKepImageProc.h"

#include <QDialog>
#include <functional>

class CAreaHistogram;
class CSystemProperty;
class CUpDownCtrl;
class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableWidget;

// Codes (notifyCode) of CELL_MEASURE_MESSAGE.
enum CellMeasureRequest {
    CELL_EXECUTE = 1,      // notifyArg: level, or -1 for automatic
    CELL_SELECT_ROW = 2,   // notifyArg: list row
    CELL_LEVEL = 3,        // notifyArg: level
    CELL_CANCEL = 4,
};

class CBlobCtrlDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 153;

    // The areas are read and listed in the units of the settings' scale.
    explicit CBlobCtrlDlg(CSystemProperty& settings, QWidget* parent = nullptr);

    CellSettings settings;
    // The last run's blobs: what the list, the overlay and 保存 show, kept
    // until the next run.
    CKepImageProc blobProc;

    // CELL_MEASURE_MESSAGE to the main frame, sent synchronously.
    std::function<intptr_t(int notifyCode, intptr_t notifyArg)> sendToFrame;

    // Reads the controls into the settings; false (with the standard
    // message) when a number field is empty or out of range.
    bool ReadControls();
    // Writes the settings into the controls.
    void WriteControls();

    void Execute();           // 実　行
    void FillResults();
    // The histogram and the summary of these areas (in unit, "μm2").
    void ShowAreaSummary(const std::vector<double>& areas, const QString& unit);
    void SetLevelFromRun(int level);  // the threshold the frame used
    void Save();              // 保存

private:
    CSystemProperty& systemProperty;

public:
    QButtonGroup* borderGroup = nullptr;
    QButtonGroup* colorGroup = nullptr;
    QButtonGroup* holesGroup = nullptr;
    QButtonGroup* scanGroup = nullptr;
    QButtonGroup* levelModeGroup = nullptr;
    QLineEdit* maxCountEdit = nullptr;
    QLineEdit* areaMinEdit = nullptr;
    QLineEdit* areaMaxEdit = nullptr;
    QLineEdit* levelEdit = nullptr;
    CUpDownCtrl* levelSpin = nullptr;
    QSlider* levelSlider = nullptr;
    QTableWidget* results = nullptr;
    // Beside the list: the areas' histogram and their n, mean, SD, min, max.
    CAreaHistogram* histogram = nullptr;
    QTableWidget* areaSummary = nullptr;
    QPushButton* executeButton = nullptr;
    QPushButton* saveButton = nullptr;

public slots:
    void reject() override;  // Escape or the close box

private:
    void OnLevelModeClicked();
    void OnLevelTextChanged();
    void OnResultClicked();
    intptr_t Send(int notifyCode, intptr_t notifyArg);
    bool writing = false;
};
