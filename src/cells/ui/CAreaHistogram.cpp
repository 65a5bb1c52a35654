/*
 * Paints a histogram as bars scaled to the fullest bin, with margins measured from the widget's
 * font so that the axis texts fit around the plot. SetHistogram stores the data and asks for a
 * repaint; paintEvent works from the stored data alone, and before the first call it shows the
 * no-data text.
 */
#include "cells/ui/CAreaHistogram.h"

#include "measure/MeasureValues.h"

#include <QPainter>
#include <algorithm>

CAreaHistogram::CAreaHistogram(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("areaHistogram"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CAreaHistogram::SetHistogram(const CHistogram& h, const QString& u)
{
    histogram = h;
    unit = u;
    update();
}

void CAreaHistogram::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm(font());
    const int line = fm.height();
    const int most = histogram.counts.empty() ? 0 : *std::max_element(histogram.counts.begin(), histogram.counts.end());
    const QString top = QString::number(most);
    // Plot area: room for the greatest count on the left, the edges and the unit below.
    const int above = line / 2 + 2, below = 2 * line + 10;
    const QRect plot(fm.horizontalAdvance(top) + 8, above, width() - fm.horizontalAdvance(top) - 16,
                     height() - above - below);
    p.setPen(palette().text().color());
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // Besides choosing the no-data text, the test on most protects the division in the bar height
    // below.
    if (histogram.counts.empty() || most == 0 || plot.width() <= 0 || plot.height() <= 0) {
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("データなし"));
        return;
    }
    p.drawText(QRect(0, plot.top() - line / 2, plot.left() - 4, line), Qt::AlignRight | Qt::AlignVCenter, top);
    p.drawText(QRect(0, plot.bottom() - line / 2, plot.left() - 4, line), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("0"));
    const int bins = static_cast<int>(histogram.counts.size());
    const QColor bar = palette().highlight().color();
    for (int i = 0; i < bins; ++i) {
        // Both edges are computed from the whole width, so rounding does not add up over the bins:
        // 200 pixels over 3 bins give edges at 0, 66, 133 and 200.
        const int x0 = plot.left() + 1 + (plot.width() - 1) * i / bins;
        const int x1 = plot.left() + 1 + (plot.width() - 1) * (i + 1) / bins;
        // Widened to long long, as height times count could exceed int. With a height of 100, a
        // count of 3 against a greatest count of 4 gives 75; a very small share rounds down to 0
        // and draws no bar.
        const int h = static_cast<int>(static_cast<long long>(plot.height()) * histogram.counts[static_cast<size_t>(i)] / most);
        if (h > 0)
            p.fillRect(QRect(x0, plot.bottom() - h, std::max(1, x1 - x0 - 1), h), bar);
    }
    const int y = plot.bottom() + 3;
    const QString first = FormatValue(histogram.low, 1);
    const QString last = FormatValue(histogram.low + histogram.width * bins, 1);
    p.drawText(QRect(plot.left() - 40, y, 80, line), Qt::AlignHCenter | Qt::AlignTop, first);
    // Centred 20 pixels inside the plot's right edge, since only 8 pixels of the widget remain
    // beyond it.
    p.drawText(QRect(plot.right() - 60, y, 80, line), Qt::AlignHCenter | Qt::AlignTop, last);
    p.drawText(QRect(plot.left(), y + line, plot.width(), line), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("面積 [%1]").arg(unit));
}
