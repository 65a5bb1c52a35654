#pragma once
// "計測数値設定": the number of decimals of every displayed value.
#include <QDialog>

class QLineEdit;
class CUpDownCtrl;

class CDataPropertyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDataPropertyDlg(int decimals, QWidget* parent = nullptr);
    int decimals;  // opened on; once accepted, what was chosen
    QLineEdit* decimalsEdit() const { return edit; }
    CUpDownCtrl* decimalsSpin() const { return spin; }

public slots:
    void accept() override;

private:
    QLineEdit* edit;
    CUpDownCtrl* spin;
};
