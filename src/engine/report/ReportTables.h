#pragma once

#include <vector>

#include "report/History.h"
#include "report/ItemDefaults.h"
#include "report/ReportTable.h"
#include "report/SnapshotDiff.h"
#include "store/ReportStore.h"

namespace vekt {

// The results of the reports as tables with their fixed field names (csv
// header, json keys) and Chinese labels (the table for people).
ReportTable SnapshotsTable(const std::vector<StoredSnapshot>& snapshots);
// Items as stored, duplicates included; the figures that `defaults` names
// for an item are null (not read), and the sales total leaves them out.
ReportTable ItemsTable(const std::vector<TItem>& items, const ItemDefaults& defaults = {});
ReportTable DiffTable(const SnapshotDiff& diff);
ReportTable ShopHistoryTable(const std::vector<ShopHistoryPoint>& points);
ReportTable ItemHistoryTable(const std::vector<ItemHistoryPoint>& points);
ReportTable AlertsTable(const std::vector<StoredAlert>& alerts);

}  // namespace vekt
