// The smallest Qt Widgets program with a main window: what any such program
// costs to start, the comparison for the start-up of qlxmeasure.
#include "platform/ui/CStartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CStartupProbe::Install(app);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("QLX")));
    window.resize(1280, 960);
    window.show();
    return app.exec();
}
