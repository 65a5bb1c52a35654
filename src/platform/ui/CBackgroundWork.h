#pragma once
// Long work started from a window (fusion, stitching, cell measurement,
// large files): it runs on a worker thread while the windows keep
// repainting under the wait cursor. Mouse and key input wait until the work
// ends, as they would if the work ran on the user-interface thread; only the
// progress window, once shown, takes input.
#include <QString>
#include <functional>

class CProgress;
class QWidget;

// Runs work to its end. False when it threw; *error (when given) then says what.
bool RunBackgroundWork(const std::function<void()>& work, QString* error = nullptr);

// The same, reporting to progress: once the work has run PROGRESS_DELAY_MS,
// a progress window owned by parent shows its stage and steps, with
// "キャンセル" when the progress is cancellable. Work that stops on a cancel
// (returning early, or through CProgress::ThrowIfCancelled) gives false with
// progress->Cancelled() true.
bool RunBackgroundWork(const std::function<void()>& work, CProgress* progress, QWidget* parent,
                       const QString& title, QString* error = nullptr);
