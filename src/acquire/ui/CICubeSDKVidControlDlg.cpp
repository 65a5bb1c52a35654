/*
 * Builds a window of camera controls and keeps it in step with the camera through the library
 * binding. Building fills two tables, widgets by control id and rows by parameter id, and the
 * reading and writing code finds its controls through them. Reads go from the camera into the
 * controls while the updating flag is set; a user's change goes the other way at once and then
 * refreshes the field or the dependent rows. Gamma mode and Bayer method have no row and are
 * handled on their own. One-push white balance runs on two timers, a settling wait followed by
 * repeated polls.
 */
#include "acquire/ui/CICubeSDKVidControlDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Bits 12 to 19 go to the rough slider once the exposure outgrows one slider.
constexpr int32_t SPLIT_LIMIT = 0x7FFF;
// An exposure of 10000 shows as 2 on the rough slider (10000 >> 12) and 1808 on the fine one
// (10000 & 0xFFF). SliderMoved joins them again as 2 * 4096 + 1808, so the shift and the mask must
// change together.
constexpr int FINE_BITS = 12;
constexpr int32_t FINE_MASK = 0xFFF;
// The fine slider's top after a split: the camera-parameter rules stop it there.
constexpr int32_t FINE_MAX = 4094;

// The order matters because DefaultParam skips a parameter the camera reports as disabled. Color
// processing comes before brightness, contrast, saturation and hue, and the gamma switch before
// gamma and its mode, so each switch already has its default when the parameters tied to it are
// asked whether they are enabled.
const int DEFAULT_ORDER[] = {
    ICUBE_PARAM_COLOR_PROCESSING, ICUBE_PARAM_BRIGHTNESS, ICUBE_PARAM_CONTRAST, ICUBE_PARAM_SATURATION,
    ICUBE_PARAM_HUE, ICUBE_PARAM_GAMMA_ENABLE, ICUBE_PARAM_GAMMA, ICUBE_PARAM_GAMMA_MODE,
    ICUBE_PARAM_BLACKLEVEL, ICUBE_PARAM_EXPOSURE, ICUBE_PARAM_EXPOSURE_TARGET, ICUBE_PARAM_GAIN,
    ICUBE_PARAM_CLOCK, ICUBE_PARAM_WHITE_BALANCE, ICUBE_PARAM_RED_GAIN, ICUBE_PARAM_GREEN_GAIN,
    ICUBE_PARAM_BLUE_GAIN, ICUBE_PARAM_RED_OFFSET, ICUBE_PARAM_GREEN_OFFSET, ICUBE_PARAM_BLUE_OFFSET,
    ICUBE_PARAM_COLOR_CORRECTION, ICUBE_PARAM_TNR, ICUBE_PARAM_INVERT, ICUBE_PARAM_BAYER_METHOD
};

// The camera counts gamma in 64ths: 64 shows as 1.00, 96 as 1.50 and 160 as 2.50.
QString Gamma(int32_t v) { return QString::asprintf("%.2f", v / 64.0); }
}  // namespace

// The library is kept as a reference, so it must outlive the dialog. BuildUi has to run before
// InitAll, which finds its controls through the tables that BuildUi fills.
CICubeSDKVidControlDlg::CICubeSDKVidControlDlg(const CICubeSDKBinding& library, int32_t index, QWidget* owner)
    : QDialog(owner), ownerWindow(owner), cameraIndex(index), lib(library)
{
    setWindowTitle(QStringLiteral("Video Controls"));
    setModal(false);
    BuildUi();
    // The settling timer fires once and then starts the repeating poll timer with a fresh count.
    // OnePushRunning looks at both timers, so the adjustment counts as running from the button
    // press to the last poll.
    settleTimer.setSingleShot(true);
    connect(&settleTimer, &QTimer::timeout, this, [this] {
        pollsDone = 0;
        pollTimer.start(1);
    });
    connect(&pollTimer, &QTimer::timeout, this, &CICubeSDKVidControlDlg::PollOnePush);
    InitAll();
}

// ---------------------------------------------------------------------------
// Layout

