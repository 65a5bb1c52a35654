#pragma once
// An up-down control attached to an edit field: its arrows (and the arrow
// keys in the field) step the integer shown in the field within a range.
#include <QWidget>

class QLineEdit;
class QToolButton;

class CUpDownCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CUpDownCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* edit);
    QLineEdit* Buddy() const { return buddy; }
    void SetRange(int low, int high);
    int Lower() const { return lower; }
    int Upper() const { return upper; }
    // The position: the field's number, kept within the range.
    int Position() const;
    // Steps by delta within the range and writes the result into the field.
    void Step(int delta);

    QToolButton* upButton = nullptr;
    QToolButton* downButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* buddy = nullptr;
    int lower = 0;
    int upper = 100;
};
