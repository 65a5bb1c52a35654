/*
 * Runs the recovery of interrupted saves and names the restored files in one message box.
 */
#include "platform/ui/SaveRecoveryNotice.h"

#include "platform/CPrompter.h"
#include "platform/CheckedSave.h"

#include <QDir>

QStringList RecoverSavesAndTell()
{
    const QStringList restored = RecoverInterruptedSaves();
    // Nothing restored means no message, so a normal start is not held up by a box.
    if (restored.isEmpty())
        return restored;
    QStringList names;
    for (const QString& path : restored)
        names << QDir::toNativeSeparators(path);
    Prompter().MessageBox(QStringLiteral("前回、ファイルの保存中にプログラムが終了しました。\n"
                                         "次のファイルを保存前の内容に戻しました：\n%1")
                              .arg(names.join(QLatin1Char('\n'))),
                          PB_OK, PI_INFORMATION);
    return restored;
}
