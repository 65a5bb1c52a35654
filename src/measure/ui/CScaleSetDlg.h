#pragma once
// スケール設定: turns a distance measured on the image into a new scale from
// the true length the user types.
#include <QDialog>

class CSystemProperty;

// Runs the dialog modally for a measured distance and adds the scale it
// defines; false when it is cancelled.
bool DefineScaleFromDistance(QWidget* parent, double distance, CSystemProperty& properties);

class CSystemProperty;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CScaleSetDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 315;
    static constexpr int IDC_LENGTH = 1004;
    static constexpr int IDC_PIXELS = 1005;
    static constexpr int IDC_UNIT = 1006;
    static constexpr int IDC_NAME = 1007;

    // distance: the exact measured distance in image pixels.
    explicit CScaleSetDlg(double distance, QWidget* parent = nullptr);

    // Takes over the fields; a length that is no number is reported and the
    // dialog stays open.
    void accept() override;

    // After OK: adds the scale to the table and makes it active. 1 when it was
    // added, 0 when nothing changed (no length, no distance, no room).
    int AddTo(CSystemProperty& property) const;

    double Distance() const { return distance; }
    double Length() const { return length; }
    int Unit() const { return unit; }
    QString Name() const { return name; }

    QLineEdit* lengthEdit = nullptr;
    QLabel* pixelsLabel = nullptr;
    QComboBox* unitCombo = nullptr;
    QLineEdit* nameEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    double distance = 0;
    double length = 0;
    int unit = 0;
    QString name;
};

// The unit choices of the scale dialogs, in full-width letters.
QStringList ScaleUnitChoices();
// Reads a decimal number as the dialogs' number fields take it (surrounding
// blanks allowed); false for anything else.
bool ParseDialogNumber(const QString& text, double* value);
