#pragma once
// Every modal dialog of our own is run through RunModal, so that tests can
// drive the dialog's widgets and close it instead of waiting on exec().
#include <functional>

class QDialog;
class QPoint;
class QWidget;

// Runs the dialog modally; returns QDialog::Accepted or QDialog::Rejected.
int RunModal(QDialog& dialog);

// Shows a modeless window in front and active. One that is hidden is placed
// at pos first; one already shown stays where the user moved it.
void ShowInFront(QWidget& window, const QPoint& pos);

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
