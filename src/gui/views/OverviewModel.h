#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <optional>
#include <vector>

#include "report/Overview.h"
#include "report/ReportTable.h"

namespace vekt {

// The columns of the morning overview, in the order of `vekt-report
// overview`'s fields, the snapshot IDs left out (they show in the tooltips).
enum OverviewColumn : int {
    ovSeller = 0,
    ovGroup,
    ovLastAdded,
    ovStatus,
    ovItemsNotRead,
    ovPrevAdded,
    ovItems,
    ovNewItems,
    ovRemovedItems,
    ovPriceUp,
    ovPriceDown,
    ovSoldOut,
    ovSales30d,
    ovSales30dDelta,
    ovRevenue30d,
    ovRevenue30dDelta,
    ovUnitsBetween,
    ovAmountBetween,
    ovTop10Share,
    OverviewColumnCount
};

// The rows of the morning overview as MorningOverview gives them, one per
// seller, shown in an order of their own (by seller at first, by any column
// after a click on its header; numbers sort as numbers, empty cells last
// either way). A figure the engine has none of shows "-" with the reason as
// its tooltip, never 0; the last run's state is red when it did not read the
// shop in full, and so are items it left unread. Rises are red and falls
// green, as Chinese market displays show them. The captions and the state
// words are those of the report (OverviewTable).
class OverviewModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit OverviewModel(QObject* parent = nullptr);

    // Replaces every row; the sort stays. One model reset.
    void SetOverview(Overview overview);
    const Overview& Data() const { return overview_; }
    // The report table of the overview (csv fields, labels, state words).
    const ReportTable& Table() const { return table_; }

    // The seller's row shown at a display row.
    const OverviewRow& RowAt(int row) const { return overview_.rows[order_[row]]; }
    // The number a cell holds; none for text columns and empty cells.
    std::optional<double> NumberAt(int row, int column) const;
    // The last run's state in words ("完整", "被拦截（…）").
    QString StateText(int row) const;

    // The totals row under the list, and why a total leaves sellers out.
    QString FooterText(int column) const;
    QString FooterToolTip(int column) const;
    static QString ColumnCaption(int column);
    // Whether the last run did not read the shop in full, or left items unread.
    static bool RunNotClean(const OverviewRow& row);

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
    QString Display(int node, int column) const;
    QVariant Foreground(int node, int column) const;
    QString ToolTip(int node, int column) const;
    std::optional<double> NumberOf(int node, int column) const;
    QString TextOf(int node, int column) const;

    Overview overview_;
    ReportTable table_;
    std::vector<int> order_;  // display row -> node
    int sortColumn_ = ovSeller;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace vekt
