/*
 * Lets a step go on at once when the store has no unsaved changes, and otherwise only when the
 * user answers OK.
 */
#include "measure/UnsavedMeasurements.h"

#include "measure/CImageMeasure.h"
#include "platform/CPrompter.h"

QString DiscardMeasurementsQuestion()
{
    return QString::fromUtf8("測定データが保存されていません。\n破棄してよろしいですか？");
}

bool ConfirmDiscardMeasurements(const CImageMeasure& store)
{
    if (!store.HasUnsavedChanges())
        return true;
    return Prompter().MessageBox(DiscardMeasurementsQuestion(), PB_OKCANCEL, PI_QUESTION) == PA_OK;
}