QSlider* CICubeSDKVidControlDlg::AddSlider(int id, int paramId)
{
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(QStringLiteral("slider%1").arg(id));
    s->setMinimumWidth(160);
    controls.insert(id, s);
    // valueChanged also fires when the program sets a range or a position, so the flag is tested
    // here; without it, reading the camera would write back to it. Both exposure sliders pass the
    // same parameter id, so moving either one sends the joined value.
    connect(s, &QSlider::valueChanged, this, [this, paramId] {
        if (!updating)
            SliderMoved(paramId);
    });
    return s;
}

QLineEdit* CICubeSDKVidControlDlg::AddEdit(int id)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    e->setReadOnly(true);
    e->setFixedWidth(64);
    e->setAlignment(Qt::AlignRight);
    controls.insert(id, e);
    return e;
}

// The box is left unconnected; callers that need a reaction connect to clicked, which Qt emits for
// the user's action but not for setChecked. Showing a camera state in a box therefore writes
// nothing.
QCheckBox* CICubeSDKVidControlDlg::AddCheck(int id, const QString& text)
{
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QStringLiteral("check%1").arg(id));
    controls.insert(id, c);
    return c;
}

// The line counter is shared by the helper lambdas and the hand-built rows, and whoever places the
// last widget of a grid line advances it. Each Row is copied into the table, so its pointers must
// be set before the insert; a later change to the local variable would not reach the table.
void CICubeSDKVidControlDlg::BuildUi()
{
    auto* grid = new QGridLayout;
    int line = 0;
    auto heading = [&](const QString& text) {
        auto* l = new QLabel(QStringLiteral("<b>%1</b>").arg(text), this);
        grid->addWidget(l, line, 0, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("auto:"), this), line, 3);
        ++line;
    };
    auto sliderRow = [&](int paramId, const char* label, int sliderId, int editId, int autoId = 0) {
        Row row;
        row.id = paramId;
        grid->addWidget(new QLabel(QString::fromLatin1(label), this), line, 0);
        row.slider = AddSlider(sliderId, paramId);
        grid->addWidget(row.slider, line, 1);
        row.edit = AddEdit(editId);
        grid->addWidget(row.edit, line, 2);
        // An automatic-control id of 0 means the row gets no such box, and its autoBox stays null,
        // which the reading code tests for.
        if (autoId) {
            row.autoBox = AddCheck(autoId, QStringLiteral("bl"));
            grid->addWidget(row.autoBox, line, 3);
        }
        ++line;
        rows.insert(paramId, row);
    };
    auto switchRow = [&](int paramId, const char* label, int checkId) {
        Row row;
        row.id = paramId;
        row.switchBox = AddCheck(checkId, QString::fromLatin1(label));
        grid->addWidget(row.switchBox, line++, 0, 1, 3);
        rows.insert(paramId, row);
        connect(row.switchBox, &QCheckBox::clicked, this, [this, paramId](bool on) {
            if (!updating)
                SetSwitch(paramId, on ? 1 : 0);
        });
    };

    heading(QStringLiteral("Picture"));
    switchRow(ICUBE_PARAM_COLOR_PROCESSING, "Color processing:", 1056);
    sliderRow(ICUBE_PARAM_BRIGHTNESS, "Brightness:", 1015, 1016);
    sliderRow(ICUBE_PARAM_CONTRAST, "Contrast:", 1017, 1018);
    sliderRow(ICUBE_PARAM_SATURATION, "Saturation:", 1042, 1043);
    sliderRow(ICUBE_PARAM_HUE, "Hue:", 1044, 1045);
    switchRow(ICUBE_PARAM_GAMMA_ENABLE, "enable Gamma", 1057);
    sliderRow(ICUBE_PARAM_GAMMA, "Gamma:", 1019, 1020);
    grid->addWidget(new QLabel(QStringLiteral("Gamma mode:"), this), line, 0);
    gammaModeList = new QComboBox(this);
    gammaModeList->setObjectName(QStringLiteral("list1060"));
    controls.insert(1060, gammaModeList);
    grid->addWidget(gammaModeList, line++, 1);
    // Clearing the list reports index -1, which is no choice. The value sent is the item's data
    // and not its index, as the list may start at a mode above 0.
    connect(gammaModeList, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (updating || index < 0)
            return;
        if (lib.SetCamParameter(cameraIndex, ICUBE_PARAM_GAMMA_MODE, gammaModeList->itemData(index).toInt()) != 0)
            SetStatus(QStringLiteral("Error ICubeSDK_SetCamParameter"));
    });
    sliderRow(ICUBE_PARAM_BLACKLEVEL, "Blacklevel:", 1027, 1028, 1029);

    heading(QStringLiteral("Exposure"));
    {
        Row row;
        row.id = ICUBE_PARAM_EXPOSURE;
        grid->addWidget(new QLabel(QStringLiteral("Exposure Time:"), this), line, 0);
        row.edit = AddEdit(1032);
        grid->addWidget(row.edit, line, 2);
        row.autoBox = AddCheck(1033, QStringLiteral("bl"));
        grid->addWidget(row.autoBox, line++, 3);
        grid->addWidget(new QLabel(QStringLiteral("   Rough:"), this), line, 0);
        row.rough = AddSlider(1030, ICUBE_PARAM_EXPOSURE);
        grid->addWidget(row.rough, line++, 1);
        grid->addWidget(new QLabel(QStringLiteral("   Fine:"), this), line, 0);
        row.slider = AddSlider(1031, ICUBE_PARAM_EXPOSURE);
        grid->addWidget(row.slider, line++, 1);
        rows.insert(ICUBE_PARAM_EXPOSURE, row);
    }
    sliderRow(ICUBE_PARAM_EXPOSURE_TARGET, "ExposureTarget:", 1034, 1035);
    sliderRow(ICUBE_PARAM_GAIN, "Gain:", 1036, 1037);
    sliderRow(ICUBE_PARAM_CLOCK, "Clock:", 1038, 1039);
    // sliderRow has already moved on to the next grid line, so the unit goes one line back, beside
    // the clock's field.
    grid->addWidget(new QLabel(QStringLiteral("(MHz]"), this), line - 1, 3);

    heading(QStringLiteral("Color"));
    {
        Row row;
        row.id = ICUBE_PARAM_WHITE_BALANCE;
        grid->addWidget(new QLabel(QStringLiteral("White balance:"), this), line, 0);
        row.onePush = new QPushButton(QStringLiteral("one push"), this);
        row.onePush->setObjectName(QStringLiteral("button1040"));
        // Not the dialog's default: Enter in a field must not start a balance.
        row.onePush->setAutoDefault(false);
        controls.insert(1040, row.onePush);
        grid->addWidget(row.onePush, line, 1, Qt::AlignLeft);
        row.autoBox = AddCheck(1041, QStringLiteral("bl"));
        // Shows the camera's state only; a click changes nothing there.
        connect(row.autoBox, &QCheckBox::clicked, this, [this] { InitWhiteBalance(); });
        grid->addWidget(row.autoBox, line++, 3);
        rows.insert(ICUBE_PARAM_WHITE_BALANCE, row);
        connect(row.onePush, &QPushButton::clicked, this, &CICubeSDKVidControlDlg::StartOnePush);
    }
    sliderRow(ICUBE_PARAM_RED_GAIN, "Red Gain:", 1021, 1024);
    sliderRow(ICUBE_PARAM_GREEN_GAIN, "Green Gain:", 1022, 1025);
    sliderRow(ICUBE_PARAM_BLUE_GAIN, "Blue Gain:", 1023, 1026);
    sliderRow(ICUBE_PARAM_RED_OFFSET, "Red Offset:", 1046, 1049);
    sliderRow(ICUBE_PARAM_GREEN_OFFSET, "Green Offset:", 1047, 1050);
    sliderRow(ICUBE_PARAM_BLUE_OFFSET, "Blue Offset:", 1048, 1051);
    switchRow(ICUBE_PARAM_COLOR_CORRECTION, "enable Color Correction", 1058);
    switchRow(ICUBE_PARAM_TNR, "enable TNR ", 1059);
    switchRow(ICUBE_PARAM_INVERT, "Invert pixel", 1063);

    grid->addWidget(new QLabel(QStringLiteral("Bayer converion method:"), this), line, 0);
    auto* bayer = new QHBoxLayout;
    for (int id : {1061, 1062}) {
        auto* r = new QRadioButton(id == 1061 ? QStringLiteral("Bayer 3x3") : QStringLiteral("Bayer 5x5"), this);
        r->setObjectName(QStringLiteral("radio%1").arg(id));
        // Auto-exclusion works among radio buttons with the same parent. Both are children of the
        // dialog, so checking one clears the other without a button group.
        r->setAutoExclusive(true);
        controls.insert(id, r);
        bayer->addWidget(r);
        const int value = id == 1061 ? 0 : 1;
        connect(r, &QRadioButton::clicked, this, [this, value] {
            if (updating)
                return;
            if (lib.SetCamParameter(cameraIndex, ICUBE_PARAM_BAYER_METHOD, value) != 0) {
                SetStatus(QStringLiteral("Error ICubeSDK_SetCamParameter"));
                // The radios keep showing what the camera really uses.
                const QString kept = statusText;
                InitBayer();
                SetStatus(kept);
            }
        });
    }
    bayer->addStretch();
    grid->addLayout(bayer, line++, 1, 1, 3);

    connect(ControlAs<QCheckBox>(1033), &QCheckBox::clicked, this, [this](bool on) {
        if (lib.SetParamAuto(cameraIndex, ICUBE_PARAM_EXPOSURE, on ? 1 : 0) != 0)
            SetStatus(QStringLiteral("Error Auto"));
        // Re-read: the sliders follow the value the automatic control left.
        const QString kept = statusText;
        // A successful InitParam already ends in ShowExposure. When the read fails, the call here
        // still makes the field and sliders follow the box just clicked.
        if (!InitParam(ICUBE_PARAM_EXPOSURE))
            ShowExposure();
        SetStatus(kept);
    });
    connect(ControlAs<QCheckBox>(1029), &QCheckBox::clicked, this, [this](bool on) {
        if (lib.SetParamAuto(cameraIndex, ICUBE_PARAM_BLACKLEVEL, on ? 1 : 0) != 0)
            SetStatus(QStringLiteral("Error Auto"));
    });

    auto* defaults = new QPushButton(QStringLiteral("&Default all"), this);
    defaults->setObjectName(QStringLiteral("button1014"));
    controls.insert(1014, defaults);
    connect(defaults, &QPushButton::clicked, this, &CICubeSDKVidControlDlg::DefaultAll);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("buttonClose"));
    close->setAutoDefault(false);
    defaults->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    controls.insert(2, close);

    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("status1052"));
    statusLine->setFrameShape(QFrame::StyledPanel);
    statusLine->setMinimumHeight(statusLine->fontMetrics().height() + 6);
    controls.insert(1052, statusLine);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaults);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);
    top->addWidget(statusLine);
}

