#pragma once
// Status-bar services for tests: records the messages, ignores the read-outs.
#include "platform/CStatusServices.h"

#include <QStringList>

class CStatusRecorder : public CStatusServices {
public:
    void SetMessageText(const QString& text) override { messages << text; }
    void ShowFrameRate(const QString&) override {}
    void ShowCursorPosition(int, int) override {}
    void ShowDensity(int) override {}
    void ClearCursorReadouts() override {}
    QStringList messages;
};
