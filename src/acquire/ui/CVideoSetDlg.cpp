/*
 * Lets the operator choose a rate and a size by position in the recorder's tables. The constructor
 * only reads the recorder, and accept copies the two list positions into selectedRate and
 * selectedSize. The caller reads these after an accepted result and hands them to ApplySettings.
 */
#include "acquire/ui/CVideoSetDlg.h"

#include "acquire/CVideoRecorder.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

CVideoSetDlg::CVideoSetDlg(const CVideoRecorder& recorder, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("動画設定"));
    selectedRate = recorder.rateIndex;
    selectedSize = recorder.sizeIndex;

    rateList = new QComboBox(this);
    rateList->setObjectName(QStringLiteral("rateList"));
    for (int i = 0; i < recorder.rateCount; ++i)
        rateList->addItem(QString::fromUtf8(recorder.rateTable[i].label));
    // A stored index past the end of the list leaves the box without a selection: with three
    // rates, index 2 selects the last and index 3 becomes -1.
    rateList->setCurrentIndex(selectedRate < rateList->count() ? selectedRate : -1);

    sizeList = new QComboBox(this);
    sizeList->setObjectName(QStringLiteral("sizeList"));
    for (int i = 0; i < recorder.sizeCount; ++i)
        sizeList->addItem(QString::fromUtf8(recorder.sizeTable[i].label));
    sizeList->setCurrentIndex(selectedSize < sizeList->count() ? selectedSize : -1);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("フレーム率 ："), rateList);
    form->addRow(QStringLiteral("画像サイズ ："), sizeList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CVideoSetDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CVideoSetDlg::reject);
    form->addRow(buttons);
}

void CVideoSetDlg::accept()
{
    // Copied only on OK, so after キャンセル both members still hold the recorder's values from the
    // constructor.
    selectedRate = rateList->currentIndex();
    selectedSize = sizeList->currentIndex();
    QDialog::accept();
}
