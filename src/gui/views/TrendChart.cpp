#include "views/TrendChart.h"

#include <QChart>
#include <QCursor>
#include <QDateTimeAxis>
#include <QHelpEvent>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace vekt {

namespace {

const QColor kLineColor{0x20, 0x60, 0xC0};
const QColor kIncompleteColor{0xE0, 0x80, 0x00};

qreal Msecs(const QDateTime& when) {
    return static_cast<qreal>(when.toMSecsSinceEpoch());
}

// How near the pointer must be to a point for its tooltip, in pixels.
constexpr qreal kReach = 12;

}  // namespace

QString TrendMarkName(TrendMark mark) {
    switch (mark) {
        case TrendMark::Complete:
            return QStringLiteral("完整读取");
        case TrendMark::Gap:
            return QStringLiteral("有宝贝未读到");
        case TrendMark::Incomplete:
            return QStringLiteral("未完整读取");
    }
    return {};
}

TrendChart::TrendChart(const QString& title, Formatter format, QWidget* parent)
    : QChartView(parent), title_(title), format_(std::move(format)) {
    auto* chart = new QChart();
    chart->setTitle(title_);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);

    line_ = new QLineSeries(chart);
    line_->setName(title_);
    line_->setPen(QPen(kLineColor, 2));
    complete_ = new QScatterSeries(chart);
    complete_->setName(TrendMarkName(TrendMark::Complete));
    complete_->setColor(kLineColor);
    complete_->setBorderColor(kLineColor);
    complete_->setMarkerSize(8);
    gap_ = new QScatterSeries(chart);
    gap_->setName(TrendMarkName(TrendMark::Gap));
    gap_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    gap_->setColor(Qt::white);
    gap_->setBorderColor(kIncompleteColor);
    gap_->setPen(QPen(kIncompleteColor, 2));
    gap_->setMarkerSize(10);
    incomplete_ = new QScatterSeries(chart);
    incomplete_->setName(TrendMarkName(TrendMark::Incomplete));
    incomplete_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    incomplete_->setColor(Qt::white);
    incomplete_->setBorderColor(kIncompleteColor);
    incomplete_->setPen(QPen(kIncompleteColor, 2));
    incomplete_->setMarkerSize(11);
    for (QAbstractSeries* s :
         {static_cast<QAbstractSeries*>(line_), static_cast<QAbstractSeries*>(complete_),
          static_cast<QAbstractSeries*>(gap_), static_cast<QAbstractSeries*>(incomplete_)})
        chart->addSeries(s);

    auto* x = new QDateTimeAxis(chart);
    x->setFormat(QStringLiteral("MM-dd HH:mm"));
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = new QValueAxis(chart);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // The line's own legend entry says nothing the title does not.
    for (QLegendMarker* m : chart->legend()->markers(line_)) m->setVisible(false);

    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    // Hovering is followed by the view itself: the series' own hover signals
    // fire only on the drawn line, and not for a lone point.
    viewport()->setMouseTracking(true);
    setMinimumSize(320, 220);
}

void TrendChart::SetPoints(std::vector<TrendPoint> points) {
    points_ = std::move(points);
    QList<QPointF> all, done, gap, open;
    for (const TrendPoint& p : points_) {
        const QPointF xy(Msecs(p.when), p.value);
        all << xy;
        switch (p.mark) {
            case TrendMark::Complete:
                done << xy;
                break;
            case TrendMark::Gap:
                gap << xy;
                break;
            case TrendMark::Incomplete:
                open << xy;
                break;
        }
    }
    line_->replace(all);
    complete_->replace(done);
    gap_->replace(gap);
    incomplete_->replace(open);
    // Only the kinds of marks the chart has are explained (an empty chart keeps the first).
    const bool onlyOthers = done.isEmpty() && !(gap.isEmpty() && open.isEmpty());
    for (QLegendMarker* m : chart()->legend()->markers(complete_)) m->setVisible(!onlyOthers);
    for (QLegendMarker* m : chart()->legend()->markers(gap_)) m->setVisible(!gap.isEmpty());
    for (QLegendMarker* m : chart()->legend()->markers(incomplete_)) m->setVisible(!open.isEmpty());
    FitAxes();
}

