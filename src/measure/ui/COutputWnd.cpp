/*
 * Puts the results list under a single bottom tab and binds it to the store and settings, which
 * the list keeps by pointer, so both must outlive this pane.
 */
#include "measure/ui/COutputWnd.h"

#include "measure/ui/COutputListCtrl.h"

#include <QFontDatabase>
#include <QTabWidget>
#include <QVBoxLayout>

COutputWnd::COutputWnd(CImageMeasure& store, CSystemProperty& settings, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(this);
    tabs->setTabPosition(QTabWidget::South);
    list = new COutputListCtrl(tabs);
    tabs->addTab(list, QString::fromUtf8("測定結果"));
    layout->addWidget(tabs);
    list->ListFrom(store, settings);
}

void COutputWnd::Rebuild() { list->Rebuild(); }
