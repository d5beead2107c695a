#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

class QAbstractSeries;
class QChart;
class QPainter;

namespace vekt {

// A moment marked across a chart's time axis: a price change, drawn as a
// dashed vertical line with its label ("¥20.00→¥15.00") at the top.
struct TimeMark {
    QDateTime when;
    QString label;
};

// Draws `marks` over the plot area of `chart` (scene coordinates, as a
// chart view's drawForeground paints), placed by `series`' axes; marks
// outside the axis range are left out, and so are the labels when
// `withLabels` is false (the chart under another that shows them).
void DrawTimeMarks(QPainter& painter, QChart& chart, QAbstractSeries* series,
                   const std::vector<TimeMark>& marks, bool withLabels);

}  // namespace vekt
