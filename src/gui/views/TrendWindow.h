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

class Database;
class TrendChart;

// "趋势": how a seller's shop, or one of its items, changed over all of the
// seller's snapshots, one chart per figure. The seller: item count, total
// 30-day sales, total sales amount, average price. An item: price, 30-day
// sales, stock, reviews. "保存图片" saves the charts as one PNG picture.
class TrendWindow : public QDialog {
    Q_OBJECT
public:
    explicit TrendWindow(Database* db, QWidget* parent = nullptr);

    // Reads the history and draws it. Store failures throw StoreError.
    void ShowSeller(const std::string& seller);
    void ShowItem(const std::string& seller, const std::string& itemId, const QString& title);

    int ChartCount() const { return static_cast<int>(charts_.size()); }
    TrendChart* Chart(int i) const { return charts_[i]; }
    QString InfoText() const;

    // "保存图片": asks for a file name and saves the charts there as PNG
    // (".png" appended when the name has no extension). Returns the name
    // written, empty when cancelled or failed (the failure is shown).
    QString SaveImage();

private:
    using Figure = std::pair<QString, std::function<QString(double)>>;
    void SetCharts(const std::vector<Figure>& figures);
    QString StateText(const std::string& sid);

    Database* db_;
    QLabel* lblInfo_;
    QWidget* chartArea_;
    QPushButton* btnSave_;
    std::vector<TrendChart*> charts_;
    QString suggestedName_;
};

// Opens a trend window of its own (closed and freed by the user) and shows
// what `fill` draws; a failure to read is shown in the error box instead.
void OpenTrendWindow(Database* db, QWidget* parent, const std::function<void(TrendWindow&)>& fill);

}  // namespace vekt
