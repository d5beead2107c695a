#include "views/TimeMarks.h"

#include <QAbstractSeries>
#include <QChart>
#include <QFontMetrics>
#include <QPainter>

namespace vekt {

namespace {

const QColor kMarkColor{0x90, 0x30, 0xA0};

}  // namespace

void DrawTimeMarks(QPainter& painter, QChart& chart, QAbstractSeries* series,
                   const std::vector<TimeMark>& marks, bool withLabels) {
    if (marks.empty() || !series) return;
    const QRectF plot = chart.plotArea();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int row = 0;
    qreal lastRight = -1e9;
    for (const TimeMark& mark : marks) {
        const qreal x =
            chart
                .mapToPosition(QPointF(static_cast<qreal>(mark.when.toMSecsSinceEpoch()), 0),
                               series)
                .x();
        if (x < plot.left() || x > plot.right()) continue;
        const QPointF top = chart.mapToScene(QPointF(x, plot.top()));
        const QPointF bottom = chart.mapToScene(QPointF(x, plot.bottom()));
        painter.setPen(QPen(kMarkColor, 1.5, Qt::DashLine));
        painter.drawLine(top, bottom);
        if (!withLabels || mark.label.isEmpty()) continue;
        // Labels of marks close together go on the next line instead of over each other.
        const int width = metrics.horizontalAdvance(mark.label) + 6;
        qreal left = std::min(top.x() + 3, chart.mapToScene(plot.topRight()).x() - width);
        row = left < lastRight ? row + 1 : 0;
        const QRectF box(left, top.y() + 2 + row * (metrics.height() + 2), width, metrics.height());
        painter.fillRect(box, QColor(255, 255, 255, 220));
        painter.setPen(kMarkColor);
        painter.drawText(box, Qt::AlignCenter, mark.label);
        lastRight = std::max(lastRight, box.right());
    }
    painter.restore();
}

}  // namespace vekt
