#pragma once
// "画像合成": collects a focus stack, fuses it into one sharp image with a
// 5 x 5 window, shows the result and saves what the frame shows. The frame
// only ever shrinks to the pictures drawn in it.
#include "compose/ui/CImageSourcesDlg.h"

class CImageComposeDlg : public CImageSourcesDlg {
    Q_OBJECT
public:
    static constexpr int WINDOW_HALF = 2;

    // initial: the image on screen, shown until a source is added.
    explicit CImageComposeDlg(const CImageMem& initial, QWidget* parent = nullptr);

    void OnRun() override;

protected:
    QRect FitArea() const override { return frameRect; }
};
