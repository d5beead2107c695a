#include "views/DetailModels.h"

#include "views/DateText.h"

namespace vekt {

const std::vector<DetailColumn>& BuyerListColumns() {
    using K = DetailColumn::Kind;
    static const std::vector<DetailColumn> columns{
        {"买家", 80, K::Text}, {"价格", 50, K::Money},         {"数量", 45, K::Integer},
        {"款式", 80, K::Text}, {"购买时间", 130, K::DateTime},
    };
    return columns;
}

const std::vector<DetailColumn>& RateListColumns() {
    using K = DetailColumn::Kind;
    static const std::vector<DetailColumn> columns{
        {"买家名称", 90, K::Text},
        {"评论内容", 130, K::Text},
        {"评论时间", 130, K::DateTime},
    };
    return columns;
}

DetailTableModel::DetailTableModel(std::vector<DetailColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

// The cells of each row follow the order of BuyerListColumns / RateListColumns.

void DetailTableModel::Load(const std::vector<DealRow>& rows) {
    LoadRows(
        rows.size(), [&](std::size_t r) { return rows[r].rowId; },
        [&](std::size_t r) {
            const DealRow& d = rows[r];
            return QStringList{QString::fromStdString(d.buyer), QString::number(d.price, 'f', 2),
                               QString::number(d.amount), QString::fromStdString(d.sku),
                               DateTimeText(d.buyTime)};
        });
}

void DetailTableModel::Load(const std::vector<ReviewRow>& rows) {
    LoadRows(
        rows.size(), [&](std::size_t r) { return rows[r].rowId; },
        [&](std::size_t r) {
            const ReviewRow& v = rows[r];
            return QStringList{QString::fromStdString(v.nick), QString::fromStdString(v.text),
                               DateTimeText(v.date)};
        });
}

void DetailTableModel::LoadRows(std::size_t count,
                                const std::function<std::int64_t(std::size_t)>& idOf,
                                const std::function<QStringList(std::size_t)>& cellsOf) {
    const std::size_t width = columns_.size();
    std::vector<std::int64_t> ids(count, 0);
    std::vector<QString> cells(count * width);
    for (std::size_t r = 0; r < count; ++r) {
        ids[r] = idOf(r);
        const QStringList row = cellsOf(r);
        for (std::size_t c = 0; c < width && c < static_cast<std::size_t>(row.size()); ++c)
            cells[r * width + c] = row[static_cast<qsizetype>(c)];
    }
    beginResetModel();
    ids_ = std::move(ids);
    cells_ = std::move(cells);
    endResetModel();
}

void DetailTableModel::Clear() {
    beginResetModel();
    ids_.clear();
    cells_.clear();
    endResetModel();
}

void DetailTableModel::RemoveRowAt(int row) {
    if (row < 0 || row >= rowCount()) return;
    const auto width = static_cast<std::ptrdiff_t>(columns_.size());
    beginRemoveRows({}, row, row);
    ids_.erase(ids_.begin() + row);
    cells_.erase(cells_.begin() + row * width, cells_.begin() + (row + 1) * width);
    endRemoveRows();
}

int DetailTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int DetailTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DetailTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return cells_[static_cast<std::size_t>(index.row()) * columns_.size() + index.column()];
    if (role == Qt::TextAlignmentRole) {
        DetailColumn::Kind k = columns_[index.column()].kind;
        if (k == DetailColumn::Kind::Money || k == DetailColumn::Kind::Integer)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant DetailTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (section < 0 || section >= columnCount()) return {};
    std::string_view c = columns_[section].caption;
    return QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
}

Qt::ItemFlags DetailTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace vekt
