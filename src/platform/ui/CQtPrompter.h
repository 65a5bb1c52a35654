#pragma once
// The prompter the program uses: real Qt message boxes and dialogs.
#include "platform/CPrompter.h"

class QWidget;

class CQtPrompter : public CPrompter {
public:
    int MessageBox(const QString& text, int buttons, int icon) override;
    FileDialogResult FileDialog(const FileDialogRequest& request) override;
    bool ChooseColor(uint32_t& colour, uint32_t custom[16]) override;
    bool ChooseFont(QFont& font) override;

    // The extension of a dialog type such as "PNG File (*.png)"; empty for
    // "All File (*.*)".
    static QString FilterSuffix(const QString& filter);

private:
    static QWidget* Parent();
};
