/*
 * Dialog whose decimals member carries the value in and out: set it before the dialog is shown,
 * read it after it was accepted.
 */
#pragma once
// "計測数値設定": the number of decimals of every displayed value.
#include <QDialog>

class QLineEdit;
class CUpDownCtrl;

class CDataPropertyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDataPropertyDlg(QWidget* parent = nullptr);
    int decimals = 1;
    QLineEdit* decimalsEdit() const { return edit; }
    CUpDownCtrl* decimalsSpin() const { return spin; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Prepare();
    QLineEdit* edit;
    CUpDownCtrl* spin;
    // Set once the field has been filled from decimals; later changes to decimals no longer reach
    // the field.
    bool prepared = false;
};
