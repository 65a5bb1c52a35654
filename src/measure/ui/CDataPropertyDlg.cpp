/*
 * Asks for the number of decimals in a text field with a spin control beside it; the field opens
 * on the current number, and accept() puts a valid entry back into decimals.
 */
#include "measure/ui/CDataPropertyDlg.h"

#include "measure/ui/IntegerField.h"
#include "platform/ui/DialogButtons.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include "image/ui/CUpDownCtrl.h"

CDataPropertyDlg::CDataPropertyDlg(int initialDecimals, QWidget* parent)
    : QDialog(parent), decimals(initialDecimals)
{
    setWindowTitle(QString::fromUtf8("計測数値設定"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("小数点桁数"), this), 0, 0);
    edit = new QLineEdit(this);
    spin = new CUpDownCtrl(this);
    spin->SetBuddy(edit);
    spin->SetRange(0, 4);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(spin, 0, 2);
    grid->addWidget(MakeOkCancel(*this).box, 1, 0, 1, 3);
    edit->setText(QString::number(decimals));
}

void CDataPropertyDlg::accept()
{
    int v = decimals;
    // A refused entry leaves the dialog open and decimals unchanged, because QDialog::accept() is
    // not reached.
    if (!ReadIntegerInRange(*edit, 0, 4, v))
        return;
    decimals = v;
    QDialog::accept();
}