// The text is also kept in statusText, so that callers can save a message, re-read the camera,
// which may set another, and put the first one back.
void CICubeSDKVidControlDlg::SetStatus(const QString& text)
{
    statusText = text;
    statusLine->setText(statusText);
}

// Null for a parameter without a row, such as gamma mode or Bayer method. The pointer leads into
// the hash and holds only while no row is added; rows are inserted in BuildUi alone.
CICubeSDKVidControlDlg::Row* CICubeSDKVidControlDlg::RowOf(int paramId)
{
    auto it = rows.find(paramId);
    return it == rows.end() ? nullptr : &it.value();
}

// ---------------------------------------------------------------------------
// Reading the camera

bool CICubeSDKVidControlDlg::InitParam(int paramId)
{
    // Range and value are both read before any control is touched, so a failure in either leaves
    // the row as it was. No status is set for these failures; the caller chooses the message.
    Row* row = RowOf(paramId);
    if (!row)
        return false;
    ICubeParamRange r{};
    int32_t value = 0;
    if (lib.GetCamParameterRange(cameraIndex, paramId, &r) != 0)
        return false;
    if (lib.GetCamParameter(cameraIndex, paramId, &value) != 0)
        return false;
    const bool enabled = r.enabled != 0;
    // Changing a range can move a slider by itself, so the guard covers setRange as well as
    // setValue. It puts the former flag back on each return path.
    QScopedValueRollback<bool> guard(updating, true);
    if (r.autoAvailable) {
        int32_t state = 0;
        if (lib.GetParamAuto(cameraIndex, paramId, &state) != 0)
            return false;
        if (row->autoBox) {
            row->autoBox->setEnabled(enabled);
            row->autoBox->setChecked(state != 0);
        }
    }
    // A re-read during a running one-push must not release the button, hence the test of the
    // timers.
    if (r.onePushAvailable && row->onePush)
        row->onePush->setEnabled(enabled && !OnePushRunning());
    if (row->slider) {
        if (row->edit)
            row->edit->setEnabled(enabled);
        if (paramId == ICUBE_PARAM_EXPOSURE) {
            // Both flags are stored before ShowExposure, which uses them to enable the sliders,
            // and SliderMoved and DefaultParam rely on them later. The split starts above 32767: a
            // maximum of 32767 keeps one slider, while 100000 gives a rough range of 0 to 24.
            exposureEnabled = enabled;
            exposureSplit = r.maximum > SPLIT_LIMIT;
            if (exposureSplit) {
                row->rough->setRange(0, (r.maximum >> FINE_BITS) & 0xFF);
                row->rough->setValue((value >> FINE_BITS) & 0xFF);
                // From the camera's minimum: with the rough slider at 0 no
                // position sends a value the camera refuses.
                row->slider->setRange(r.minimum, FINE_MAX);
                // The slider clips what lies outside its range: low bits of 4095 show as 4094, and
                // low bits below the minimum show as the minimum. Only the display is affected,
                // since the guard stops the write.
                row->slider->setValue(value & FINE_MASK);
            } else {
                // With an empty range the rough slider rests at 0, and ShowExposure disables it
                // because exposureSplit is false.
                row->rough->setRange(0, 0);
                row->slider->setRange(r.minimum, r.maximum);
                row->slider->setValue(value);
            }
            ShowExposure();
        } else {
            row->slider->setEnabled(enabled);
            row->slider->setRange(r.minimum, r.maximum);
            row->slider->setValue(value);
            ShowValue(*row, value);
        }
    }
    if (row->switchBox) {
        row->switchBox->setEnabled(enabled);
        row->switchBox->setChecked(value != 0);
    }
    return true;
}

