#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/PriceEffects.h"
#include "report/SnapshotDiff.h"
#include "views/ItemColumns.h"

namespace vekt {

// The columns of the comparison list: the item list's twelve, then the
// change columns.
enum DiffColumn : int {
    dcChange = ItemColumnCount,  // "变化"
    dcPriceOld,                  // "原价格"
    dcPriceDelta,                // "价格变化"
    dcSalesDelta,                // "30天售变化"
    dcStockDelta,                // "库存变化"
    dcBetween,                   // "两次间成交"
    dcRank,                      // "排名": by 30-day revenue, older → newer
    dcPriceEffect,               // "改价后日销": units per day before → after a price change
    DiffColumnCount
};

// What the comparison adds from the analysis reports, by item ID: each
// side's rank by 30-day revenue (BestSellers of each snapshot), and the price
// change between the two with the units per day around it (PriceEffects).
struct DiffRanks {
    std::optional<std::int64_t> older, newer;
};
struct DiffExtras {
    std::unordered_map<std::string, DiffRanks> ranks;
    std::unordered_map<std::string, PriceEffectRow> priceEffects;
};

// Which rows the list shows.
enum class DiffFilter { All, New, Removed, PriceChanged, Unread, PriceUp, PriceDown, SoldOut };

// The colours of the list: red for up and green for down, as Chinese
// market displays use them; grey for values that come from the older
// snapshot (an item that was taken down, or one only the older side holds).
namespace diffcolors {
inline const QColor kUp{0xC0, 0x00, 0x00};
inline const QColor kDown{0x00, 0x80, 0x00};
inline const QColor kOld{0x90, 0x90, 0x90};
inline const QColor kNew{0x00, 0x40, 0xC0};
inline const QColor kUnread{0xB0, 0x60, 0x00};
}  // namespace diffcolors

// The rows of the comparison list: one diff row each, numbered in the
// comparison's order, shown filtered and in an order of their own (by any
// column after a click on its header; numbers sort as numbers, empty cells
// last either way). The twelve item columns show the newer snapshot's
// values, or the older one's where the newer lacks the item. The footer's
// totals cover the rows shown. A figure that a side's partial issue names
// as a default shows "—" with the reason as its tooltip, and so does the
// delta it leaves out; the totals leave it out and say how many rows.
class DiffModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit DiffModel(QObject* parent = nullptr);

    // Replaces every row; the filter and the sort stay. One model reset.
    void SetDiff(SnapshotDiff diff, DiffExtras extras = {});
    void Clear();
    bool HasDiff() const { return hasDiff_; }
    const SnapshotDiff& Diff() const { return diff_; }

    void SetFilter(DiffFilter filter);
    DiffFilter Filter() const { return filter_; }

    // Rows as displayed: the diff row (node) shown at a display row.
    int NodeAtRow(int row) const { return order_[row]; }
    const DiffRow& RowAt(int row) const { return diff_.rows[order_[row]]; }
    // The diff with only the rows shown, in their shown order (for the export).
    SnapshotDiff ShownDiff() const;

    QString FooterText(int column) const;
    // Why a footer cell leaves rows out, for its tooltip; empty when it does not.
    QString FooterToolTip(int column) const;
    static QString ColumnCaption(int column);
    static int ColumnWidth(int column);

    // "新上架", "已下架", "调价", "改名", "未读到" or empty.
    static QString ChangeText(const DiffRow& row);
    // "新上架 3，已下架 1，调价 5（涨 2 / 降 3），两次间成交 ≥ 412 件 ¥38,216.00，未读到 2".
    static QString SummaryText(const DiffSummary& summary);
    static bool ShowsOlderValues(const DiffRow& row) { return !row.newer.has_value(); }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void FooterChanged();

private:
    void Arrange();
    bool Passes(const DiffRow& row) const;
    QVariant Display(const DiffRow& row, int node, int column) const;
    QVariant Foreground(const DiffRow& row, int column) const;
    QVariant ToolTip(const DiffRow& row, int column) const;
    // The rank and price-effect cells.
    QVariant ExtraData(const DiffRow& row, int column, int role) const;
    std::optional<double> ExtraNumber(const DiffRow& row, int column) const;
    const DiffRanks* RanksOf(const DiffRow& row) const;
    const PriceEffectRow* EffectOf(const DiffRow& row) const;

    SnapshotDiff diff_;
    DiffExtras extras_;
    bool hasDiff_ = false;
    std::vector<QString> titles_;     // display text of each node's title
    std::vector<int> order_;          // display row -> node
    std::vector<double> sums_;        // footer totals per column over the rows shown
    std::vector<int> notRead_;        // per column: shown rows whose figure was not read
    int rowsLeftOut_ = 0;             // shown rows with a figure not read in a totalled column
    bool betweenLowerBound_ = false;  // some shown row's sales between are a lower bound
    DiffFilter filter_ = DiffFilter::All;
    int sortColumn_ = cxIndex;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace vekt
