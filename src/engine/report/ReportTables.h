#pragma once

#include <vector>

#include "report/History.h"
#include "report/ReportTable.h"
#include "report/SnapshotDiff.h"
#include "store/ReportStore.h"

namespace vekt {

// The results of the reports as tables with their fixed field names (csv
// header, json keys) and Chinese labels (the table for people).
ReportTable SnapshotsTable(const std::vector<StoredSnapshot>& snapshots);
ReportTable ItemsTable(const std::vector<StoredItem>& items);  // duplicates as stored
ReportTable DiffTable(const SnapshotDiff& diff);
ReportTable ShopHistoryTable(const std::vector<ShopHistoryPoint>& points);
ReportTable ItemHistoryTable(const std::vector<ItemHistoryPoint>& points);
ReportTable AlertsTable(const std::vector<StoredAlert>& alerts);

}  // namespace vekt