// A failed parameter does not stop the ones after it. A later success leaves the message standing,
// so one failure in a long list remains visible.
void CICubeSDKVidControlDlg::InitParams(std::initializer_list<int> ids, const QString& failure)
{
    for (int id : ids)
        if (!InitParam(id))
            SetStatus(failure);
}

void CICubeSDKVidControlDlg::ShowValue(Row& row, int32_t value)
{
    if (!row.edit)
        return;
    row.edit->setText(row.id == ICUBE_PARAM_GAMMA ? Gamma(value) : QString::number(value));
}

// The box decides here, not a fresh query, so callers must bring it up to date first, as InitParam
// does. The time comes from the camera in its own unit, because the slider value is a raw count;
// if that read fails, the field keeps its old text.
void CICubeSDKVidControlDlg::ShowExposure()
{
    Row* row = RowOf(ICUBE_PARAM_EXPOSURE);
    if (ControlAs<QCheckBox>(1033)->isChecked()) {
        row->edit->setText(QStringLiteral("auto"));
        row->slider->setEnabled(false);
        row->rough->setEnabled(false);
        return;
    }
    float ms = 0;
    if (lib.GetExposure(cameraIndex, &ms) != 0)
        SetStatus(QStringLiteral("Error GetExposure!"));
    else
        row->edit->setText(QString::asprintf("%.2f", static_cast<double>(ms)));
    row->slider->setEnabled(exposureEnabled);
    row->rough->setEnabled(exposureEnabled && exposureSplit);
}

