/*
 * Lets the operator pick a colour and, when there is one to set, a line width in a modal dialog.
 * The picked colour is held in shown and reaches color only in accept, so color and width keep
 * their opening values until then. Ask copies both to its caller only after an accepted run; a
 * cancelled one leaves the caller's variables as they were.
 */
#include "measure/ui/CShowPropertyDlg.h"

#include "settings/CSystemProperty.h"
#include "measure/MeasureItem.h"
#include "measure/ui/IntegerField.h"
#include "platform/CPrompter.h"
#include "platform/ui/CModalRunner.h"
#include "platform/ui/DialogButtons.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "image/ui/CUpDownCtrl.h"

CShowPropertyDlg::CShowPropertyDlg(COLORREF_T initialColour, int initialWidth, QWidget* parent)
    : QDialog(parent), color(initialColour), width(initialWidth)
{
    setWindowTitle(QString::fromUtf8("表示設定"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("表示色"), this), 0, 0);
    button = new QPushButton(QStringLiteral("color"), this);
    button->setMinimumWidth(90);
    grid->addWidget(button, 0, 1, 1, 2);
    label = new QLabel(QString::fromUtf8("線幅"), this);
    grid->addWidget(label, 1, 0);
    edit = new QLineEdit(this);
    spin = new CUpDownCtrl(this);
    spin->SetBuddy(edit);
    spin->SetRange(MIN_LINE_WIDTH, MAX_LINE_WIDTH);
    grid->addWidget(edit, 1, 1);
    grid->addWidget(spin, 1, 2);
    grid->addWidget(MakeOkCancel(*this).box, 2, 0, 1, 3);
    connect(button, &QPushButton::clicked, this, &CShowPropertyDlg::ChooseColor);
    SetButtonColor(color);
    // accept tests the same width > 0, so a hidden, empty field is never read.
    const bool widthShown = width > 0;
    label->setVisible(widthShown);
    edit->setVisible(widthShown);
    spin->setVisible(widthShown);
    if (widthShown)
        edit->setText(QString::number(width));
}

bool CShowPropertyDlg::Ask(QWidget* parent, COLORREF_T& colour, int& width, CSystemProperty* settings)
{
    CShowPropertyDlg dlg(colour, width, parent);
    // Borrowed, not copied: custom colours edited through ChooseColor change in settings even if
    // this dialog is then cancelled.
    if (settings)
        dlg.customColors = settings->CustomizeColor;
    if (RunModal(dlg) != QDialog::Accepted)
        return false;
    colour = dlg.color;
    width = dlg.width;
    return true;
}

void CShowPropertyDlg::SetButtonColor(COLORREF_T c)
{
    shown = c;
    const QColor q(RgbRed(c), RgbGreen(c), RgbBlue(c));
    // Keeps the caption readable: white (lightness 255) gets black text, mid grey (128) gets
    // white.
    button->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                              .arg(q.name(), q.lightness() > 128 ? QStringLiteral("black") : QStringLiteral("white")));
}

void CShowPropertyDlg::ChooseColor()
{
    COLORREF_T c = shown;
    uint32_t dummy[16] = {};
    uint32_t* custom = customColors ? customColors : dummy;
    if (Prompter().ChooseColor(c, custom))
        SetButtonColor(c);
}

void CShowPropertyDlg::accept()
{
    if (width > 0) {
        int w = width;
        // A refused entry returns before QDialog::accept, so the dialog stays open with width and
        // color unchanged.
        if (!ReadIntegerInRange(*edit, MIN_LINE_WIDTH, MAX_LINE_WIDTH, w))
            return;
        width = w;
    }
    color = shown;
    QDialog::accept();
}
