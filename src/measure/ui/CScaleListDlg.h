#pragma once
// スケール設定一覧: the scales in use, with the active one marked, and the
// buttons that make one active, remove one or take over edited values.
#include <QDialog>
#include <functional>

class CSystemProperty;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CScaleListDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 319;
    static constexpr int IDC_LIST = 1015;
    static constexpr int IDC_NAME = 1026;
    static constexpr int IDC_FACTOR = 1008;
    static constexpr int IDC_UNIT = 1006;
    static constexpr int IDC_INTERVAL = 1009;
    static constexpr int IDC_ACTIVATE = 1018;
    static constexpr int IDC_DELETE = 1016;
    static constexpr int IDC_UPDATE = 1019;

    explicit CScaleListDlg(CSystemProperty& property, QWidget* parent = nullptr);

    // Called after a change that the image must show at once (更新).
    std::function<void()> repaintOwner;

    void FillList();
    // The row the buttons act on: focused, selected and in use; -1 otherwise.
    int ActionRow() const;
    void OnRowClicked(int row);
    void OnActivate();
    void OnDelete();
    void OnUpdate();

    QTableWidget* list = nullptr;
    QGroupBox* group = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* factorEdit = nullptr;
    QComboBox* unitCombo = nullptr;
    QLineEdit* intervalEdit = nullptr;
    QPushButton* activateButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* closeButton = nullptr;

private:
    void SelectRow(int row);

    CSystemProperty& property;
    // The factor as the group showed it ("%.6f") and the exact one behind it:
    // an update that leaves the text alone keeps every digit.
    QString shownFactorText;
    double shownFactor = 0;
};
