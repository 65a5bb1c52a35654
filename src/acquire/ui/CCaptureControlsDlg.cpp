/*
 * Builds a settings dialog from the list of controls a capture device reports and keeps it in step
 * with the device. Each editor passes its change to Write, which sends it to the camera, puts the
 * outcome in the status line and then calls Refresh, so the editors show what the device holds
 * rather than what was asked for. Show fills the editors under the filling flag, which stops their
 * signals from coming back as new writes. ResetAll goes through the same Write path for each
 * default.
 */
#include "acquire/ui/CCaptureControlsDlg.h"

#include "acquire/CCaptureCamControl.h"

#include <algorithm>

#include <QCheckBox>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

// Only a reference to the camera is kept, so the camera must outlive the dialog.
CCaptureControlsDlg::CCaptureControlsDlg(CCaptureCamControl& cam, QWidget* parent) : QDialog(parent), camera(cam)
{
    setObjectName(QStringLiteral("CCaptureControlsDlg"));
    setWindowTitle(QString::fromUtf8("カメラ設定 - %1").arg(camera.DeviceName()));
    Build();
}

void CCaptureControlsDlg::Build()
{
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    int line = 0;
    for (const CaptureControl& c : camera.Controls()) {
        Row row;
        row.control = c;
        const uint32_t id = c.id;
        // A button carries its name itself and needs no label in the first column.
        if (c.type != CAPTURE_CONTROL_BUTTON)
            grid->addWidget(new QLabel(c.name + QLatin1Char(':'), this), line, 0);
        switch (c.type) {
        case CAPTURE_CONTROL_INT: {
            auto* slider = new QSlider(Qt::Horizontal, this);
            // Ranges are set before the signals are connected: a new range can move the current
            // value, and that must not reach the device.
            slider->setRange(c.minimum, c.maximum);
            slider->setSingleStep(std::max(1, c.step));
            slider->setPageStep(std::max(1, c.step) * 10);
            slider->setMinimumWidth(220);
            auto* number = new QSpinBox(this);
            number->setRange(c.minimum, c.maximum);
            number->setSingleStep(std::max(1, c.step));
            // A typed number is reported when editing ends, not after each digit; typing 120 would
            // otherwise also write 1 and 12.
            number->setKeyboardTracking(false);
            grid->addWidget(slider, line, 1);
            grid->addWidget(number, line, 2);
            row.editor = slider;
            row.number = number;
            // A drag lands anywhere; the device takes only its steps.
            const int step = std::max(1, c.step), low = c.minimum, high = c.maximum;
            // Rounds to the nearest step counted from the minimum. With low 1 and step 5, a drag
            // to 8 gives (8 - 1 + 2) / 5 * 5 = 5 and writes 6. Rounding up may pass the top of the
            // range, hence the limit to high.
            connect(slider, &QSlider::valueChanged, this, [this, id, step, low, high](int v) {
                Write(id, std::min(high, low + (v - low + step / 2) / step * step));
            });
            connect(number, &QSpinBox::valueChanged, this, [this, id](int v) { Write(id, v); });
            break;
        }
        case CAPTURE_CONTROL_BOOL: {
            auto* box = new QCheckBox(this);
            grid->addWidget(box, line, 1, 1, 2);
            row.editor = box;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { Write(id, on ? 1 : 0); });
            break;
        }
        case CAPTURE_CONTROL_MENU: {
            auto* list = new QComboBox(this);
            for (const CaptureMenuEntry& e : c.menu)
                list->addItem(e.name, e.value);
            grid->addWidget(list, line, 1, 1, 2);
            row.editor = list;
            // activated fires only when the user picks an entry, not when Show sets the index.
            connect(list, &QComboBox::activated, this, [this, id, list](int index) {
                Write(id, list->itemData(index).toInt());
            });
            break;
        }
        case CAPTURE_CONTROL_BUTTON: {
            auto* button = new QPushButton(c.name, this);
            // Otherwise Enter pressed in another editor could click this button and trigger the
            // action.
            button->setAutoDefault(false);
            grid->addWidget(button, line, 1, 1, 2);
            row.editor = button;
            connect(button, &QPushButton::clicked, this, [this, id] { Write(id, 1); });
            break;
        }
        }
        // The id as eight hexadecimal digits filled with zeros: 255 gives control_000000ff.
        row.editor->setObjectName(QStringLiteral("control_%1").arg(id, 8, 16, QLatin1Char('0')));
        rows.emplace(id, row);
        // The editors are connected by now; only the filling flag keeps these first values from
        // being written to the device.
        Show(rows.at(id), c);
        ++line;
    }
    if (rows.empty())
        grid->addWidget(new QLabel(QString::fromUtf8("このカメラには設定できる項目がありません。"), this), 0, 0);

    auto* buttons = new QHBoxLayout;
    auto* defaults = new QPushButton(QString::fromUtf8("既定値に戻す(&D)"), this);
    defaults->setObjectName(QStringLiteral("buttonDefaults"));
    defaults->setAutoDefault(false);
    defaults->setEnabled(!rows.empty());
    auto* close = new QPushButton(QString::fromUtf8("閉じる(&C)"), this);
    close->setObjectName(QStringLiteral("buttonClose"));
    close->setAutoDefault(false);
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(close);
    outer->addLayout(buttons);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("statusLine"));
    status->setFrameShape(QFrame::StyledPanel);
    status->setWordWrap(true);
    status->setMinimumHeight(status->fontMetrics().height() * 2 + 6);
    outer->addWidget(status);
    connect(defaults, &QPushButton::clicked, this, &CCaptureControlsDlg::ResetAll);
    // Closing undoes nothing, as values have been written while they were edited.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* CCaptureControlsDlg::Editor(uint32_t id) const
{
    const auto it = rows.find(id);
    return it == rows.end() ? nullptr : it->second.editor;
}

