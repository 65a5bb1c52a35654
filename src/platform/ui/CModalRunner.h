#pragma once
// Every modal dialog of our own is run through RunModal, so that tests can
// drive the dialog's widgets and close it instead of waiting on exec().
#include <functional>

class QDialog;

// Runs the dialog modally; returns QDialog::Accepted or QDialog::Rejected.
int RunModal(QDialog& dialog);

// Replaces how dialogs are run (null restores exec()); returns the previous hook.
using ModalHook = std::function<int(QDialog&)>;
ModalHook SetModalHook(ModalHook hook);

// Installs a hook for the scope of a test.
class CScopedModalHook {
public:
    explicit CScopedModalHook(ModalHook hook) : previous(SetModalHook(std::move(hook))) {}
    ~CScopedModalHook() { SetModalHook(previous); }

private:
    ModalHook previous;
};
