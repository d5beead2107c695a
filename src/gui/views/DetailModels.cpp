#include "views/DetailModels.h"

#include "store/Query.h"
#include "views/DateText.h"

namespace vekt {

const std::vector<DetailColumn>& BuyerListColumns() {
    using K = DetailColumn::Kind;
    static const std::vector<DetailColumn> columns{
        {"Buyer", "买家", 80, K::Text},
        {"price", "价格", 50, K::Money},
        {"amount", "数量", 45, K::Integer},
        {"sku", "款式", 80, K::Text},
        {"buytime", "购买时间", 130, K::DateTime},
    };
    return columns;
}

const std::vector<DetailColumn>& RateListColumns() {
    using K = DetailColumn::Kind;
    static const std::vector<DetailColumn> columns{
        {"displayUserNick", "买家名称", 90, K::Text},
        {"rateContent", "评论内容", 130, K::Text},
        {"rateDate", "评论时间", 130, K::DateTime},
    };
    return columns;
}

DetailTableModel::DetailTableModel(std::vector<DetailColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

void DetailTableModel::Load(const Query& q) {
    const int n = q.RecordCount();
    const int width = static_cast<int>(columns_.size());
    std::vector<int> source;
    for (const DetailColumn& c : columns_) source.push_back(q.ColumnIndex(c.field));
    const int idColumn = q.ColumnIndex("ID");
    std::vector<std::int64_t> ids(n, 0);
    std::vector<QString> cells(static_cast<std::size_t>(n) * width);
    for (int r = 0; r < n; ++r) {
        if (idColumn >= 0) ids[r] = Query::ToInteger(q.FieldAt(r, idColumn));
        for (int c = 0; c < width; ++c) {
            if (source[c] < 0) continue;
            const Value& v = q.FieldAt(r, source[c]);
            QString& cell = cells[static_cast<std::size_t>(r) * width + c];
            switch (columns_[c].kind) {
                case DetailColumn::Kind::Text:
                    cell = QString::fromStdString(Query::ToText(v));
                    break;
                case DetailColumn::Kind::Money:
                    cell = QString::number(Query::ToFloat(v), 'f', 2);
                    break;
                case DetailColumn::Kind::Integer:
                    cell = QString::number(Query::ToInteger(v));
                    break;
                case DetailColumn::Kind::DateTime:
                    cell = DateTimeText(Query::ToDateTime(v));
                    break;
            }
        }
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
    return QString::fromUtf8(c.data(), c.size());
}

Qt::ItemFlags DetailTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace vekt
