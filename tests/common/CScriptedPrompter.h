#pragma once
// A prompter for tests: answers from queues set up by the test and records
// every question asked. An empty queue answers Cancel / no file.
#include "platform/CPrompter.h"

#include <QList>
#include <QQueue>

#include <functional>

class CScriptedPrompter : public CPrompter {
public:
    struct Message {
        QString text;
        int buttons;
        int icon;
    };

    QQueue<int> answers;                  // for MessageBox
    QQueue<FileDialogResult> files;       // for FileDialog
    QQueue<uint32_t> colours;             // for ChooseColor (accepted)
    QQueue<QFont> fonts;                  // for ChooseFont (accepted)

    // Runs inside MessageBox, as a real message box's own event loop would.
    std::function<void()> whileShown;

    QList<Message> messages;
    QList<FileDialogRequest> fileRequests;
    int colourRequests = 0;
    int fontRequests = 0;

    void AnswerFile(const QString& path, int filterIndex = 0) { files.enqueue({{path}, filterIndex}); }

    int MessageBox(const QString& text, int buttons, int icon) override;
    FileDialogResult FileDialog(const FileDialogRequest& request) override;
    bool ChooseColor(uint32_t& colour, uint32_t custom[16]) override;
    bool ChooseFont(QFont& font) override;
};

// Installs a scripted prompter for the scope of a test.
class CScopedPrompter {
public:
    CScopedPrompter() : previous(SetPrompter(&prompter)) {}
    ~CScopedPrompter() { SetPrompter(previous); }
    CScriptedPrompter prompter;
    CScriptedPrompter* operator->() { return &prompter; }

private:
    CPrompter* previous;
};
