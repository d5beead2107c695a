#pragma once

#include <QAbstractItemModel>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/SnapshotState.h"
#include "store/RunInfoStore.h"
#include "store/TShop.h"

class QStyle;

namespace vekt {

// The rows of the snapshot tree: one node per seller ("青柠阁13 (365)", the
// state icon of its newest snapshot), the seller with the newest snapshot
// first, and under each seller its snapshots, newest first, named with their
// harvest time ("青柠阁13 [60个宝贝] 2027-01-02 08:30").
//
// A year of daily snapshots is tens of thousands of rows: the model keeps
// them in two arrays built in one pass, a node is no more than an index into
// them, and texts, icons and tooltips are made only for the rows the view
// shows. The state icons are made once, with the model, and shared.
class SnapshotTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit SnapshotTreeModel(const QStyle& style, QObject* parent = nullptr);

    // Replaces every row in one reset. `newestFirst`: the stored snapshots,
    // newest first; `runs`: the RunInfo rows by SID (a snapshot without one
    // was made before runs were recorded).
    void Fill(std::vector<TShop> newestFirst, std::unordered_map<std::string, RunRecord> runs);
    void Clear();

    // The snapshot a node stands for: a snapshot node's own, a seller node's
    // newest; null for no node. Valid until the next Fill or Clear.
    const TShop* SnapshotAt(const QModelIndex& index) const;
    bool IsSeller(const QModelIndex& index) const;
    // The seller node of a nick, and the node of a snapshot under its
    // seller; invalid when there is none.
    QModelIndex SellerNode(const std::string& nick) const;
    QModelIndex SnapshotNode(const std::string& sid) const;
    // The nick of a seller node; empty for any other.
    std::string SellerNick(const QModelIndex& index) const;
    int SnapshotCount() const { return static_cast<int>(snapshots_.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Snapshot {
        TShop shop;
        std::optional<RunRecord> run;
    };
    // A seller's snapshots are snapshots_[first, first + count), newest first.
    struct Seller {
        std::string nick;
        int first = 0;
        int count = 0;
    };

    // A seller node's internal id is 0; a snapshot node's is its seller's row + 1.
    const Seller* SellerOf(const QModelIndex& index) const;
    const Snapshot* SnapshotOf(const QModelIndex& index) const;
    QVariant SellerData(const Seller& seller, int role) const;
    QVariant SnapshotData(const Snapshot& snapshot, int role) const;

    SnapshotStateIcons icons_;
    std::vector<Snapshot> snapshots_;  // seller by seller
    std::vector<Seller> sellers_;
};

}  // namespace vekt
