#pragma once
// The "出力" pane's content: a tab "測定結果" holding the results list.
#include <QWidget>

class COutputListCtrl;
class QTabWidget;

class COutputWnd : public QWidget {
    Q_OBJECT
public:
    explicit COutputWnd(QWidget* parent = nullptr);
    COutputListCtrl* List() const { return list; }
    QTabWidget* Tabs() const { return tabs; }

public slots:
    void Rebuild();

private:
    QTabWidget* tabs;
    COutputListCtrl* list;
};
