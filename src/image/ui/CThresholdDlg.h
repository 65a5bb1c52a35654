#pragma once
// The small captionless popup that sets the black-and-white threshold: a
// slider, a digits-only edit field and an up-down control. Every change of
// the field's text is sent to the image view as IMAGE_NOTIFY_MESSAGE 1.
#include <QDialog>
#include <QRect>

class CImageNotifyTarget;
class CUpDownCtrl;
class QFrame;
class QLineEdit;
class QSlider;

class CThresholdDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 131;
    static constexpr int IDC_EDIT = 1014;
    static constexpr int IDC_SPIN = 1015;
    static constexpr int IDC_SLIDER = 1016;
    static constexpr int DEFAULT_THRESHOLD = 128;
    static constexpr int MAX_THRESHOLD = 255;

    explicit CThresholdDlg(QWidget* parent = nullptr);

    // Where the values go; nowhere until set.
    void SetNotifyTarget(CImageNotifyTarget* target) { owner = target; }

    // Moves the slider to value, shows it in the field and applies it.
    void SetThreshold(int value);
    int Threshold() const { return threshold; }

    // The position the popup takes inside the top-right corner of the view
    // whose screen rectangle is given.
    QPoint CornerPosition(const QRect& viewScreenRect) const;
    // Shown by 白黒: a hidden popup first moves to the corner of the view; a
    // visible one stays where it is. Then it becomes the active window.
    void ShowInCorner(const QRect& viewScreenRect);

    QSlider* slider = nullptr;
    QLineEdit* edit = nullptr;
    CUpDownCtrl* spin = nullptr;

private:
    void OnSliderAction(int action);
    void OnSliderReleased();
    void ApplyText();
    void OnEditingFinished();
    void Notify();

    CImageNotifyTarget* owner = nullptr;
    QFrame* frame = nullptr;
    int threshold = DEFAULT_THRESHOLD;
};
