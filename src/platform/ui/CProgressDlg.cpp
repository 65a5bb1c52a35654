/*
 * Shows the state of a running CProgress and turns the user's wish to stop into a cancel request
 * on it. For cancellable work the button, Escape and the close box all end in OnCancel(), which
 * leaves the window open; whoever shows the window must take it down. Update() draws one snapshot,
 * so it must be called again whenever the display should follow the work.
 */
#include "platform/ui/CProgressDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
CProgressHooks& Hooks()
{
    static CProgressHooks hooks;
    return hooks;
}
}

CProgressHooks SetProgressHooks(CProgressHooks hooks)
{
    CProgressHooks previous = Hooks();
    Hooks() = std::move(hooks);
    return previous;
}

CProgressHooks CurrentProgressHooks() { return Hooks(); }

CProgressDlg::CProgressDlg(CProgress& p, const QString& title, QWidget* parent) : QDialog(parent), progress(p)
{
    setObjectName(QStringLiteral("progressDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    stageLabel = new QLabel(this);
    stageLabel->setMinimumWidth(320);
    layout->addWidget(stageLabel);
    bar = new QProgressBar(this);
    bar->setTextVisible(true);
    layout->addWidget(bar);
    if (progress.Cancellable()) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
        // Keeps Enter from pressing the button and so cancelling the work by accident.
        cancelButton->setAutoDefault(false);
        row->addWidget(cancelButton);
        layout->addLayout(row);
        connect(cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
    }
    Update();
}

void CProgressDlg::Update()
{
    const CProgress::State s = progress.Read();
    if (s.cancelled) {
        stageLabel->setText(QStringLiteral("中止しています…"));
    } else {
        stageLabel->setText(s.stage.isEmpty() ? QStringLiteral("処理しています…") : s.stage);
    }
    if (s.total > 0) {
        // The range comes first because QProgressBar ignores a value outside it; 3 of 10 steps
        // reads "3 / 10".
        bar->setRange(0, s.total);
        bar->setValue(s.done);
        bar->setFormat(QStringLiteral("%v / %m"));
    } else {
        bar->setRange(0, 0);  // steps that cannot be counted: a moving bar
    }
}

void CProgressDlg::OnCancel()
{
    progress.Cancel();
    if (cancelButton)
        cancelButton->setEnabled(false);
    Update();
}

// QDialog::reject() is not called, since it would hide the window while the work still runs.
void CProgressDlg::reject()
{
    if (progress.Cancellable())
        OnCancel();
}

void CProgressDlg::closeEvent(QCloseEvent* event)
{
    // The window goes when the work has ended, never before.
    event->ignore();
    reject();
}
