#pragma once
// A shell for tests: records the addresses it is asked to open and answers
// with accept, launching nothing. Installed for the scope of the object.
#include "platform/CShell.h"

#include <QList>

class CRecordingShell : public CShell {
public:
    CRecordingShell() : previous(SetShell(this)) {}
    ~CRecordingShell() override { SetShell(previous); }
    CRecordingShell(const CRecordingShell&) = delete;
    CRecordingShell& operator=(const CRecordingShell&) = delete;

    bool OpenUrl(const QUrl& url) override
    {
        opened.append(url);
        return accept;
    }

    QList<QUrl> opened;
    bool accept = true;

private:
    CShell* previous;
};
