#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace vekt {

class DailySalesChart;
class Database;
class ReportStore;
class TrendChart;

// "趋势": how a seller's shop, or one of its items, changed over all of the
// seller's snapshots, one chart per figure. The seller: item count, total
// 30-day sales, total sales amount, average price. An item: price, 30-day
// sales, stock, reviews, and below them its sales per day ("每日销量", from
// ItemSales) on the same time axis. "保存图片" saves the charts as one PNG
// picture.
class TrendWindow : public QDialog {
    Q_OBJECT
public:
    explicit TrendWindow(Database& db, QWidget* parent = nullptr);

    // Reads the history and draws it. Store failures throw StoreError.
    void ShowSeller(const std::string& seller);
    void ShowItem(const std::string& seller, const std::string& itemId, const QString& title);

    int ChartCount() const { return static_cast<int>(charts_.size()); }
    TrendChart* Chart(int i) const { return charts_[i]; }
    // The item's "每日销量"; null while the window shows a seller.
    DailySalesChart* DailyChart() const { return dailyChart_; }
    QString InfoText() const;

    // "保存图片": asks for a file name and saves the charts there as PNG
    // (".png" appended when the name has no extension). Returns the name
    // written, empty when cancelled or failed (the failure is shown).
    QString SaveImage();

private:
    using Figure = std::pair<QString, std::function<QString(double)>>;
    void SetCharts(const std::vector<Figure>& figures);
    QString StateText(const std::string& sid);
    // Draws the item's days under its charts; returns what the info line adds.
    QString ShowDailySales(const std::string& seller, const std::string& itemId);
    // Marks the item's price changes on the price line and the bars; returns
    // what the info line adds.
    QString MarkPriceChanges(ReportStore& store, const std::string& seller,
                             const std::string& itemId);

    Database& db_;
    QLabel* lblInfo_;
    QWidget* chartArea_;
    QPushButton* btnSave_;
    std::vector<TrendChart*> charts_;
    DailySalesChart* dailyChart_ = nullptr;
    QString suggestedName_;
};

// Opens a trend window of its own (closed and freed by the user) and shows
// what `fill` draws; a failure to read is shown in the error box instead.
void OpenTrendWindow(Database& db, QWidget* parent, const std::function<void(TrendWindow&)>& fill);

}  // namespace vekt
