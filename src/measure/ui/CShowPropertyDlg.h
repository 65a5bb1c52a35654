#pragma once
// "表示設定": the colour and line width of new items, of restyled items, or
// (width 0 or less: colour only) of the counting marks.
#include "settings/CSystemProperty.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class CUpDownCtrl;

class CShowPropertyDlg : public QDialog {
    Q_OBJECT
public:
    // Opens on colour and width; a width of 0 or less asks for the colour only.
    CShowPropertyDlg(COLORREF_T colour, int width, QWidget* parent = nullptr);

    // Runs the dialog from colour and width (width 0 or less: colour only);
    // true, and both hold what was chosen, when it is accepted. The colour
    // dialog's custom colours are those of settings (remembered from run to
    // run); none without settings.
    static bool Ask(QWidget* parent, COLORREF_T& colour, int& width, CSystemProperty* settings);

    // Opened on; once accepted, what was chosen.
    COLORREF_T color;
    int width;
    uint32_t* customColors = nullptr;  // the colour dialog's 16; null: not kept

    QPushButton* colorButton() const { return button; }
    QLineEdit* widthEdit() const { return edit; }
    CUpDownCtrl* widthSpin() const { return spin; }
    QLabel* widthLabel() const { return label; }

    // The colour shown by the button (chosen through the prompter's colour dialog).
    COLORREF_T ButtonColor() const { return shown; }
    void SetButtonColor(COLORREF_T c);

public slots:
    void accept() override;
    void ChooseColor();

private:
    QPushButton* button;
    QLineEdit* edit;
    CUpDownCtrl* spin;
    QLabel* label;
    COLORREF_T shown = 0;
};
