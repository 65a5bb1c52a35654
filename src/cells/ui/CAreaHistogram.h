#pragma once
// The histogram of the blob areas beside the cell results: bars of the
// counts per bin, the first and last edge and the greatest count written on
// the axes.
#include "cells/CHistogram.h"

#include <QString>
#include <QWidget>

class CAreaHistogram : public QWidget {
    Q_OBJECT
public:
    explicit CAreaHistogram(QWidget* parent = nullptr);

    void SetHistogram(const CHistogram& histogram, const QString& unit);
    const CHistogram& Histogram() const { return histogram; }

    QSize sizeHint() const override { return QSize(260, 170); }
    QSize minimumSizeHint() const override { return QSize(200, 140); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CHistogram histogram;
    QString unit;
};