bool CICubeSDKVidControlDlg::ReadParam(int paramId, ICubeParamRange& r, int32_t& value)
{
    if (lib.GetCamParameterRange(cameraIndex, paramId, &r) != 0) {
        SetStatus(QStringLiteral("Error Get Parameter Range!"));
        return false;
    }
    if (lib.GetCamParameter(cameraIndex, paramId, &value) != 0) {
        SetStatus(QStringLiteral("Error Get Parameter!"));
        return false;
    }
    return true;
}

void CICubeSDKVidControlDlg::InitGammaMode()
{
    ICubeParamRange r{};
    int32_t value = 0;
    if (!ReadParam(ICUBE_PARAM_GAMMA_MODE, r, value))
        return;
    // Clearing, the first added item and the final selection can each change the current index, so
    // the guard must span them all, or the rebuild would send modes to the camera.
    QScopedValueRollback<bool> guard(updating, true);
    gammaModeList->setEnabled(r.enabled != 0);
    gammaModeList->clear();
    // The limits 0 and 4 match the five entries of gammaModeNames. A camera range of 1 to 7 lists
    // modes 1 to 4, with mode 1 at index 0.
    for (int v = std::max(0, r.minimum); v <= std::min(4, r.maximum); ++v)
        gammaModeList->addItem(gammaModeNames[v], v);
    // A mode that is not in the list gives -1 from findData, which leaves the list with no
    // selection.
    gammaModeList->setCurrentIndex(gammaModeList->findData(value));
}

