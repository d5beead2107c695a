#pragma once

#include <QString>
#include <atomic>
#include <functional>

namespace vekt {

class Database;

// After a watched run: thins the deal records and reviews older than the
// database's "数据保留" setting (ApplyRetentionSetting), so that a shop
// watched every day for a year does not fill the disk. Says in one run-log
// line what it thinned, or why it could not; a failure never ends the
// scheduler. Raising `stop` ends it between two snapshots.
void ThinDetailsAfterRun(Database& db, const std::atomic<bool>& stop,
                         const std::function<void(const QString&)>& log);

}  // namespace vekt
