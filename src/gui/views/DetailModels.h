#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vekt {

class Query;

// One column of a detail grid: the store column it shows, its caption and width.
struct DetailColumn {
    enum class Kind { Text, Money, Integer, DateTime };
    std::string_view field;
    std::string_view caption;  // UTF-8
    int width;
    Kind kind;
};

// The deal-record grid and the review grid.
const std::vector<DetailColumn>& BuyerListColumns();
const std::vector<DetailColumn>& RateListColumns();

// The rows of one detail grid, read from a query that also selects the
// table's ID column, so that a row can be deleted from its table. Read-only.
class DetailTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    DetailTableModel(std::vector<DetailColumn> columns, QObject* parent = nullptr);

    const std::vector<DetailColumn>& Columns() const { return columns_; }
    // Replaces the rows with the result of `q`, in its order. One model reset.
    void Load(const Query& q);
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
    std::vector<DetailColumn> columns_;
    std::vector<std::int64_t> ids_;
    std::vector<QString> cells_;  // row-major display texts
};

}  // namespace vekt
