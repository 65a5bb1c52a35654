#pragma once
// Status-bar services for tests: records what each field was given.
#include "platform/CStatusServices.h"

#include <QPoint>
#include <QStringList>

class CStatusRecorder : public CStatusServices {
public:
    void SetMessageText(const QString& text) override
    {
        messages << text;
        message = text;
    }
    void ShowFrameRate(const QString& text) override { frameRates << text; }
    void ShowCursorPosition(int x, int y) override { cursor = {x, y}; }
    void ShowDensity(int value) override { density = value; }
    void ClearCursorReadouts() override
    {
        cursor = {-1, -1};
        density = -1;
    }
    QStringList messages;  // every message, in order
    QString message;       // the last one
    QStringList frameRates;
    // The cursor read-outs; (-1, -1) and -1 while empty.
    QPoint cursor{-1, -1};
    int density = -1;
};
