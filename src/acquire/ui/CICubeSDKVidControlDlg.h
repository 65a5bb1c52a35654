#pragma once
// "Video Controls": the NET camera's parameters, each bound to its control by
// parameter id. Every value is read from and written to the camera at once;
// messages go to the status line at the bottom, never to a message box.
#include "acquire/CICubeSDKBinding.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class CICubeSDKVidControlDlg : public QDialog {
    Q_OBJECT
public:
    CICubeSDKVidControlDlg(const CICubeSDKBinding& library, int32_t cameraIndex, QWidget* owner);

    // Controls by their template ids (1015 slider, 1016 edit, ...); null if none.
    QWidget* Control(int id) const { return controls.value(id); }
    template <class T> T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }
    const QString& StatusText() const { return statusText; }
    bool OnePushRunning() const { return pollTimer.isActive() || settleTimer.isActive(); }

    // Reads every parameter into its controls, in the camera's order.
    void InitAll();
    void DefaultAll();
    void StartOnePush();

    QWidget* ownerWindow = nullptr;
    int32_t cameraIndex = 0;
    QString gammaModeNames[5] = {QStringLiteral(" ITU709"), QStringLiteral(" sRGB"), QStringLiteral(" DEFAULT"),
                                 QString(), QString()};
    QComboBox* gammaModeList = nullptr;
    QString statusText;

    // The one-push adjustment: the wait before polling and the polls allowed.
    int onePushSettleMs = 100;
    int onePushPolls = 1000;

signals:
    void onePushFinished();

private:
    struct Row {
        int id = 0;
        QSlider* slider = nullptr;
        QLineEdit* edit = nullptr;
        QCheckBox* autoBox = nullptr;
        QPushButton* onePush = nullptr;
        QSlider* rough = nullptr;
        QCheckBox* switchBox = nullptr;
    };

    void BuildUi();
    QSlider* AddSlider(int id, int paramId);
    QLineEdit* AddEdit(int id);
    QCheckBox* AddCheck(int id, const QString& text);
    void SetStatus(const QString& text);
    Row* RowOf(int paramId);

    bool InitParam(int paramId);
    void InitParams(std::initializer_list<int> ids, const QString& failure);
    // A parameter's range and value; false (and a status) when either read fails.
    bool ReadParam(int paramId, ICubeParamRange& range, int32_t& value);
    void InitGammaMode();
    void InitWhiteBalance();
    void InitBayer();
    void ShowValue(Row& row, int32_t value);
    void ShowExposure();
    void SliderMoved(int paramId);
    void SetSwitch(int paramId, int32_t value);
    void DefaultParam(int paramId);
    void PollOnePush();

    const CICubeSDKBinding& lib;
    QHash<int, QWidget*> controls;
    QHash<int, Row> rows;
    QLabel* statusLine = nullptr;
    bool exposureSplit = false;
    bool exposureEnabled = false;
    bool updating = false;  // controls set by the program write nothing back
    QTimer settleTimer;
    QTimer pollTimer;
    int pollsDone = 0;
};
