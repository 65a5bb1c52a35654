#pragma once
// Long image work (fusion, stitching) started from a dialog: it runs on a
// worker thread while the calling window keeps repainting under the wait
// cursor. Mouse and key input wait until the work ends, as they would if the
// work ran on the user-interface thread.
#include <QString>
#include <functional>

// Runs work to its end. False when it threw; *error (when given) then says what.
bool RunBackgroundWork(const std::function<void()>& work, QString* error = nullptr);
