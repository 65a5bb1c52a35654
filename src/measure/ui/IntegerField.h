#pragma once
// Reads an integer typed into a settings dialog's field. Text that is no
// integer, or one outside the range the field's spin offers, is refused
// with a message, so a value the dialog never showed is never stored.
class QLineEdit;

bool ReadIntegerInRange(const QLineEdit& edit, int low, int high, int& value);