void CICubeSDKVidControlDlg::InitWhiteBalance()
{
    if (!InitParam(ICUBE_PARAM_WHITE_BALANCE))
        SetStatus(QStringLiteral("Error Get Parameter!"));
}

// No guard is needed, because the radios react to clicked, which setChecked does not emit. A value
// other than 0 or 1 leaves the present choice standing.
void CICubeSDKVidControlDlg::InitBayer()
{
    ICubeParamRange r{};
    int32_t value = 0;
    if (!ReadParam(ICUBE_PARAM_BAYER_METHOD, r, value))
        return;
    auto* r3 = ControlAs<QRadioButton>(1061);
    auto* r5 = ControlAs<QRadioButton>(1062);
    r3->setEnabled(r.enabled != 0);
    r5->setEnabled(r.enabled != 0);
    if (value == 0)
        r3->setChecked(true);
    else if (value == 1)
        r5->setChecked(true);
}

void CICubeSDKVidControlDlg::InitAll()
{
    const QString failed = QStringLiteral("Error Get Parameter!");
    InitParams({
        ICUBE_PARAM_COLOR_PROCESSING, ICUBE_PARAM_BRIGHTNESS, ICUBE_PARAM_CONTRAST, ICUBE_PARAM_SATURATION,
        ICUBE_PARAM_HUE, ICUBE_PARAM_GAMMA_ENABLE, ICUBE_PARAM_GAMMA
    }, failed);
    InitGammaMode();
    InitParams({
        ICUBE_PARAM_BLACKLEVEL, ICUBE_PARAM_EXPOSURE, ICUBE_PARAM_EXPOSURE_TARGET, ICUBE_PARAM_GAIN,
        ICUBE_PARAM_CLOCK
    }, failed);
    InitWhiteBalance();
    InitParams({
        ICUBE_PARAM_RED_GAIN, ICUBE_PARAM_GREEN_GAIN, ICUBE_PARAM_BLUE_GAIN, ICUBE_PARAM_RED_OFFSET,
        ICUBE_PARAM_GREEN_OFFSET, ICUBE_PARAM_BLUE_OFFSET, ICUBE_PARAM_COLOR_CORRECTION, ICUBE_PARAM_TNR,
        ICUBE_PARAM_INVERT
    }, failed);
    InitBayer();
}

// ---------------------------------------------------------------------------
// Writing the camera

