#pragma once
// The "出力" pane's content: a tab "測定結果" holding the results list.
#include <QWidget>

class CImageMeasure;
class COutputListCtrl;
class CSystemProperty;
class QTabWidget;

class COutputWnd : public QWidget {
    Q_OBJECT
public:
    // Lists the items of store in the units and decimals of settings.
    COutputWnd(CImageMeasure& store, CSystemProperty& settings, QWidget* parent = nullptr);
    COutputListCtrl* List() const { return list; }
    QTabWidget* Tabs() const { return tabs; }

public slots:
    void Rebuild();

private:
    QTabWidget* tabs;
    COutputListCtrl* list;
};
