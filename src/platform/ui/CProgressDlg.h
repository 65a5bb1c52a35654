#pragma once
// The one window of long work: what is being done, a bar of its steps and,
// for work that may stop, "キャンセル". RunBackgroundWork shows it only once
// the work has run for PROGRESS_DELAY_MS, so quick work never flickers one.
#include "platform/CProgress.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

constexpr int PROGRESS_DELAY_MS = 500;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    CProgressDlg(CProgress& progress, const QString& title, QWidget* parent);

    // Shows the progress's state now.
    void Update();

    QLabel* StageLabel() const { return stageLabel; }
    QProgressBar* Bar() const { return bar; }
    // Null for work that cannot be cancelled.
    QPushButton* CancelButton() const { return cancelButton; }

public slots:
    // Escape and the close box cancel, as the button does, or do nothing.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnCancel();

    CProgress& progress;
    QLabel* stageLabel;
    QProgressBar* bar;
    QPushButton* cancelButton = nullptr;
};

// Time as RunBackgroundWork sees it; tests put in one they move by hand.
class CProgressClock {
public:
    virtual ~CProgressClock() = default;
    virtual qint64 NowMs() const = 0;
};

struct CProgressHooks {
    CProgressClock* clock = nullptr;                // null: the steady clock
    std::function<void(CProgress&)> started;        // before the work starts
};
// Replaces the hooks; returns the previous ones.
CProgressHooks SetProgressHooks(CProgressHooks hooks);
CProgressHooks CurrentProgressHooks();

class CScopedProgressHooks {
public:
    explicit CScopedProgressHooks(CProgressHooks hooks) : previous(SetProgressHooks(std::move(hooks))) {}
    ~CScopedProgressHooks() { SetProgressHooks(previous); }

private:
    CProgressHooks previous;
};
