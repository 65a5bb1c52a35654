#include "image/ui/CThresholdDlg.h"

#include "platform/CImageNotify.h"
#include "image/ui/CUpDownCtrl.h"
#include "platform/CPrompter.h"
#include "platform/ui/CModalRunner.h"

#include <QFrame>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>

namespace {
// Dialog units of the dialog font in pixels: 4 horizontal and 8 vertical
// units per average character cell (6 x 13 pixels).
int DluX(int x) { return (x * 6 + 2) / 4; }
int DluY(int y) { return (y * 13 + 4) / 8; }
QRect DluRect(int x, int y, int w, int h) { return QRect(DluX(x), DluY(y), DluX(w), DluY(h)); }
}

CThresholdDlg::CThresholdDlg(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CThresholdDlg"));
    setModal(false);
    setFixedSize(DluX(182), DluY(32));

    // The thin border of a captionless popup.
    frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(1);
    frame->setGeometry(rect());

    slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("slider%1").arg(IDC_SLIDER));
    slider->setGeometry(DluRect(9, 9, 107, 13));
    slider->setTickPosition(QSlider::NoTicks);
    slider->setRange(0, 255);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setValue(threshold);

    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edit%1").arg(IDC_EDIT));
    edit->setGeometry(DluRect(121, 9, 45, 13));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setText(QString::number(threshold));

    spin = new CUpDownCtrl(this);
    spin->setObjectName(QStringLiteral("spin%1").arg(IDC_SPIN));
    spin->setGeometry(DluRect(166, 9, 11, 13));
    spin->SetRange(0, 255);
    spin->SetBuddy(edit);

    connect(slider, &QSlider::actionTriggered, this, &CThresholdDlg::OnSliderAction);
    connect(slider, &QSlider::sliderReleased, this, &CThresholdDlg::OnSliderReleased);
    connect(edit, &QLineEdit::textChanged, this, &CThresholdDlg::ApplyText);
    connect(edit, &QLineEdit::editingFinished, this, &CThresholdDlg::OnEditingFinished);
}

void CThresholdDlg::OnSliderAction(int action)
{
    // Page steps and the thumb (dragged or set) show the new position; line
    // steps of the arrow keys leave the field, and so the threshold, alone.
    switch (action) {
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderMove:
        edit->setText(QString::number(slider->sliderPosition()));
        break;
    default:
        break;
    }
}

void CThresholdDlg::OnSliderReleased() { edit->setText(QString::number(slider->sliderPosition())); }

void CThresholdDlg::SetThreshold(int value)
{
    threshold = value;
    slider->setValue(value);
    const QString text = QString::number(value);
    if (edit->text() != text)
        edit->setText(text);  // applies through the text change
    else
        ApplyText();
}

void CThresholdDlg::ApplyText()
{
    const QString text = edit->text();
    // An empty field is a value being typed; it is judged when the field is left.
    if (text.isEmpty())
        return;
    bool ok = false;
    const int value = text.toInt(&ok);
    // Digits only: what does not fit an integer is above the range too.
    if (!ok || value > MAX_THRESHOLD) {
        edit->setText(QString::number(MAX_THRESHOLD));  // applies through the text change
        return;
    }
    threshold = value;
    if (slider->value() != value)
        slider->setValue(value);
    Notify();
}

void CThresholdDlg::OnEditingFinished()
{
    if (!edit->text().isEmpty())
        return;
    Prompter().MessageBox(QStringLiteral("整数を入力してください。"), PB_OK, PI_WARNING);
    // The previous value comes back and is applied again.
    edit->setText(QString::number(threshold));
}

void CThresholdDlg::Notify()
{
    if (owner)
        owner->SendImageNotify(IMAGE_NOTIFY_THRESHOLD, threshold);
}

QPoint CThresholdDlg::CornerPosition(const QRect& r) const
{
    // The right edge as Windows counts it: one past the last pixel.
    const int right = r.x() + r.width();
    return QPoint(right - 2 - width(), r.top() + 1);
}

void CThresholdDlg::ShowInCorner(const QRect& viewScreenRect)
{
    ShowInFront(*this, CornerPosition(viewScreenRect));
}
