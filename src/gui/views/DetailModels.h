#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "store/DealRow.h"
#include "store/ReviewRow.h"

namespace vekt {

// One column of a detail grid: its caption, width and how its value shows.
struct DetailColumn {
    enum class Kind { Text, Money, Integer, DateTime };
    std::string_view caption;  // UTF-8
    int width;
    Kind kind;
};

// The deal-record grid and the review grid.
const std::vector<DetailColumn>& BuyerListColumns();
const std::vector<DetailColumn>& RateListColumns();

// The rows of one detail grid, each with its row ID in the store, so that a
// row can be deleted from its table. Read-only.
class DetailTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DetailTableModel(std::vector<DetailColumn> columns, QObject* parent = nullptr);

    const std::vector<DetailColumn>& Columns() const { return columns_; }
    // Replace the rows with `rows`, in their order, shown in the columns of
    // BuyerListColumns / RateListColumns. One model reset.
    void Load(const std::vector<DealRow>& rows);
    void Load(const std::vector<ReviewRow>& rows);
    void Clear();
    std::int64_t IdAt(int row) const { return ids_[row]; }
    // Removes one row (after its record was deleted from the table).
    void RemoveRowAt(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // `cellsOf(r)` gives row r's display texts in column order.
    void LoadRows(std::size_t count, const std::function<std::int64_t(std::size_t)>& idOf,
                  const std::function<QStringList(std::size_t)>& cellsOf);

    std::vector<DetailColumn> columns_;
    std::vector<std::int64_t> ids_;
    std::vector<QString> cells_;  // row-major display texts
};

}  // namespace vekt
