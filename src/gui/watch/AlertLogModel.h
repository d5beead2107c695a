#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "store/WatchStore.h"

namespace vekt {

// "提醒记录": the alert log, newest first.
class AlertLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Seller, ItemId, Kind, Old, New, Text, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // `rows` oldest first, as the store reads them.
    void SetAlerts(std::vector<AlertLogRow> rows);
    const AlertLogRow* AlertAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<AlertLogRow> rows_;  // newest first
};

}  // namespace vekt
