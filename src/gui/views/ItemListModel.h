#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <optional>
#include <vector>

#include "report/BestSellers.h"
#include "store/TItem.h"
#include "views/ItemColumns.h"

namespace vekt {

// The best-seller columns after the twelve item columns: each item's share
// of the snapshot's 30-day revenue, the running share in rank order and its
// class (BestSellers), for the snapshot as a whole whatever period is shown.
enum BestSellerColumn : int {
    cxShare = ItemColumnCount,  // "占比"
    cxCumulativeShare,          // "累计占比"
    cxSalesClass,               // "分类"
    ItemListColumnCount
};

enum class FooterMode { Totals, Averages };
enum class CheckMode { CheckAll, CheckNone, CheckInvert };

// The rows of the item list: one TItem per row, held in query order (the
// order of the running numbers), shown in an order of their own (by title
// at first, by any column after a click on its header). The tick of each
// row changes only through SetCheckMarks, never by a click. The footer's
// summaries are computed here, not read from the widgets.
//
// A figure that the item's partial issue names as a default was not read:
// its cell shows "—" with the reason as its tooltip, it sorts after the
// figures that were read, and the footer's sums and averages leave it out
// and say how many items they leave out.
class ItemListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ItemListModel(QObject* parent = nullptr);

    // Replaces every row with `items`, in their order (the store's), all
    // ticked, and sorts them for display. One model reset. `defaults` names
    // the figures of each item (by ItemID) that were not read.
    // `ranking` (the snapshot's best sellers) fills the best-seller columns;
    // without it they stay empty.
    void Fill(std::vector<TItem> items, const ItemDefaults& defaults = {},
              const BestSellerList* ranking = nullptr);
    void Clear();

    // Rows by node: the order in which the fill added them (running number - 1).
    int NodeCount() const { return static_cast<int>(items_.size()); }
    const TItem& ItemAt(int node) const { return items_[node]; }
    bool Checked(int node) const { return checks_[node] != 0; }
    // Whether the node's figure in `column` was read (always for columns
    // that show no figure that can be left unread).
    bool IsRead(int node, int column) const;
    // Rows as displayed: the node shown at a display row, and back.
    int NodeAtRow(int row) const { return order_[row]; }
    int RowOfNode(int node) const { return rowOf_[node]; }

    void SetCheckMarks(CheckMode mode);

    // Footer.
    FooterMode Mode() const { return mode_; }
    // Switches between totals and averages by the current label of the
    // running-number column, as the footer button does.
    void SwitchFooterMode();
    QString FooterText(int column) const;
    // The summary under a column as a plain value: the row count for the
    // label and title columns, the sum or average for the others; empty for
    // columns without a footer and for the average of an empty list.
    std::optional<double> FooterValue(int column) const;
    // Why a footer cell leaves items out, for its tooltip; empty when it does not.
    QString FooterToolTip(int column) const;
    // The line under the footer: "前10%宝贝占销售额 51.2%" ("-" when it cannot
    // be computed, the reason in its tooltip).
    QString Top10Text() const;
    QString Top10ToolTip() const;
    // The best-seller figures of a node; none when it was not ranked.
    struct Ranked {
        bool listed = false;  // the ranking holds the item
        std::optional<std::int64_t> rank;
        std::optional<double> share, cumulativeShare;
        std::optional<SalesClass> salesClass;
    };
    const Ranked& RankOf(int node) const { return ranks_[node]; }
    // The items that have a figure not read in a summary column.
    int ItemsLeftOut() const { return itemsLeftOut_; }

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
    double ColumnSum(int column) const;
    QVariant RankData(int node, int column, int role) const;
    std::optional<double> RankNumber(int node, int column) const;
    void SortNodes();

    std::vector<TItem> items_;
    std::vector<QString> titles_;  // display text of each node's title
    std::vector<char> checks_;
    std::vector<int> order_;  // display row -> node
    std::vector<int> rowOf_;  // node -> display row
    int sortColumn_ = cxTitle;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    FooterMode mode_ = FooterMode::Totals;
    bool backFromAverages_ = false;
    std::vector<double> sums_;         // per column, recomputed at every fill, over figures read
    std::vector<FigureSet> defaults_;  // per node: the figures not read
    std::vector<int> notRead_;         // per column: the nodes whose figure was not read
    int itemsLeftOut_ = 0;
    std::vector<Ranked> ranks_;  // per node
    bool ranked_ = false;        // a ranking was given
    std::optional<double> top10Share_;
    std::int64_t rankedItems_ = 0, notRanked_ = 0;
};

}  // namespace vekt
