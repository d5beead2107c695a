#include "views/DailySalesChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QHelpEvent>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace vekt {

namespace {

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `least`.
double WholeStep(double least) {
    for (double power = 1;; power *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (m * power >= least) return m * power;
}

const QColor kCompleteColor{0x20, 0x60, 0xC0};
const QColor kIncompleteColor{0xE0, 0x80, 0x00};

constexpr qint64 kDayMs = 24LL * 3600 * 1000;

qreal DayStartMs(const QDate& day) {
    return static_cast<qreal>(day.startOfDay().toMSecsSinceEpoch());
}

// A bar covers the middle four fifths of its day.
void AddBar(QList<QPointF>& outline, const QDate& day, double units) {
    const qreal start = DayStartMs(day) + kDayMs / 10.0;
    const qreal end = DayStartMs(day) + kDayMs * 9 / 10.0;
    outline << QPointF(start, 0) << QPointF(start, units) << QPointF(end, units) << QPointF(end, 0);
}

QAreaSeries* MakeBars(QLineSeries* outline, const QColor& pen, const QColor& fill,
                      const QString& name) {
    auto* bars = new QAreaSeries(outline);
    bars->setName(name);
    bars->setPen(QPen(pen, 1));
    bars->setBrush(fill);
    return bars;
}

}  // namespace

DailySalesChart::DailySalesChart(QWidget* parent) : QChartView(parent) {
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("每日销量"));
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    completeLine_ = new QLineSeries(chart);
    incompleteLine_ = new QLineSeries(chart);
    complete_ =
        MakeBars(completeLine_, kCompleteColor, kCompleteColor, QStringLiteral("整天已读全"));
    QColor lighter = kIncompleteColor;
    lighter.setAlpha(60);
    incomplete_ =
        MakeBars(incompleteLine_, kIncompleteColor, lighter, QStringLiteral("当天成交记录未读全"));
    chart->addSeries(complete_);
    chart->addSeries(incomplete_);

    auto* x = new QDateTimeAxis(chart);
    x->setFormat(QStringLiteral("yyyy-MM-dd"));
    chart->addAxis(x, Qt::AlignBottom);
    auto* y = new QValueAxis(chart);
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    viewport()->setMouseTracking(true);
    setMinimumSize(320, 200);
    SetDays({});
}

void DailySalesChart::SetDays(std::vector<DailySalesPoint> days) {
    days_ = std::move(days);
    std::sort(days_.begin(), days_.end(),
              [](const DailySalesPoint& a, const DailySalesPoint& b) { return a.day < b.day; });
    QList<QPointF> done, open;
    for (const DailySalesPoint& p : days_)
        AddBar(p.complete ? done : open, p.day, static_cast<double>(p.units));
    completeLine_->replace(done);
    incompleteLine_->replace(open);
    for (QLegendMarker* m : chart()->legend()->markers(incomplete_)) m->setVisible(!open.isEmpty());
    if (days_.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        SetTimeRange(now.addDays(-7), now);
    } else {
        SetTimeRange(days_.front().day.startOfDay().addDays(-1),
                     days_.back().day.startOfDay().addDays(2));
    }
    FitValueAxis();
}

void DailySalesChart::SetTimeRange(const QDateTime& from, const QDateTime& to) {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    if (!x) return;
    x->setRange(from, to);
    x->setFormat(from.daysTo(to) >= 5 ? QStringLiteral("yyyy-MM-dd")
                                      : QStringLiteral("MM-dd HH:mm"));
    x->setTickCount(5);
}

QDateTime DailySalesChart::RangeStart() const {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    return x ? x->min() : QDateTime();
}

QDateTime DailySalesChart::RangeEnd() const {
    auto* x = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    return x ? x->max() : QDateTime();
}

void DailySalesChart::FitValueAxis() {
    auto* y = qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).value(0));
    if (!y) return;
    std::int64_t high = 0;
    for (const DailySalesPoint& p : days_) high = std::max(high, p.units);
    // Whole units on at most four lines: the chart is short, and more labels
    // than its height holds would each be cut to "…".
    const double step = WholeStep(static_cast<double>(std::max<std::int64_t>(high, 1)) / 3);
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(step);
    y->setRange(0, step * std::ceil(std::max<double>(static_cast<double>(high), 1.0) / step));
}

QString DailySalesChart::DayText(int i) const {
    if (i < 0 || i >= static_cast<int>(days_.size())) return {};
    const DailySalesPoint& p = days_[static_cast<std::size_t>(i)];
    return p.day.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral("\n每日销量：%1 件（%2 条成交记录，￥%3）")
               .arg(p.units)
               .arg(p.records)
               .arg(QString::number(p.amount, 'f', 2)) +
           (p.complete ? QStringLiteral("\n整天的成交记录已读全")
                       : QStringLiteral("\n当天的成交记录未读全，实际可能更多"));
}

int DailySalesChart::DayAt(const QPointF& at) const {
    const QPointF value =
        chart()->mapToValue(chart()->mapFromScene(mapToScene(at.toPoint())), complete_);
    for (int i = 0; i < static_cast<int>(days_.size()); ++i) {
        const qreal start = DayStartMs(days_[static_cast<std::size_t>(i)].day);
        if (value.x() >= start && value.x() < start + kDayMs) return i;
    }
    return -1;
}

void DailySalesChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    const int i = DayAt(event->position());
    if (i < 0)
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), DayText(i), viewport());
}

bool DailySalesChart::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int i = DayAt(help->pos());
        if (i >= 0) {
            QToolTip::showText(help->globalPos(), DayText(i), viewport());
            return true;
        }
    }
    return QChartView::viewportEvent(event);
}

void DailySalesChart::SetTimeMarks(std::vector<TimeMark> marks, bool withLabels) {
    marks_ = std::move(marks);
    markLabels_ = withLabels;
    viewport()->update();
}

void DailySalesChart::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    DrawTimeMarks(*painter, *chart(), complete_, marks_, markLabels_);
}

}  // namespace vekt
