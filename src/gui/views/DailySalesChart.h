#pragma once

#include <QChartView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

#include "views/TimeMarks.h"

class QAreaSeries;
class QLineSeries;

namespace vekt {

// One day of an item's sales (an ItemSales row).
struct DailySalesPoint {
    QDate day;
    std::int64_t units = 0;
    double amount = 0;
    std::int64_t records = 0;
    // The snapshot it came from read the whole day's records; else the day
    // may have sold more than it shows.
    bool complete = false;
};

// "每日销量": units sold per day as bars on a time axis, complete days solid,
// days whose records were not read in full hollow and lighter. Hovering a bar
// shows its day, units, amount and whether it is complete. The time axis can
// be set to another chart's range (SetTimeRange), so that the bars stand
// under the item's price line.
class DailySalesChart : public QChartView {
    Q_OBJECT
public:
    explicit DailySalesChart(QWidget* parent = nullptr);

    void SetDays(std::vector<DailySalesPoint> days);
    const std::vector<DailySalesPoint>& Days() const { return days_; }
    void SetTimeRange(const QDateTime& from, const QDateTime& to);
    QDateTime RangeStart() const;
    QDateTime RangeEnd() const;

    // The bars' outlines: complete days, and the others.
    QLineSeries* CompleteOutline() const { return completeLine_; }
    QLineSeries* IncompleteOutline() const { return incompleteLine_; }
    QAreaSeries* CompleteBars() const { return complete_; }
    QAreaSeries* IncompleteBars() const { return incomplete_; }

    // What hovering day `i` shows; the day under a position in the view, or -1.
    QString DayText(int i) const;
    int DayAt(const QPointF& at) const;

    // The price changes marked across the time axis (DrawTimeMarks); with
    // their labels, or the lines alone.
    void SetTimeMarks(std::vector<TimeMark> marks, bool withLabels = true);
    const std::vector<TimeMark>& TimeMarks() const { return marks_; }

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    std::vector<TimeMark> marks_;
    bool markLabels_ = true;
    void FitValueAxis();

    std::vector<DailySalesPoint> days_;
    QLineSeries* completeLine_;
    QLineSeries* incompleteLine_;
    QAreaSeries* complete_;
    QAreaSeries* incomplete_;
};

}  // namespace vekt
