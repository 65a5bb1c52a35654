/*
 * Reads a whole number from a field and explains a refusal in a message box.
 */
#include "measure/ui/IntegerField.h"

#include "platform/CPrompter.h"

#include <QLineEdit>

bool ReadIntegerInRange(const QLineEdit& edit, int low, int high, int& value)
{
    bool ok = false;
    // Numbers too large for int fail here as well, before the range check; value changes only on
    // success.
    const int v = edit.text().trimmed().toInt(&ok);
    if (!ok) {
        Prompter().MessageBox(QString::fromUtf8("整数を入力してください。"), PB_OK, PI_WARNING);
        return false;
    }
    if (v < low || v > high) {
        Prompter().MessageBox(QString::fromUtf8("%1 から %2 までの整数を入力してください。").arg(low).arg(high), PB_OK,
                              PI_WARNING);
        return false;
    }
    value = v;
    return true;
}
