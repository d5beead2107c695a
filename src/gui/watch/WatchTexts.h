#pragma once

#include <QString>
#include <string>
#include <vector>

#include "store/RunInfoStore.h"
#include "store/WatchStore.h"
#include "watch/AlertRules.h"

namespace vekt {

struct WatchRunResult;

// The Chinese words the monitoring window and the tray use for the stored
// values of the watch list (schedules, run states, alert kinds).

// "every 6 hours" -> "每 6 小时", "daily 08:30" -> "每天 08:30"; a text that is
// no schedule is shown as stored.
QString ScheduleLabel(const std::string& schedule);
// The state of a watched run in the words of every view (完整, 已停止, ...;
// failed -> 失败), a complete run with items not read apart from a clean
// one ("完整（3个宝贝未读到）").
QString RunStateLabel(WatchStatus status, const RunCounts& counts = {});
// price_drop -> 降价, ...; an unknown kind as stored.
QString AlertKindLabel(const std::string& kind);
// A rule's threshold with its unit: "5%", "19.90 元", "3 件", "前 10 名".
QString ThresholdLabel(AlertKind kind, double threshold);
// "YYYY-MM-DD HH:MM" of a stored date-time; empty stays empty.
QString StampLabel(const std::string& stored);
// What the tray says after a run with alerts, in one line: the seller, the
// number of alerts and their texts, cut at `maxChars` with "…".
QString AlertSummaryLine(const QString& seller, const std::vector<AlertLogRow>& alerts,
                         int maxChars = 240);
// The name of a watched shop: its seller once known, else its address.
QString EntryName(const WatchEntry& entry);

}  // namespace vekt
