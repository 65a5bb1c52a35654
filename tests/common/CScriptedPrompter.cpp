/*
 * Records each request before taking the next queued answer, so questions without a scripted
 * answer show up in the record too.
 */
#include "common/CScriptedPrompter.h"

int CScriptedPrompter::MessageBox(const QString& text, int buttons, int icon)
{
    messages.append({text, buttons, icon});
    // Runs before the answer is taken, so the callback can still queue one for this box.
    if (whileShown)
        whileShown();
    if (!answers.isEmpty())
        return answers.dequeue();
    return buttons == PB_OK ? PA_OK : PA_CANCEL;
}

FileDialogResult CScriptedPrompter::FileDialog(const FileDialogRequest& request)
{
    fileRequests.append(request);
    return files.isEmpty() ? FileDialogResult{} : files.dequeue();
}

bool CScriptedPrompter::ChooseColor(uint32_t& colour, uint32_t*)
{
    ++colourRequests;
    if (colours.isEmpty())
        return false;
    colour = colours.dequeue();
    return true;
}

bool CScriptedPrompter::ChooseFont(QFont& font)
{
    ++fontRequests;
    if (fonts.isEmpty())
        return false;
    font = fonts.dequeue();
    return true;
}