void CICubeSDKVidControlDlg::SliderMoved(int paramId)
{
    // Runs only for parameters built with a slider, so the row is used without a null test. A new
    // slider needs its row in the table before it can move.
    Row* row = RowOf(paramId);
    int32_t value = row->slider->value();
    if (paramId == ICUBE_PARAM_EXPOSURE && exposureSplit)
        value += row->rough->value() << FINE_BITS;
    const int32_t rc = lib.SetCamParameter(cameraIndex, paramId, value);
    // The field is refreshed whatever the result: exposure shows the time the camera reports, the
    // others the position just sent. The status is set afterwards, so that a refusal stays
    // readable.
    if (paramId == ICUBE_PARAM_EXPOSURE)
        ShowExposure();
    else
        ShowValue(*row, value);
    if (rc == 0)
        SetStatus(QString());
    else if (rc == ICUBE_ERR_NOT_ENABLED)
        SetStatus(QStringLiteral("Error: Parameter not enabled!"));
    else if (rc == ICUBE_ERR_COLOR_ONLY)
        SetStatus(QStringLiteral("Error: Parameter only for color models!"));
    else
        SetStatus(QStringLiteral("Error: Set Parameter!"));
}

void CICubeSDKVidControlDlg::SetSwitch(int paramId, int32_t value)
{
    if (lib.SetCamParameter(cameraIndex, paramId, value) != 0) {
        SetStatus(QStringLiteral("Error ICubeSDK_SetCamParameter"));
        // The box goes back to what the camera really has.
        const QString kept = statusText;
        InitParam(paramId);
        SetStatus(kept);
    }
    // These switches can change whether other parameters are enabled, so the dependent rows are
    // read again. For the gamma mode only the enabled state is refreshed; its items and selection
    // stay.
    if (paramId == ICUBE_PARAM_COLOR_PROCESSING) {
        InitParams({
            ICUBE_PARAM_BRIGHTNESS, ICUBE_PARAM_CONTRAST, ICUBE_PARAM_SATURATION, ICUBE_PARAM_HUE
        }, QStringLiteral("Error Get Parameter!"));
    } else if (paramId == ICUBE_PARAM_GAMMA_ENABLE) {
        InitParams({ICUBE_PARAM_GAMMA}, QStringLiteral("Error Get Parameter!"));
        ICubeParamRange r{};
        if (lib.GetCamParameterRange(cameraIndex, ICUBE_PARAM_GAMMA_MODE, &r) != 0)
            SetStatus(QStringLiteral("Error Get Parameter!"));
        else
            gammaModeList->setEnabled(r.enabled != 0);
    }
}

