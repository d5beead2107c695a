#pragma once

#include <QAbstractTableModel>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/RunInfoStore.h"
#include "store/WatchStore.h"

namespace vekt {

// The watched shops as the monitoring window lists them: seller, address,
// schedule, last run (time and state), next run and whether it is on.
class WatchListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Id,
        Seller,
        Address,
        Schedule,
        LastRun,
        LastState,
        NextRun,
        Enabled,
        Group,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // `lastRuns`: the run records by SID, for the counts of each entry's last run.
    void SetEntries(std::vector<WatchEntry> entries,
                    const std::unordered_map<std::string, RunRecord>& lastRuns = {});
    const std::vector<WatchEntry>& Entries() const { return entries_; }
    // The entry of a row; null outside the rows.
    const WatchEntry* EntryAt(int row) const;
    // The row of the entry with that ID; -1 when none.
    int RowOf(std::int64_t id) const;
    // The entry being read now (shown in its state column); 0 for none.
    void SetRunning(std::int64_t id);

    // How the address column shows a shop's address: without its "http://"
    // or "https://" and a closing "/" (the tooltip holds it whole).
    static QString AddressLabel(const std::string& shopUrl);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<WatchEntry> entries_;
    std::vector<RunCounts> lastCounts_;  // of each entry's last run; zeros when unknown
    std::int64_t running_ = 0;
};

}  // namespace vekt
