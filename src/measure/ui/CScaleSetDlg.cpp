/*
 * Asks for the true length of a measured distance and passes both to the settings as a new scale.
 * DefineScaleFromDistance runs the dialog; accept checks the input and fills length, unit and
 * name, and only then does AddTo hand them over. Until accept succeeds, length stays 0. The unit
 * list and the number parser also serve the scale list dialog.
 */
#include "measure/ui/CScaleSetDlg.h"

#include "platform/CPrompter.h"
#include "platform/ui/CModalRunner.h"
#include "platform/ui/DialogButtons.h"
#include "settings/CSystemProperty.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

// The position in this list is the unit number stored with a scale, so reordering the entries
// would change the meaning of scales already stored.
QStringList ScaleUnitChoices()
{
    return {QStringLiteral("μｍ"), QStringLiteral("ｍｍ"), QStringLiteral("ｃｍ")};
}

bool ParseDialogNumber(const QString& text, double* value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

CScaleSetDlg::CScaleSetDlg(double measured, QWidget* parent) : QDialog(parent), distance(measured)
{
    setWindowTitle(QStringLiteral("スケール設定"));
    setObjectName(QStringLiteral("CScaleSetDlg"));

    lengthEdit = new QLineEdit(QStringLiteral("0"), this);
    lengthEdit->setObjectName(QStringLiteral("edit%1").arg(IDC_LENGTH));
    // The number shown is truncated; the factor uses the exact distance.
    pixelsLabel = new QLabel(QString::number(static_cast<long long>(std::trunc(measured))), this);
    pixelsLabel->setObjectName(QStringLiteral("static%1").arg(IDC_PIXELS));
    unitCombo = new QComboBox(this);
    unitCombo->setObjectName(QStringLiteral("combo%1").arg(IDC_UNIT));
    unitCombo->addItems(ScaleUnitChoices());
    unitCombo->setCurrentIndex(0);
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("edit%1").arg(IDC_NAME));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("長さ"), lengthEdit);
    form->addRow(QStringLiteral("画素数"), pixelsLabel);
    form->addRow(QStringLiteral("単位"), unitCombo);
    form->addRow(QStringLiteral("名称"), nameEdit);

    const OkCancelButtons buttons = MakeOkCancel(*this);
    okButton = buttons.ok;
    cancelButton = buttons.cancel;
    okButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons.box);
}

void CScaleSetDlg::accept()
{
    double value = 0;
    if (!ParseDialogNumber(lengthEdit->text(), &value)) {
        Prompter().MessageBox(QStringLiteral("数値を入力してください。"), PB_OK, PI_WARNING);
        lengthEdit->setFocus();
        lengthEdit->selectAll();
        return;
    }
    // Catches negative lengths as well as 0.
    if (!(value > 0)) {
        // A length of 0 would make no scale; say so rather than close as if done.
        Prompter().MessageBox(QStringLiteral("0より大きい長さを入力してください。"), PB_OK, PI_WARNING);
        lengthEdit->setFocus();
        lengthEdit->selectAll();
        return;
    }
    if (!(distance > 0)) {
        // Both points on one spot: nothing to calibrate from, whatever is typed.
        Prompter().MessageBox(QStringLiteral("計測した距離が0のため、スケールを設定できません。"), PB_OK, PI_WARNING);
        QDialog::reject();
        return;
    }
    length = value;
    // With no unit chosen the index is -1, which becomes 0, the first unit.
    unit = std::max(0, unitCombo->currentIndex());
    name = nameEdit->text();
    QDialog::accept();
}

int CScaleSetDlg::AddTo(CSystemProperty& property) const
{
    // The warning appears only if the full table is the sole obstacle. With an empty name or a
    // missing length, AddScale is called and its result returned.
    if (distance > 0 && length > 0 && property.ScaleCnt >= CSystemProperty::MAX_SCALES && !name.isEmpty()) {
        // The table is full; tell the user rather than dropping the scale silently.
        Prompter().MessageBox(QStringLiteral("スケールは%1個まで登録できます。スケール一覧で不要なスケールを削除してください。")
                                  .arg(CSystemProperty::MAX_SCALES),
                              PB_OK, PI_WARNING);
        return 0;
    }
    return property.AddScale(distance, length, unit, name);
}

bool DefineScaleFromDistance(QWidget* parent, double distance, CSystemProperty& properties)
{
    CScaleSetDlg dlg(distance, parent);
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    // The result is not passed on, so true means the dialog was accepted, even if a full table
    // kept the scale out.
    dlg.AddTo(properties);
    return true;
}