QString CCaptureControlsDlg::StatusText() const { return status->text(); }

void CCaptureControlsDlg::SetStatus(const QString& text) { status->setText(text); }

// Stores the new state in the row as well, because ResetAll reads its readOnly and inactive flags
// from there. A button has no value, so only its enabled state changes.
void CCaptureControlsDlg::Show(Row& row, const CaptureControl& now)
{
    // Filling the editors must not write the values back.
    filling = true;
    row.control = now;
    const bool editable = !now.readOnly && !now.inactive;
    row.editor->setEnabled(editable);
    if (auto* slider = qobject_cast<QSlider*>(row.editor)) {
        slider->setValue(now.value);
        row.number->setValue(now.value);
        row.number->setEnabled(editable);
    } else if (auto* box = qobject_cast<QCheckBox*>(row.editor)) {
        box->setChecked(now.value != 0);
    } else if (auto* list = qobject_cast<QComboBox*>(row.editor)) {
        // A value that is not in the menu gives index -1, which leaves the list without a
        // selection.
        list->setCurrentIndex(list->findData(now.value));
    }
    filling = false;
}

void CCaptureControlsDlg::Refresh()
{
    // Works only on rows made by Build: a control that appears later is ignored, and one no longer
    // listed keeps its last state.
    for (const CaptureControl& c : camera.Controls()) {
        const auto it = rows.find(c.id);
        if (it != rows.end())
            Show(it->second, c);
    }
}

// Does nothing while the editors are being filled or when the id has no row. Whatever the result,
// the rows are read back afterwards, so a refused value disappears from its editor.
void CCaptureControlsDlg::Write(uint32_t id, int value)
{
    const auto it = rows.find(id);
    if (filling || it == rows.end())
        return;
    const QString name = it->second.control.name;
    // Starts equal to the request, so a difference after a refusal means the camera reported
    // another value: asking for 7 and getting 6 names both in the message.
    int applied = value;
    const int r = camera.SetControl(id, value, &applied);
    switch (r) {
    case CAPTURE_CONTROL_OK:
        SetStatus(QString());
        break;
    case CAPTURE_CONTROL_REFUSED:
        SetStatus(applied != value
                      ? QString::fromUtf8("「%1」に %2 は設定できません。カメラは %3 にしました。").arg(name).arg(value).arg(applied)
                      : QString::fromUtf8("「%1」に %2 は設定できません。").arg(name).arg(value));
        break;
    case CAPTURE_CONTROL_BLOCKED:
        SetStatus(QString::fromUtf8("「%1」は今は変更できません (自動の設定が有効です)。").arg(name));
        break;
    case CAPTURE_CONTROL_UNKNOWN:
        SetStatus(QString::fromUtf8("「%1」はこのカメラにありません。").arg(name));
        break;
    default:
        SetStatus(QString::fromUtf8("「%1」を設定できませんでした。カメラの接続を確かめて下さい。").arg(name));
        break;
    }
    // What the device holds now, and which controls an automatic mode rules.
    Refresh();
}

// Pass 0 writes switches and menus, pass 1 the integers. Each Write refreshes the rows, so the
// flags tested here already reflect what earlier writes changed: an integer that a switch has just
// made inactive is skipped. The refresh adds and removes no rows, so the iteration stays valid.
void CCaptureControlsDlg::ResetAll()
{
    QString firstProblem;
    // Automatic modes first, as the device applies them.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& [id, row] : rows) {
            const CaptureControl& c = row.control;
            // A control an automatic mode now rules keeps the mode's value.
            if (c.type == CAPTURE_CONTROL_BUTTON || c.readOnly || c.inactive ||
                (c.type == CAPTURE_CONTROL_INT) != (pass == 1))
                continue;
            Write(id, c.defaultValue);
            // Each Write replaces the status text, and a success clears it. The first problem is
            // kept here and put back at the end.
            if (firstProblem.isEmpty())
                firstProblem = StatusText();
        }
    }
    SetStatus(firstProblem);
}
