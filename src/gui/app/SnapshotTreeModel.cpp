#include "app/SnapshotTreeModel.h"

#include <string_view>
#include <utility>

#include "app/SnapshotTitle.h"

namespace vekt {

SnapshotTreeModel::SnapshotTreeModel(const QStyle& style, QObject* parent)
    : QAbstractItemModel(parent), icons_(style) {}

void SnapshotTreeModel::Fill(std::vector<TShop> newestFirst,
                             std::unordered_map<std::string, RunRecord> runs) {
    // Sellers in the order of their newest snapshot: the order in which the
    // list first names them.
    std::vector<Seller> sellers;
    std::vector<int> sellerOf(newestFirst.size());
    {
        std::unordered_map<std::string_view, int> byNick;
        for (std::size_t i = 0; i < newestFirst.size(); ++i) {
            const std::string& nick = newestFirst[i].WWName;
            auto [found, added] = byNick.try_emplace(nick, static_cast<int>(sellers.size()));
            if (added) sellers.push_back({nick, 0, 0});
            sellerOf[i] = found->second;
            ++sellers[static_cast<std::size_t>(found->second)].count;
        }
    }
    std::vector<int> next;
    next.reserve(sellers.size());
    int first = 0;
    for (Seller& seller : sellers) {
        seller.first = first;
        next.push_back(first);
        first += seller.count;
    }
    // Each snapshot to its seller's range, keeping the newest-first order.
    std::vector<Snapshot> snapshots(newestFirst.size());
    for (std::size_t i = 0; i < newestFirst.size(); ++i) {
        Snapshot& slot = snapshots[static_cast<std::size_t>(next[sellerOf[i]]++)];
        if (auto found = runs.find(newestFirst[i].Sid); found != runs.end())
            slot.run = std::move(found->second);
        slot.shop = std::move(newestFirst[i]);
    }
    beginResetModel();
    snapshots_ = std::move(snapshots);
    sellers_ = std::move(sellers);
    endResetModel();
}

void SnapshotTreeModel::Clear() {
    beginResetModel();
    snapshots_.clear();
    sellers_.clear();
    endResetModel();
}

const SnapshotTreeModel::Seller* SnapshotTreeModel::SellerOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    const std::size_t row =
        index.internalId() == 0 ? static_cast<std::size_t>(index.row()) : index.internalId() - 1;
    return row < sellers_.size() ? &sellers_[row] : nullptr;
}

const SnapshotTreeModel::Snapshot* SnapshotTreeModel::SnapshotOf(const QModelIndex& index) const {
    const Seller* seller = SellerOf(index);
    if (!seller) return nullptr;
    // A seller node stands for its newest snapshot.
    const int offset = index.internalId() == 0 ? 0 : index.row();
    if (offset < 0 || offset >= seller->count) return nullptr;
    const int place = seller->first + offset;
    return &snapshots_[static_cast<std::size_t>(place)];
}

const TShop* SnapshotTreeModel::SnapshotAt(const QModelIndex& index) const {
    const Snapshot* snapshot = SnapshotOf(index);
    return snapshot ? &snapshot->shop : nullptr;
}

bool SnapshotTreeModel::IsSeller(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && index.internalId() == 0;
}

std::string SnapshotTreeModel::SellerNick(const QModelIndex& index) const {
    return IsSeller(index) ? SellerOf(index)->nick : std::string();
}

QModelIndex SnapshotTreeModel::SellerNode(const std::string& nick) const {
    for (std::size_t row = 0; row < sellers_.size(); ++row)
        if (sellers_[row].nick == nick) return createIndex(static_cast<int>(row), 0, quintptr{0});
    return {};
}

QModelIndex SnapshotTreeModel::SnapshotNode(const std::string& sid) const {
    for (std::size_t row = 0; row < sellers_.size(); ++row) {
        const Seller& seller = sellers_[row];
        for (int offset = 0; offset < seller.count; ++offset) {
            const int place = seller.first + offset;
            if (snapshots_[static_cast<std::size_t>(place)].shop.Sid == sid)
                return createIndex(offset, 0, static_cast<quintptr>(row) + 1);
        }
    }
    return {};
}

QModelIndex SnapshotTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) return {};
    if (!parent.isValid()) return createIndex(row, column, quintptr{0});
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex SnapshotTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr{0});
}

int SnapshotTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(sellers_.size());
    if (parent.column() != 0 || !IsSeller(parent)) return 0;
    const Seller* seller = SellerOf(parent);
    return seller ? seller->count : 0;
}

int SnapshotTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

Qt::ItemFlags SnapshotTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant SnapshotTreeModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    if (IsSeller(index)) {
        const Seller* seller = SellerOf(index);
        return seller ? SellerData(*seller, role) : QVariant();
    }
    const Snapshot* snapshot = SnapshotOf(index);
    return snapshot ? SnapshotData(*snapshot, role) : QVariant();
}

QVariant SnapshotTreeModel::SellerData(const Seller& seller, int role) const {
    const Snapshot& newest = snapshots_[static_cast<std::size_t>(seller.first)];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(seller.nick) + QStringLiteral(" (%1)").arg(seller.count);
        case Qt::DecorationRole:
            return icons_.For(newest.run);
        case Qt::ToolTipRole:
            return QStringLiteral("%1：共%2个快照，最新一个：\n")
                       .arg(QString::fromStdString(seller.nick))
                       .arg(seller.count) +
                   SnapshotToolTip(newest.shop, newest.run);
        default:
            return {};
    }
}

QVariant SnapshotTreeModel::SnapshotData(const Snapshot& snapshot, int role) const {
    switch (role) {
        case Qt::DisplayRole:
            return SnapshotTitle(snapshot.shop);
        case Qt::DecorationRole:
            return icons_.For(snapshot.run);
        case Qt::ToolTipRole:
            return SnapshotToolTip(snapshot.shop, snapshot.run);
        default:
            return {};
    }
}

}  // namespace vekt
