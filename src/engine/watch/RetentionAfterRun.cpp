/*
 * Applies the database's retention setting once and turns the outcome into at most one log line.
 */
#include "watch/RetentionAfterRun.h"

#include <exception>

#include "store/DateTime.h"
#include "store/DetailThinning.h"

namespace vekt {

void ThinDetailsAfterRun(Database& db, const std::atomic<bool>& stop,
                         const std::function<void(const QString&)>& log) {
    try {
        const RetentionResult result = ApplyRetentionSetting(db, NowDateTime(), &stop);
        // Nothing thinned means no log line, so uneventful runs leave the log quiet.
        if (result.thinned.snapshots == 0) return;
        log(QStringLiteral("监控：按数据保留设置（%1 天）清理了 %2 个快照的成交记录和评价")
                .arg(result.keepDays)
                .arg(result.thinned.snapshots));
    } catch (const std::exception& e) {
        // The exception ends here as a log line and does not reach the caller.
        log(QStringLiteral("监控：按数据保留设置清理失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace vekt
