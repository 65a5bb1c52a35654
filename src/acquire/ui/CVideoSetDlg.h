#pragma once
// "動画設定": the frame rate and frame size of the next recording.
#include <QDialog>

class CVideoRecorder;
class QComboBox;

class CVideoSetDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 321, IDC_RATE = 1031, IDC_SIZE = 1032 };

    // Fills the lists from the recorder's offered rates and sizes and selects
    // its current ones.
    explicit CVideoSetDlg(const CVideoRecorder& recorder, QWidget* parent = nullptr);

    int selectedRate = 0;
    int selectedSize = 0;

    QComboBox* rateList = nullptr;
    QComboBox* sizeList = nullptr;

public slots:
    void accept() override;
};