void CICubeSDKVidControlDlg::DefaultParam(int paramId)
{
    ICubeParamRange r{};
    const QString failed = QStringLiteral("Error Set Default Parameter!");
    // These two have no row, so their defaults go to the list and the radios directly. The camera
    // is written first, and the controls follow only when it accepted the value.
    if (paramId == ICUBE_PARAM_GAMMA_MODE || paramId == ICUBE_PARAM_BAYER_METHOD) {
        if (lib.GetCamParameterRange(cameraIndex, paramId, &r) != 0) {
            SetStatus(QStringLiteral("Error Get Parameter Range!"));
            return;
        }
        if (paramId == ICUBE_PARAM_GAMMA_MODE && !r.enabled)
            return;
        if (lib.SetCamParameter(cameraIndex, paramId, r.defaultValue) != 0) {
            SetStatus(QStringLiteral("Error Set Parameter!"));
            return;
        }
        QScopedValueRollback<bool> guard(updating, true);
        if (paramId == ICUBE_PARAM_GAMMA_MODE) {
            gammaModeList->setCurrentIndex(gammaModeList->findData(r.defaultValue));
        } else if (r.defaultValue == 0) {
            ControlAs<QRadioButton>(1061)->setChecked(true);
        } else if (r.defaultValue == 1) {
            ControlAs<QRadioButton>(1062)->setChecked(true);
        }
        return;
    }
    if (lib.GetCamParameterRange(cameraIndex, paramId, &r) != 0) {
        SetStatus(failed);
        return;
    }
    if (!r.enabled)
        return;
    Row* row = RowOf(paramId);
    QScopedValueRollback<bool> guard(updating, true);
    if (r.autoAvailable) {
        int32_t state = 0;
        // The default automatic state is set first and then read back, since the range does not
        // hold it. A failure is reported, but the parameter's default value is still written
        // below.
        if (lib.SetParamAutoDef(cameraIndex, paramId) != 0 || lib.GetParamAuto(cameraIndex, paramId, &state) != 0)
            SetStatus(failed);
        else if (row && row->autoBox)
            row->autoBox->setChecked(state != 0);
    }
    // White balance has no value to set here; its row holds just the automatic box and the button.
    if (paramId == ICUBE_PARAM_WHITE_BALANCE)
        return;
    if (lib.SetCamParameter(cameraIndex, paramId, r.defaultValue) != 0) {
        SetStatus(failed);
        return;
    }
    if (!row)
        return;
    if (paramId == ICUBE_PARAM_EXPOSURE) {
        if (exposureSplit) {
            // The whole default has already been sent, so the guard must hold while the two
            // sliders move in turn. Going from 10000 to 5000, the rough slider changes first and
            // would otherwise send 1 * 4096 + 1808 = 5904 before the fine one reaches 904.
            row->rough->setValue((r.defaultValue >> FINE_BITS) & 0xFF);
            row->slider->setValue(r.defaultValue & FINE_MASK);
        } else {
            row->slider->setValue(r.defaultValue);
        }
        ShowExposure();
    } else if (row->slider) {
        row->slider->setValue(r.defaultValue);
        ShowValue(*row, r.defaultValue);
    }
    if (row->switchBox)
        row->switchBox->setChecked(r.defaultValue != 0);
}

void CICubeSDKVidControlDlg::DefaultAll()
{
    for (int id : DEFAULT_ORDER)
        DefaultParam(id);
}

// ---------------------------------------------------------------------------
// One-push white balance: polled from timers so that the window stays alive.

void CICubeSDKVidControlDlg::StartOnePush()
{
    // A second start would reset the wait and the poll count of the adjustment under way.
    if (OnePushRunning())
        return;
    if (lib.SetParamOnePush(cameraIndex, ICUBE_PARAM_WHITE_BALANCE) != 0)
        SetStatus(QStringLiteral("Error One Push"));
    if (auto* b = ControlAs<QPushButton>(1040))
        b->setEnabled(false);
    settleTimer.start(onePushSettleMs);
}

// Each timer tick asks once: a nonzero value means the balance is finished, zero means ask again.
// With onePushPolls at 1000, the thousandth zero in a row ends it as a timeout. Each of the three
// endings stops the timer before it emits onePushFinished, so a listener finds OnePushRunning
// false.
void CICubeSDKVidControlDlg::PollOnePush()
{
    int32_t value = 0;
    bool done = false;
    if (lib.GetCamParameter(cameraIndex, ICUBE_PARAM_WHITE_BALANCE, &value) != 0) {
        SetStatus(QStringLiteral("Error: Set Default Parameter!"));
        pollTimer.stop();
        ControlAs<QPushButton>(1040)->setEnabled(true);
        emit onePushFinished();
        return;
    }
    if (value != 0) {
        done = true;
    } else if (++pollsDone >= onePushPolls) {
        SetStatus(QStringLiteral("Error: timeout"));
        pollTimer.stop();
        ControlAs<QPushButton>(1040)->setEnabled(true);
        emit onePushFinished();
        return;
    }
    if (!done)
        return;
    // The timer must stop before InitWhiteBalance, because InitParam enables the button only when
    // no one-push is running. The gains are read again since the balance may have changed them.
    pollTimer.stop();
    InitParams({
        ICUBE_PARAM_RED_GAIN, ICUBE_PARAM_GREEN_GAIN, ICUBE_PARAM_BLUE_GAIN, ICUBE_PARAM_GAIN
    }, QStringLiteral("Error Get Parameter!"));
    InitWhiteBalance();
    emit onePushFinished();
}