void TrendChart::FitAxes() {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    auto* y = qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).value(0));
    if (!x || !y) return;
    if (points_.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        x->setRange(now.addDays(-1), now);
        y->setRange(0, 1);
        return;
    }
    QDateTime first = points_.front().when, last = points_.front().when;
    double low = points_.front().value, high = low;
    for (const TrendPoint& p : points_) {
        first = std::min(first, p.when);
        last = std::max(last, p.when);
        low = std::min(low, p.value);
        high = std::max(high, p.value);
    }
    // A margin around the points so that the markers at the ends show whole.
    const qint64 span = std::max<qint64>(first.msecsTo(last), qint64{2} * 3600 * 1000);
    x->setRange(first.addMSecs(-span / 20 - 3600 * 1000 / 2),
                last.addMSecs(span / 20 + 3600 * 1000 / 2));
    x->setFormat(first.daysTo(last) >= 5 ? QStringLiteral("yyyy-MM-dd")
                                         : QStringLiteral("MM-dd HH:mm"));
    x->setTickCount(std::clamp(static_cast<int>(points_.size()), 2, 5));
    const double pad = high > low ? (high - low) * 0.1 : std::max(std::abs(high) * 0.1, 1.0);
    y->setRange(low >= 0 && low - pad < 0 ? 0 : low - pad, high + pad);
    y->applyNiceNumbers();
    // Small values (a price of 3.50) need their decimals on the axis.
    y->setLabelFormat(y->max() - y->min() < 10 ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));
}

void TrendChart::SetTimeRange(const QDateTime& from, const QDateTime& to, int ticks) {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    if (!x) return;
    x->setRange(from, to);
    if (ticks > 0) x->setTickCount(ticks);
    x->setFormat(from.daysTo(to) >= 5 ? QStringLiteral("yyyy-MM-dd")
                                      : QStringLiteral("MM-dd HH:mm"));
}

QDateTime TrendChart::RangeStart() const {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    return x ? x->min() : QDateTime();
}

QDateTime TrendChart::RangeEnd() const {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    return x ? x->max() : QDateTime();
}

QString TrendChart::PointText(int i) const {
    if (i < 0 || i >= static_cast<int>(points_.size())) return {};
    const TrendPoint& p = points_[i];
    return p.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n') + title_ +
           QStringLiteral("：") + format_(p.value) + QStringLiteral("\n状态：") + p.state;
}

int TrendChart::PointAt(const QPointF& at) const {
    // The point nearest to the mouse, when it lies within a marker's reach.
    int best = -1;
    qreal bestDistance = kReach * kReach;
    for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
        const QPointF d = PointInView(i) - at;
        const qreal distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QPointF TrendChart::PointInView(int i) const {
    const QPointF inChart =
        chart()->mapToPosition(QPointF(Msecs(points_[i].when), points_[i].value), line_);
    return mapFromScene(chart()->mapToScene(inChart));
}

void TrendChart::ShowPointTip(int i, const QPoint& globalPos) {
    // Shown for as long as the pointer stays within the point's reach: the
    // tip hides when the pointer leaves that square, not on a timer.
    constexpr int kKeptMs = 60 * 60 * 1000;
    const QPoint centre = PointInView(i).toPoint();
    const int reach = static_cast<int>(kReach);
    const QRect around(centre - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1));
    QToolTip::showText(globalPos, PointText(i), viewport(), around, kKeptMs);
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    const int i = PointAt(event->position());
    if (i < 0)
        QToolTip::hideText();
    else
        ShowPointTip(i, event->globalPosition().toPoint());
}

bool TrendChart::viewportEvent(QEvent* event) {
    // The view's own tooltip event comes once the pointer rests; the chart's
    // scene has no tooltip of its own and would hide the point's.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = PointAt(help->pos());
        if (i >= 0) {
            ShowPointTip(i, help->globalPos());
            return true;
        }
    }
    return QChartView::viewportEvent(event);
}

void TrendChart::SetTimeMarks(std::vector<TimeMark> marks, bool withLabels) {
    marks_ = std::move(marks);
    markLabels_ = withLabels;
    viewport()->update();
}

void TrendChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    DrawTimeMarks(*painter, *chart(), line_, marks_, markLabels_);
}

}  // namespace vekt
