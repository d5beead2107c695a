#pragma once

#include <QChartView>
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

#include "views/TimeMarks.h"

class QLineSeries;
class QScatterSeries;

namespace vekt {

// How a point's snapshot was read, which its marker shows.
enum class TrendMark {
    Complete,    // the run read the shop to the end, every listed item with it
    Gap,         // the run read the shop list to the end, but items of it failed
    Incomplete,  // the run did not read the whole shop list
};
// The legend's words for a mark ("完整读取", ...).
QString TrendMarkName(TrendMark mark);

// One point of a trend: a snapshot's harvest time and one of its figures.
struct TrendPoint {
    QDateTime when;
    double value = 0;
    TrendMark mark = TrendMark::Complete;
    QString state;  // how the run ended, for people ("完整", "已停止", ...)
};

// One figure over time: a line through the snapshots, a marker on each,
// snapshots whose run did not read the whole shop marked apart (hollow
// orange squares), and so are those whose run left items not read (hollow
// orange circles). Hovering near a point shows its time, value and state.
class TrendChart : public QChartView {
    Q_OBJECT
public:
    using Formatter = std::function<QString(double)>;

    TrendChart(const QString& title, Formatter format, QWidget* parent = nullptr);

    void SetPoints(std::vector<TrendPoint> points);
    // Puts the time axis on another chart's range (after SetPoints), so
    // that charts under one another share it; RangeStart/End read it.
    // `ticks` above 0 sets how many dates the axis shows (a narrow chart
    // needs fewer).
    void SetTimeRange(const QDateTime& from, const QDateTime& to, int ticks = 0);
    QDateTime RangeStart() const;
    QDateTime RangeEnd() const;

    QString Title() const { return title_; }
    const std::vector<TrendPoint>& Points() const { return points_; }
    // What hovering point `i` shows.
    QString PointText(int i) const;
    // The series: the line, the complete snapshots' markers, the others'.
    QLineSeries* Line() const { return line_; }
    QScatterSeries* CompleteMarks() const { return complete_; }
    QScatterSeries* GapMarks() const { return gap_; }
    QScatterSeries* IncompleteMarks() const { return incomplete_; }

    // The point within reach of a position in the view, or -1.
    int PointAt(const QPointF& at) const;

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
    void FitAxes();
    QPointF PointInView(int i) const;
    void ShowPointTip(int i, const QPoint& globalPos);

    QString title_;
    Formatter format_;
    std::vector<TrendPoint> points_;
    QLineSeries* line_;
    QScatterSeries* complete_;
    QScatterSeries* gap_;
    QScatterSeries* incomplete_;
};

}  // namespace vekt
