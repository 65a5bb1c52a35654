#pragma once
// The OK and キャンセル buttons every dialog of ours ends with.
class QDialog;
class QDialogButtonBox;
class QPushButton;

struct OkCancelButtons {
    QDialogButtonBox* box;  // a child of the dialog, for its layout to place
    QPushButton* ok;
    QPushButton* cancel;
};

// Makes the buttons; OK calls the dialog's accept (its override, which may
// refuse), キャンセル its reject.
OkCancelButtons MakeOkCancel(QDialog& dialog);
