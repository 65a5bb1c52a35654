#pragma once
// A shell for tests: records the addresses it is asked to open and the
// programs it is asked to start, and answers with accept and startSucceeds,
// launching nothing; programs are still found on the real PATH. Installed for
// the scope of the object.
#include "platform/CShell.h"

#include <QList>
#include <QStringList>

class CRecordingShell : public CShell {
public:
    CRecordingShell() : previous(SetShell(this)) {}
    ~CRecordingShell() override { SetShell(previous); }
    CRecordingShell(const CRecordingShell&) = delete;
    CRecordingShell& operator=(const CRecordingShell&) = delete;

    bool OpenUrl(const QUrl& url, const OpenRefused& refusedLater) override
    {
        opened.append(url);
        refused = refusedLater;
        return accept;
    }

    bool StartDetached(const QString& program, const QStringList&) override
    {
        started << program;
        return startSucceeds;
    }

    QList<QUrl> opened;
    bool accept = true;
    // What the last OpenUrl would call if its handler found no program.
    OpenRefused refused;
    QStringList started;
    bool startSucceeds = true;

private:
    CShell* previous;
};
