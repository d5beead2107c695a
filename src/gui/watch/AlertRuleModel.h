#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "store/WatchStore.h"

namespace vekt {

// The alert rules as the monitoring window lists them: kind, threshold, the
// shop it holds for (or all shops) and whether it is on.
class AlertRuleModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Id,
        Kind,
        Threshold,
        Shop,
        Enabled,
        Item,
        Group,
        Channel,
        MinChange,
        MinBase,
        Cooldown,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // `shopName` names a watched shop by its ID (for the shop column).
    void SetRules(std::vector<AlertRuleRow> rules,
                  const std::function<QString(std::int64_t)>& shopName);
    const AlertRuleRow* RuleAt(int row) const;
    int RowOf(std::int64_t id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<AlertRuleRow> rules_;
    std::vector<QString> shops_;  // the shop column of each row
};

}  // namespace vekt
