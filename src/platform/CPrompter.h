#pragma once
// Every message box, question and file, colour and font dialog of the program
// goes through the one prompter the application owns, so that tests can answer
// from a script instead of waiting on a modal window.
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>

// Button sets and answers keep the values of the Windows message-box API,
// which the callers compare against.
enum PromptButtons { PB_OK = 0, PB_OKCANCEL = 1, PB_YESNOCANCEL = 3, PB_YESNO = 4 };
enum PromptIcon { PI_NONE = 0, PI_ERROR = 0x10, PI_QUESTION = 0x20, PI_WARNING = 0x30, PI_INFORMATION = 0x40 };
enum PromptAnswer { PA_OK = 1, PA_CANCEL = 2, PA_YES = 6, PA_NO = 7 };

struct FileDialogRequest {
    bool save = false;
    bool multiSelect = false;
    bool mustExist = false;
    QString title;
    QString defaultExt;    // "bmp"; appended when the chosen name has none
    QString initialName;   // "*.bmp"; a wildcard name only selects the filter
    QString filter;        // Windows form: "Bitmap File (*.bmp)|*.bmp|...||"
    QString initialDir;
};

struct FileDialogResult {
    QStringList paths;     // empty when cancelled
    int filterIndex = 0;   // 0-based index of the filter chosen
};

// What a one-file dialog may need beyond its filter, default extension and
// initial name.
struct FileDialogOptions {
    // Receives the 0-based index of the filter chosen, when a file is chosen.
    int* filterIndex = nullptr;
    // Saving: the existing file a chosen path would replace, for the overwrite
    // question; the path itself when not set.
    QString (*replaces)(const QString& path) = nullptr;
};

// Asked before a save replaces a file that exists.
extern const char* const OVERWRITE_QUESTION;

class CPrompter {
public:
    virtual ~CPrompter() = default;
    // Caption is always the application name.
    virtual int MessageBox(const QString& text, int buttons = PB_OK, int icon = PI_NONE) = 0;
    virtual FileDialogResult FileDialog(const FileDialogRequest& request) = 0;
    // colour in 0x00BBGGRR; custom holds the 16 remembered colours, updated by the dialog.
    virtual bool ChooseColor(uint32_t& colour, uint32_t custom[16]) = 0;
    virtual bool ChooseFont(QFont& font) = 0;

    // One existing file, empty when cancelled.
    QString OpenFileName(const QString& filter, const QString& defaultExt = QString(),
                         const QString& initialName = QString(), const FileDialogOptions& options = {});
    // One file to write, empty when cancelled. For a file that exists the
    // overwrite question follows; declining it is cancelling.
    QString SaveFileName(const QString& filter, const QString& defaultExt = QString(),
                         const QString& initialName = QString(), const FileDialogOptions& options = {});

private:
    QString OneFile(bool save, const QString& filter, const QString& defaultExt, const QString& initialName,
                    const FileDialogOptions& options);
};

// The warning that a file could not be read or written: what failed, the file
// with native separators, and the reason worded in Japanese, a line each.
void WarnFileFailure(const QString& what, const QString& path, const QString& reason);

// The program-wide prompter. Never null: before one is installed, a prompter
// that declines every question is used (answers Cancel, chooses no file).
CPrompter& Prompter();
// Installs a prompter; the caller keeps ownership. Returns the previous one.
CPrompter* SetPrompter(CPrompter* prompter);

// Splits a Windows filter string ("Name (*.a)|*.a|Other|*.b||") into
// (description, patterns) pairs.
QList<QPair<QString, QString>> ParseWindowsFilter(const QString& filter);
// Qt form of a Windows filter string: "Name (*.a);;Other (*.b)".
QString WindowsFilterToQt(const QString& filter);
