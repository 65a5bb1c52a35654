#pragma once
// "画像連結": collects overlapping images and joins them into one panorama,
// shows the result and saves what the frame shows. Every picture is fitted
// into the full frame area again.
#include "compose/ui/CImageSourcesDlg.h"

class CImageJoinDlg : public CImageSourcesDlg {
    Q_OBJECT
public:
    explicit CImageJoinDlg(const CImageMem& initial, QWidget* parent = nullptr);

    void OnRun() override;
    // The reason a join failed, for the operator.
    static QString JoinFailureText(int code);

    // The picture frame's rectangle when the dialog opened.
    QRect initialFrameRect;

protected:
    QRect FitArea() const override { return initialFrameRect; }
};
