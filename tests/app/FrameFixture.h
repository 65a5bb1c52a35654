#pragma once
// A real composition root and main frame offscreen, with a scripted
// prompter and a fresh program folder for every test.
#include "app/ui/CAppRoot.h"
#include "app/ui/CMainFrame.h"
#include "common/CScriptedPrompter.h"
#include "common/TestHome.h"

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QToolBar>
#include <gtest/gtest.h>
#include <memory>

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = FreshTestHome();
        app = std::make_unique<CAppRoot>();
        frame = std::make_unique<CMainFrame>(*app);
        frame->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        frame.reset();
        app.reset();
    }

    // A pop-up by its shown titles without access keys: {"カメラ", "解像度"}.
    QMenu* Popup(const QStringList& path) const
    {
        QList<QAction*> level = frame->menuBar()->actions();
        QMenu* menu = nullptr;
        for (const QString& name : path) {
            menu = nullptr;
            for (QAction* a : level)
                if (a->menu() && PlainTitle(a->text()) == name)
                    menu = a->menu();
            if (!menu)
                return nullptr;
            level = menu->actions();
        }
        return menu;
    }
    static QString PlainTitle(QString text)
    {
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)$")));
        return text;
    }

    QString home;
    CScopedPrompter prompter;
    std::unique_ptr<CAppRoot> app;
    std::unique_ptr<CMainFrame> frame;
};
